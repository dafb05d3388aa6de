package quelmar.io;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.Charset;
import java.util.List;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/** What a program prints, run directly (no shell) with a bound on how long it may take. */
final class CommandOutput {
    private static final int CHUNK = 4096;

    private CommandOutput() {}

    /**
     * The program's output and error output together, once it has closed them (on exit); empty
     * when it cannot be started or takes longer than {@code timeoutMillis}, in which case it is
     * killed.
     */
    static String of(List<String> command, long timeoutMillis) {
        Process process;
        try {
            process = new ProcessBuilder(command).redirectErrorStream(true).start();
        } catch (IOException e) {
            return "";
        }
        try {
            process.getOutputStream().close();
            // Read on a thread of its own, so that a program that never ends cannot block us.
            FutureTask<byte[]> output = new FutureTask<>(() -> readAll(process.getInputStream()));
            Thread reader = new Thread(output, "serovix-command-output");
            reader.setDaemon(true);
            reader.start();
            return new String(output.get(timeoutMillis, TimeUnit.MILLISECONDS), Charset.defaultCharset());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return "";
        } catch (IOException | ExecutionException | TimeoutException e) {
            return "";
        } finally {
            process.destroyForcibly();
        }
    }

    private static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] chunk = new byte[CHUNK];
        for (int n; (n = in.read(chunk)) != -1; ) {
            bytes.write(chunk, 0, n);
        }
        return bytes.toByteArray();
    }
}
