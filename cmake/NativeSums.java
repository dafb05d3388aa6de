import java.io.IOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import java.util.zip.CRC32;

/**
 * Writes FOLDER/CRC32SUMS: for each file below FOLDER (a jar's native/), its CRC-32 in 8 hex
 * digits, two spaces and its path in the jar, "native/<os>-<arch>/<file>", sorted by path. The
 * library checks what it extracts against this list. Run as: java NativeSums.java FOLDER
 */
public class NativeSums {
    public static void main(String[] args) throws IOException {
        final Path folder = Path.of(args[0]);
        final List<Path> files;
        try (Stream<Path> below = Files.walk(folder)) {
            files = below.filter(Files::isRegularFile).sorted().collect(Collectors.toList());
        }
        try (Writer sums = Files.newBufferedWriter(folder.resolve("CRC32SUMS"), StandardCharsets.UTF_8)) {
            for (Path file : files) {
                final CRC32 crc = new CRC32();
                crc.update(Files.readAllBytes(file));
                final String name = "native/" + folder.relativize(file).toString().replace('\\', '/');
                sums.write(String.format("%08x  %s%n", crc.getValue(), name));
            }
        }
    }
}
