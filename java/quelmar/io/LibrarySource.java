package quelmar.io;

import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * Where the native library of {@link Serovix} may come from, and in which order they are tried.
 * A folder named with {@value #FOLDER_PROPERTY} is the user's explicit choice, so it is the only
 * one tried. Otherwise Linux tries {@code java.library.path} first, whose default holds only the
 * system's own folders, so that a library installed there or a build of one's own wins; Windows
 * does not, since its default {@code java.library.path} holds every folder on PATH and the
 * working folder, where any Serovix.dll (an old build, a download) would be loaded unchecked:
 * there the copy the jar carries, checked, is the one loaded.
 */
enum LibrarySource {
    /** The library in the folder that {@value #FOLDER_PROPERTY} names, loaded as it is. */
    NAMED_FOLDER,
    /** {@code System.loadLibrary}, which searches {@code java.library.path}. */
    LIBRARY_PATH,
    /** The copy the jar carries, extracted, checked and loaded. */
    BUNDLED;

    /** The system property that names the folder holding the library to load, on every system. */
    static final String FOLDER_PROPERTY = "serovix.library.path";

    /** The sources to try, in order, on a system as Java names it; namedFolder is null or empty if none is. */
    static List<LibrarySource> inOrder(String osName, String namedFolder) {
        if (namedFolder != null && !namedFolder.isEmpty()) return Collections.singletonList(NAMED_FOLDER);
        if (isWindows(osName)) return Collections.singletonList(BUNDLED);
        return Arrays.asList(LIBRARY_PATH, BUNDLED);
    }

    static boolean isWindows(String osName) {
        return osName.startsWith("Windows");
    }
}
