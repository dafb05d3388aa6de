package quelmar.io;

import java.io.BufferedReader;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.RandomAccessFile;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.zip.CRC32;

/**
 * The copy of the native library this jar carries for the running system, extracted into a
 * folder of this process's own and loaded from there, after its CRC-32 is checked against the one
 * recorded when the jar was built, which tells a damaged or altered jar (a digest would tell no
 * more: whoever can change the jar can change the record too, and the cold start of one costs
 * tens of milliseconds). That folder is made where no other user can change what is in it
 * ({@link TrustedFolder}); a handle on the copy is held from before it is written until it is
 * loaded, and what was loaded is checked to be what was checked: by what the system mapped
 * (Linux), or by reading the copy again through that handle (Windows). A class of its own, so that
 * a JVM that finds the library elsewhere does not load this code.
 */
final class BundledLibrary {
    /** What the jar carries: one line per native library, "hex digest, two spaces, path". */
    static final String CHECKSUMS = "native/CRC32SUMS";

    private static final int NAME_ATTEMPTS = 100;
    private static final int COPY_BUFFER_SIZE = 8192;
    /** What /proc/self/maps of a JVM takes, about 16 KiB, with room to spare. */
    private static final int MAPS_BUFFER_SIZE = 65536;
    private static final String MAPS = "/proc/self/maps";
    private static final int ELF_HEADER_SIZE = 52;
    private static final int EM_ARM = 40;
    private static final int EF_ARM_EABI_MASK = 0xFF000000;
    private static final int EF_ARM_EABI_VER5 = 0x05000000;
    private static final int EF_ARM_ABI_FLOAT_HARD = 0x400;
    private static final String NAME = NativeLibrary.NAME;
    private static final boolean WINDOWS = NativeLibrary.WINDOWS;
    private static final String WHAT_TO_DO = NativeLibrary.WHAT_TO_DO;

    private BundledLibrary() {}

    /**
     * The path inside the jar of the library for a system as Java names it ({@code os.name},
     * {@code os.arch}), or null for a system the jar has no folder for. 32-bit ARM counts only with
     * the hard-float ABI, the one Debian's armhf and Raspberry Pi OS use.
     */
    static String resourcePath(String osName, String osArch, boolean armHardFloat) {
        String os = operatingSystem(osName);
        String arch = architecture(osArch, armHardFloat);
        if (os == null || arch == null) {
            return null;
        }
        String file = os.equals("windows") ? NAME + ".dll" : "lib" + NAME + ".so";
        return "native/" + os + "-" + arch + "/" + file;
    }

    private static String operatingSystem(String osName) {
        if (osName.startsWith("Windows")) {
            return "windows";
        }
        return osName.equals("Linux") ? "linux" : null;
    }

    private static String architecture(String osArch, boolean armHardFloat) {
        switch (osArch) {
            case "amd64":
            case "x86_64":
                return "x86_64";
            case "aarch64":
            case "arm64":
                return "aarch64";
            case "arm":
                return armHardFloat ? "armhf" : null;
            default:
                return null;
        }
    }

    /** Whether an ELF header is that of a 32-bit ARM program built for the hard-float ABI. */
    static boolean isHardFloatArm(byte[] header) {
        if (header.length < ELF_HEADER_SIZE || header[0] != 0x7f || header[1] != 'E'
                || header[2] != 'L' || header[3] != 'F') {
            return false;
        }
        boolean elf32LittleEndian = header[4] == 1 && header[5] == 1;
        int flags = littleEndian(header, 36, 4);
        return elf32LittleEndian && littleEndian(header, 18, 2) == EM_ARM
                && (flags & EF_ARM_EABI_MASK) == EF_ARM_EABI_VER5
                && (flags & EF_ARM_ABI_FLOAT_HARD) != 0;
    }

    private static int littleEndian(byte[] bytes, int offset, int count) {
        int value = 0;
        for (int i = count - 1; i >= 0; i--) {
            value = (value << 8) | (bytes[offset + i] & 0xff);
        }
        return value;
    }

    /** The JVM says its ABI where it was built to; else the ABI the JVM's own program has. */
    private static boolean runsHardFloat() {
        String abi = System.getProperty("sun.arch.abi", "");
        if (!abi.isEmpty()) {
            return abi.endsWith("hf");
        }
        byte[] header = new byte[ELF_HEADER_SIZE];
        try (RandomAccessFile program = new RandomAccessFile("/proc/self/exe", "r")) {
            program.readFully(header);
        } catch (IOException unknown) {
            return false;
        }
        return isHardFloatArm(header);
    }

    /** Extracts, checks and loads the copy for the running system, or says why it cannot. */
    static void load() {
        String osName = System.getProperty("os.name");
        String osArch = System.getProperty("os.arch");
        String resource = resourcePath(osName, osArch, osArch.equals("arm") && runsHardFloat());
        Map<String, String> carried;
        try {
            carried = checksums();
        } catch (IOException e) {
            throw NativeLibrary.failure("cannot read " + CHECKSUMS + " from the jar: " + e.getMessage(), e);
        }
        String expected = resource == null ? null : carried.get(resource);
        if (expected == null) {
            throw new UnsatisfiedLinkError("Serovix has no native library for " + osName + " on " + osArch
                    + " (this jar carries " + String.join(", ", carried.keySet())
                    + (WINDOWS ? "" : ", and " + System.mapLibraryName(NAME) + " is not on java.library.path")
                    + "). Build it on"
                    + " that system with CMake (cmake -S . -B build && cmake --build build, see"
                    + " the README) and pass " + NativeLibrary.libraryFolderOption() + "=<the folder holding it>");
        }
        final Path library;
        final InputStream held;
        try {
            final FolderSecurity security = FolderSecurity.of(FileSystems.getDefault());
            library = extractionFolder(TrustedFolder.forExtraction(security), security)
                    .resolve(resource.substring(resource.lastIndexOf('/') + 1));
            held = extract(resource, expected, library);
        } catch (IOException | RuntimeException e) {
            throw NativeLibrary.failure("cannot use the bundled " + resource + ": " + e.getMessage(), e);
        }
        try {
            final Long inode = inode(library);
            loadExtracted(library, resource);
            if (WINDOWS) checkHeld(held, library, expected);
            checkMapped(library, inode);
        } finally {
            close(held);
            remove(library);
        }
        if (WINDOWS) StaleFolders.sweepLater(library.getParent().getParent());
    }

    private static void loadExtracted(Path library, String resource) {
        try {
            System.load(library.toString());
        } catch (UnsatisfiedLinkError refused) {
            throw NativeLibrary.failure("cannot load the bundled " + resource + " from " + library.getParent()
                    + ": " + refused.getMessage() + (mountedNoexec(library)
                            ? " (the file system there is mounted noexec, which forbids running"
                                    + " programs from it)"
                            : "")
                    + ". " + WHAT_TO_DO, refused);
        }
    }

    /** The file's inode where the system shows one (Linux), read without following a link. */
    private static Long inode(Path file) {
        try {
            return (Long) Files.getAttribute(file, "unix:ino", LinkOption.NOFOLLOW_LINKS);
        } catch (IOException | UnsupportedOperationException | IllegalArgumentException unknown) {
            return null;
        }
    }

    /**
     * Refuses a library that was not mapped from the file extracted and checked, by what the
     * system says it mapped (Linux): someone replaced the file, or a folder on its way, between
     * the check and the load.
     */
    private static void checkMapped(Path file, Long inode) {
        if (inode == null) return;
        final List<String> maps;
        try {
            maps = lines(MAPS);
        } catch (IOException unknown) {
            return;
        }
        final String path = file.toString();
        if (!mappedOnlyFrom(maps, asMapped(path, fileNameEncoding()), inode)) {
            throw new UnsatisfiedLinkError("someone replaced the library " + path + " after it was"
                    + " checked, so it was not used. " + WHAT_TO_DO);
        }
    }

    /**
     * The lines of a file read as ISO-8859-1, a character for each byte. Read through a plain
     * stream: Files.readAllLines costs a fresh JVM some milliseconds more in classes to load.
     */
    static List<String> lines(String file) throws IOException {
        byte[] bytes = new byte[MAPS_BUFFER_SIZE];
        int length = 0;
        try (InputStream in = new FileInputStream(file)) {
            for (int n = in.read(bytes); n >= 0; n = in.read(bytes, length, bytes.length - length)) {
                length += n;
                if (length == bytes.length) bytes = Arrays.copyOf(bytes, 2 * bytes.length);
            }
        }
        final String text = new String(bytes, 0, length, StandardCharsets.ISO_8859_1);
        final List<String> lines = new ArrayList<>();
        for (int start = 0, end; start < text.length(); start = end + 1) {
            end = text.indexOf('\n', start);
            if (end < 0) end = text.length();
            lines.add(text.substring(start, end));
        }
        return lines;
    }

    /**
     * A path as a line of /proc/self/maps read as ISO-8859-1 shows it: each byte of the name as
     * the system was given it (by Java, in the encoding of file names) is one character, and the
     * kernel writes a line end as \012. Bytes against bytes, so that no decoding can make the
     * same file look like another (and a backslash followed by 012 like a line end, which only
     * the inode must tell apart). Compared with the inode, not with the device and the inode:
     * on overlayfs (a container's /tmp), kernels before 6.8 show the device of the layer below.
     */
    static String asMapped(String path, Charset fileNames) {
        return new String(path.getBytes(fileNames), StandardCharsets.ISO_8859_1).replace("\n", "\\012");
    }

    /** How Java writes file names for the system: {@code sun.jnu.encoding}, which follows the locale. */
    private static Charset fileNameEncoding() {
        try {
            return Charset.forName(System.getProperty("sun.jnu.encoding"));
        } catch (IllegalArgumentException | NullPointerException unknown) {
            return Charset.defaultCharset();
        }
    }

    /** Whether the lines of /proc/self/maps show path mapped, and only from that inode. */
    static boolean mappedOnlyFrom(List<String> maps, String path, long inode) {
        boolean mapped = false;
        for (String line : maps) {
            if (!line.endsWith(path)) continue;
            // address, permissions, offset, device, inode, then spaces and the path to the end
            final String[] fields = line.split(" +", 6);
            if (fields.length < 6 || !fields[5].equals(path)) continue;
            if (Long.parseLong(fields[4]) != inode) return false;
            mapped = true;
        }
        return mapped;
    }


    private static Map<String, String> checksums() throws IOException {
        Map<String, String> recorded = new TreeMap<>();
        try (InputStream in = open(CHECKSUMS);
                BufferedReader lines = new BufferedReader(new InputStreamReader(in, StandardCharsets.UTF_8))) {
            // Its lines: the CRC-32, two spaces and the name.
            for (String line = lines.readLine(); line != null; line = lines.readLine()) {
                int space = line.indexOf(' ');
                if (space > 0 && line.length() > space + 2) {
                    recorded.put(line.substring(space + 2), line.substring(0, space));
                }
            }
        }
        return recorded;
    }

    private static InputStream open(String resource) throws IOException {
        InputStream in = BundledLibrary.class.getResourceAsStream("/" + resource);
        if (in == null) {
            throw new IOException(resource + " is missing from the jar");
        }
        return in;
    }

    /**
     * Copies the resource to file, refusing it unless its CRC-32 is the expected one, and gives a
     * handle on the copy, opened before it is written, to be held until it is loaded: Windows
     * lets no one delete or rename a file that is open without sharing its deletion, as Java
     * opens it, nor its folder, and no other user may write it in its folder.
     */
    private static InputStream extract(String resource, String expectedCrc, Path file) throws IOException {
        // Should the JVM be ended before the copy is removed (Ctrl-C while loading), it goes at
        // exit, in the reverse order: the library, then its folder.
        file.getParent().toFile().deleteOnExit();
        file.toFile().deleteOnExit();
        InputStream held = null;
        final String actual;
        // Made in one step that fails if the name is taken; java.io rather than Files, whose
        // channels cost a fresh JVM a millisecond in classes to load.
        if (!file.toFile().createNewFile()) throw new FileAlreadyExistsException(file.toString());
        try (InputStream in = open(resource); OutputStream out = new FileOutputStream(file.toFile())) {
            held = new FileInputStream(file.toFile());
            actual = crc32(in, out);
        } catch (IOException e) {
            close(held);
            remove(file);
            throw e;
        }
        if (!actual.equalsIgnoreCase(expectedCrc)) {
            close(held);
            remove(file);
            throw new IOException("its CRC-32 is " + actual + ", not the " + expectedCrc
                    + " recorded when the jar was built: the jar is damaged or was altered");
        }
        return held;
    }

    /** The CRC-32 of what in gives, in eight hex digits as the record has them, copied to out if not null. */
    private static String crc32(InputStream in, OutputStream out) throws IOException {
        final CRC32 crc = new CRC32();
        final byte[] buffer = new byte[COPY_BUFFER_SIZE];
        for (int n = in.read(buffer); n >= 0; n = in.read(buffer)) {
            crc.update(buffer, 0, n);
            if (out != null) out.write(buffer, 0, n);
        }
        return Long.toHexString(crc.getValue() | 1L << 32).substring(1);
    }

    /**
     * Refuses a DLL changed between its check and its load (Windows), by what the handle held
     * since before it was written reads now: nobody can delete or rename the file while it is
     * held, nor write it once it is loaded, so this is what was loaded. Java's handles share
     * writing, but only this user's programs could write, as no other user may open it.
     */
    private static void checkHeld(InputStream held, Path library, String expectedCrc) {
        final String now;
        try {
            now = crc32(held, null);
        } catch (IOException e) {
            throw NativeLibrary.failure("cannot read " + library + " again to check what was loaded: " + e, e);
        }
        if (!now.equalsIgnoreCase(expectedCrc)) {
            throw new UnsatisfiedLinkError("someone changed the library " + library + " after it was"
                    + " checked (its CRC-32 is now " + now + "), so it was not used. " + WHAT_TO_DO);
        }
    }

    private static void close(InputStream held) {
        if (held == null) return;
        try {
            held.close();
        } catch (IOException nothingToLose) {
            // A read handle: closing it loses nothing.
        }
    }

    /**
     * A new private folder for the library in parent, a folder no other user can change, or a
     * failure that says what is wrong with parent.
     */
    private static Path extractionFolder(Path parent, FolderSecurity security) throws IOException {
        try {
            return createPrivateFolder(parent.toRealPath(), security);
        } catch (IOException e) {
            String why = !Files.isDirectory(parent) ? "does not exist"
                    : !Files.isWritable(parent) ? "is not writable by this user"
                    : "refused a new folder (" + e + ")";
            String which = isTemporaryFolder(parent)
                    ? "the temporary folder " + parent + " (java.io.tmpdir)"
                    : "the folder " + parent;
            throw new IOException(which + " " + why + ", so there is nowhere to extract it to. "
                    + WHAT_TO_DO, e);
        }
    }

    private static boolean isTemporaryFolder(Path folder) {
        try {
            return folder.equals(Paths.get(System.getProperty("java.io.tmpdir")));
        } catch (RuntimeException unnameable) {
            return false;
        }
    }

    /**
     * Whether the file system that holds a file is mounted noexec, by the last of the mounts in
     * /proc/self/mounts whose mount point is the longest prefix of its path; false where unknown.
     */
    private static boolean mountedNoexec(Path file) {
        List<String> mounts;
        Path path;
        try {
            path = file.toRealPath();
            mounts = Files.readAllLines(Paths.get("/proc/self/mounts"), StandardCharsets.UTF_8);
        } catch (IOException | RuntimeException unknown) {
            return false;
        }
        String options = "";
        int longest = -1;
        for (String mount : mounts) {
            String[] fields = mount.split(" ");
            if (fields.length < 4) continue;
            final Path mountPoint;
            try {
                mountPoint = Paths.get(unescapedMountPoint(fields[1]));
            } catch (RuntimeException unnameableHere) {
                continue;
            }
            if (path.startsWith(mountPoint) && mountPoint.getNameCount() >= longest) {
                longest = mountPoint.getNameCount();
                options = fields[3];
            }
        }
        return Arrays.asList(options.split(",")).contains("noexec");
    }

    /** The kernel writes a space, tab, line end or backslash in a mount point as a backslash and 3 octal digits. */
    private static String unescapedMountPoint(String field) {
        Matcher escape = Pattern.compile("\\\\([0-7]{3})").matcher(field);
        StringBuffer text = new StringBuffer();
        while (escape.find()) {
            escape.appendReplacement(text,
                    Matcher.quoteReplacement(String.valueOf((char) Integer.parseInt(escape.group(1), 8))));
        }
        return escape.appendTail(text).toString();
    }

    /**
     * A folder in parent with a fresh name that only this user can enter or change. Named from
     * the clock, not from SecureRandom, whose first use costs tens of milliseconds: the name need
     * not be secret, since the folder is made in one step that fails on any name taken already (by
     * a folder, a file or a link), which only means another.
     */
    static Path createPrivateFolder(Path parent, FolderSecurity security) throws IOException {
        for (int attempt = 1; ; ++attempt) {
            final Path folder = parent.resolve(StaleFolders.PREFIX + Long.toHexString(System.nanoTime()));
            try {
                security.createOwnersOnly(folder);
                return folder;
            } catch (FileAlreadyExistsException taken) {
                if (attempt == NAME_ATTEMPTS) throw taken;
            }
        }
    }

    /**
     * Removes the extracted library and its folder. Linux lets a loaded library be removed at
     * once; Windows keeps a loaded DLL in use until the process ends, so there the removal at
     * exit (set up by extract) tries again, and a DLL still loaded then is left for a later JVM
     * to remove ({@link StaleFolders}).
     */
    private static void remove(Path library) {
        final File file = library.toFile();
        if (file.delete() || !file.exists()) file.getParentFile().delete();
    }
}

