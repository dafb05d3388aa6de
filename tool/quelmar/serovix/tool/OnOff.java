package quelmar.serovix.tool;

/** The value of an option that switches something, written on or off. */
enum OnOff {
    ON,
    OFF;

    static OnOff of(boolean on) {
        return on ? ON : OFF;
    }

    boolean isOn() {
        return this == ON;
    }

    @Override
    public String toString() {
        return this == ON ? "on" : "off";
    }
}
