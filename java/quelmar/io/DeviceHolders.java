package quelmar.io;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * The processes that have a device open, as Linux shows them in /proc: each process's open files
 * (/proc/PID/fd), and the locks on them (/proc/PID/fdinfo), so that a busy port can name who holds
 * it. Only the processes this user may look into are seen (root sees all). The look is bounded in
 * time: on a machine with very many processes it tells those found so far.
 */
final class DeviceHolders {
    private static final Path PROC = Paths.get("/proc");
    private static final long LOOK_LIMIT_NANOS = 200_000_000L;
    private static final String LOCK = "lock:";

    private DeviceHolders() {}

    /** A process that has the device open. */
    private static final class Holder {
        final String pid;
        final boolean locks;

        Holder(String pid, boolean locks) {
            this.pid = pid;
            this.locks = locks;
        }
    }

    /**
     * Who holds the device, in words: {@code "pid 4242 (minicom)"}, {@code "this program (pid
     * 4242)"}, several joined by commas; only those that lock it when any does (as this library
     * does), since the others cannot be what keeps it busy. Null when none is seen, or the system
     * has no /proc.
     */
    static String of(String device) {
        final String wanted;
        final String self;
        try {
            wanted = Paths.get(device).toRealPath().toString();
            self = PROC.resolve("self").toRealPath().getFileName().toString();
        } catch (IOException | RuntimeException noSuchNodeOrNoProc) {
            return null;
        }
        final List<Holder> holders = holders(wanted);
        final boolean anyLocks = holders.stream().anyMatch(holder -> holder.locks);
        final StringBuilder words = new StringBuilder();
        for (Holder holder : holders) {
            if (anyLocks && !holder.locks) continue;
            if (words.length() > 0) words.append(", ");
            words.append(holder.pid.equals(self) ? "this program (pid " + self + ")"
                    : "pid " + holder.pid + " (" + command(holder.pid) + ")");
        }
        return words.length() == 0 ? null : words.toString();
    }

    private static List<Holder> holders(String device) {
        final List<Holder> found = new ArrayList<Holder>();
        final long deadline = System.nanoTime() + LOOK_LIMIT_NANOS;
        try (DirectoryStream<Path> processes = Files.newDirectoryStream(PROC, "[0-9]*")) {
            for (Path process : processes) {
                if (System.nanoTime() - deadline > 0) break;
                final Holder holder = holderAmong(process, device);
                if (holder != null) found.add(holder);
            }
        } catch (IOException | RuntimeException e) {
            // those found so far
        }
        return found;
    }

    /** The process as a holder of the device, or null when none of its open files is it. */
    private static Holder holderAmong(Path process, String device) {
        boolean open = false;
        boolean locks = false;
        try (DirectoryStream<Path> files = Files.newDirectoryStream(process.resolve("fd"))) {
            for (Path file : files) {
                if (!device.equals(Files.readSymbolicLink(file).toString())) continue;
                open = true;
                locks |= locked(process.resolve("fdinfo").resolve(file.getFileName()));
            }
        } catch (IOException | RuntimeException anotherUsersOrEnded) {
            // what was seen of it
        }
        return open ? new Holder(process.getFileName().toString(), locks) : null;
    }

    private static boolean locked(Path fdinfo) {
        try {
            for (String line : Files.readAllLines(fdinfo, StandardCharsets.UTF_8)) {
                if (line.startsWith(LOCK)) return true;
            }
        } catch (IOException | RuntimeException ended) {
            // no lock seen
        }
        return false;
    }

    /** The process's command name, as the kernel keeps it; "?" once it has ended. */
    private static String command(String pid) {
        try {
            return new String(Files.readAllBytes(PROC.resolve(pid).resolve("comm")),
                    StandardCharsets.UTF_8).trim();
        } catch (IOException | RuntimeException ended) {
            return "?";
        }
    }
}
