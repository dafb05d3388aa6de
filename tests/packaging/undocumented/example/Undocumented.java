package example;

/** A class with one public method that has no comment: the build's javadoc must refuse it. */
public final class Undocumented {
    private Undocumented() {}

    public static int undocumented() {
        return 0;
    }
}
