package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The extraction folders that earlier JVMs leave on Windows, swept by a later one with Windows'
 * answer for a DLL still loaded by some process: it cannot be deleted.
 */
class StaleFoldersTest {
    private static final long NOW = 1_800_000_000_000L;
    private static final long OLD = NOW - StaleFolders.MIN_AGE_MILLIS;
    private static final long RECENT = NOW - StaleFolders.MIN_AGE_MILLIS / 2;

    @Test
    void removesTheFoldersOfEarlierJvmsWhoseLibraryCanBeDeleted(@TempDir Path scratch) throws IOException {
        final Path temporary = Files.createDirectory(scratch.resolve("Temp"));
        final Path loaded = folder(temporary, "serovix-1a2b", OLD, "Serovix.dll");
        folder(temporary, "serovix-3c4d", OLD, "Serovix.dll");
        folder(temporary, "serovix-5e6f", OLD);
        folder(temporary, "serovix-7081", RECENT, "Serovix.dll");
        folder(temporary, "serovix-other", OLD, "Serovix.dll");
        folder(temporary, "unrelated", OLD, "Serovix.dll");
        final Path outside = folder(scratch, "outside", OLD, "keep.txt");
        final Path link = Files.createSymbolicLink(temporary.resolve("serovix-9a9a"), outside);
        final Path nested = folder(temporary, "serovix-bcbc", OLD, "Serovix.dll");
        Files.createDirectory(nested.resolve("inside"));
        Files.setLastModifiedTime(nested, FileTime.fromMillis(OLD));

        final Set<Path> inUse = Set.of(loaded.resolve("Serovix.dll"));
        StaleFolders.sweep(temporary, NOW, file -> {
            if (inUse.contains(file)) throw new AccessDeniedException(file.toString());
            Files.delete(file);
        });

        assertEquals(List.of("serovix-1a2b/Serovix.dll", "serovix-7081/Serovix.dll", "serovix-9a9a",
                "serovix-bcbc/Serovix.dll", "serovix-bcbc/inside", "serovix-other/Serovix.dll", "unrelated/Serovix.dll"), left(temporary));
        assertEquals(List.of("keep.txt"), left(outside));
        assertEquals(outside, Files.readSymbolicLink(link));
    }

    @Test
    void aFolderThatCannotBeListedIsNoFailure(@TempDir Path scratch) {
        StaleFolders.sweep(scratch.resolve("missing"), NOW, Files::delete);
    }

    private static Path folder(Path parent, String name, long modifiedMillis, String... files) throws IOException {
        final Path folder = Files.createDirectory(parent.resolve(name));
        for (String file : files) Files.write(folder.resolve(file), new byte[] {1});
        Files.setLastModifiedTime(folder, FileTime.fromMillis(modifiedMillis));
        return folder;
    }

    /** What is left in a folder, its files and empty folders as paths relative to it. */
    private static List<String> left(Path folder) throws IOException {
        try (Stream<Path> all = Files.walk(folder)) {
            return all.filter(path -> !path.equals(folder))
                    .filter(path -> Files.isSymbolicLink(path) || !Files.isDirectory(path) || isEmpty(path))
                    .map(path -> folder.relativize(path).toString()).sorted().toList();
        }
    }

    private static boolean isEmpty(Path folder) {
        try (Stream<Path> entries = Files.list(folder)) {
            return entries.findAny().isEmpty();
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
    }
}
