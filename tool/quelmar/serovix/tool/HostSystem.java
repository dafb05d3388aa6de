package quelmar.serovix.tool;

/** The system the tool runs on, where a command depends on it. */
final class HostSystem {
    private HostSystem() {}

    static boolean isWindows() {
        return System.getProperty("os.name", "").startsWith("Windows");
    }
}
