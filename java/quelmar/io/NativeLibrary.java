package quelmar.io;

import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * Loads the native library of {@link Serovix}, from where {@link LibrarySource} says: a folder
 * the user named, {@code java.library.path} (not on Windows), else the copy this jar carries for
 * the running system ({@link BundledLibrary}).
 */
final class NativeLibrary {
    static final String NAME = "Serovix";
    static final boolean WINDOWS = LibrarySource.isWindows(System.getProperty("os.name"));
    /** Where else the library can come from, for when the bundled copy cannot be used. */
    static final String WHAT_TO_DO = "Point -Djava.io.tmpdir at a folder that this user"
            + " can write and run programs from, or put " + System.mapLibraryName(NAME) + " into a"
            + " folder and name that folder with " + libraryFolderOption();

    private NativeLibrary() {}

    /** Loads the library from the first source that has it; else the failure of each, the last first. */
    static void load() {
        final List<UnsatisfiedLinkError> failures = new ArrayList<>();
        for (LibrarySource source : LibrarySource.inOrder(System.getProperty("os.name"),
                System.getProperty(LibrarySource.FOLDER_PROPERTY))) {
            try {
                load(source);
                return;
            } catch (UnsatisfiedLinkError failed) {
                failures.add(failed);
            } catch (RuntimeException unforeseen) {
                // Never an ExceptionInInitializerError, after which Serovix could not be used at all.
                failures.add(failure("cannot load the library (" + source + "): " + unforeseen + ". "
                        + WHAT_TO_DO, unforeseen));
            }
        }
        final UnsatisfiedLinkError last = failures.remove(failures.size() - 1);
        for (UnsatisfiedLinkError earlier : failures) last.addSuppressed(earlier);
        throw last;
    }

    private static void load(LibrarySource source) {
        if (source == LibrarySource.NAMED_FOLDER) loadNamed(System.getProperty(LibrarySource.FOLDER_PROPERTY));
        else if (source == LibrarySource.LIBRARY_PATH) System.loadLibrary(NAME);
        else BundledLibrary.load();
    }

    /** The option that names a folder holding the library: java.library.path is not searched on Windows. */
    static String libraryFolderOption() {
        return "-D" + (WINDOWS ? LibrarySource.FOLDER_PROPERTY : "java.library.path");
    }

    private static void loadNamed(String folder) {
        final String library;
        try {
            library = Paths.get(folder, System.mapLibraryName(NAME)).toAbsolutePath().toString();
        } catch (RuntimeException unnameable) {
            throw new UnsatisfiedLinkError("cannot name the library in " + folder + " ("
                    + LibrarySource.FOLDER_PROPERTY + "): " + unnameable.getMessage());
        }
        try {
            System.load(library);
        } catch (UnsatisfiedLinkError e) {
            throw failure("cannot load " + library + ", in the folder that "
                    + LibrarySource.FOLDER_PROPERTY + " names: " + e.getMessage(), e);
        }
    }


    static UnsatisfiedLinkError failure(String message, Throwable cause) {
        final UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        error.initCause(cause);
        return error;
    }
}
