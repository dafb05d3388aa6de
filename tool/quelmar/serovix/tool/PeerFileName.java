package quelmar.serovix.tool;

/**
 * A file name that the far end of a YMODEM transfer gave: untrusted input that must name a file
 * in the folder it is received into and nothing else. A name that is not one is refused, not
 * made into another name, so that the user sees what the far end sent.
 */
final class PeerFileName {
    private PeerFileName() {}

    /** The name itself, if it is a plain file name; else refused, saying why. */
    static String check(String name) throws TransferFailure {
        final String reason = fault(name);
        if (reason == null) return name;
        throw new TransferFailure(TransferFailure.Outcome.REFUSED,
                "refused the file name " + printable(name) + " from the far end: " + reason);
    }

    private static String fault(String name) {
        if (name.isEmpty()) return "it is empty";
        if (name.equals(".") || name.equals("..")) return "it names a folder";
        if (name.indexOf('/') >= 0 || name.indexOf('\\') >= 0) return "it has a folder in it";
        for (int i = 0; i < name.length(); i++) {
            if (Character.isISOControl(name.charAt(i))) return "it has a control character in it";
        }
        return null;
    }

    /** The name in quotes, with control characters written as \\xNN so that the terminal shows them. */
    static String printable(String text) {
        final StringBuilder shown = new StringBuilder("\"");
        for (char c : text.toCharArray()) {
            if (Character.isISOControl(c) || c == '"' || c == '\\') {
                shown.append(String.format("\\x%02x", (int) c));
            } else {
                shown.append(c);
            }
        }
        return shown.append('"').toString();
    }
}
