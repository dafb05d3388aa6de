package quelmar.serovix.tool;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;

/**
 * The terminal's output: what the port sends, as it is or in hex, the keys echoed, and the menu's
 * messages; written from the port's thread and the keyboard's, one piece at a time.
 */
final class Screen {
    private final OutputStream out = new FileOutputStream(FileDescriptor.out);
    private HexView hex;

    Screen(boolean hexOn) {
        hex = hexOn ? new HexView() : null;
    }

    synchronized void received(byte[] data) {
        if (hex != null) {
            write(hex.show(data, 0, data.length).getBytes(StandardCharsets.US_ASCII));
        } else {
            write(data);
        }
    }

    synchronized void typed(byte[] data) {
        write(data);
    }

    synchronized void message(String text) {
        if (hex != null) write(hex.finishRow().getBytes(StandardCharsets.US_ASCII));
        write(text.getBytes(StandardCharsets.UTF_8));
    }

    /** Switches hex on or off; says which. */
    synchronized boolean toggleHex() {
        if (hex != null) write(hex.finishRow().getBytes(StandardCharsets.US_ASCII));
        hex = hex == null ? new HexView() : null;
        return hex != null;
    }

    private void write(byte[] data) {
        try {
            out.write(data);
            out.flush();
        } catch (IOException e) {
            // The screen is gone (a closed terminal): nothing left to show it on.
        }
    }
}
