/** Serovix: serial ports for Java. */
module quelmar.serovix {
    exports quelmar.io;
}
