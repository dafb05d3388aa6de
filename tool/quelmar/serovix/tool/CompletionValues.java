package quelmar.serovix.tool;

import java.util.Arrays;
import java.util.Iterator;
import java.util.List;
import java.util.Locale;
import quelmar.io.FlowControl;

/**
 * What Tab offers for an option's value or a PORT, spelt as --help spells it. picocli writes these
 * into the completion script when the build makes it.
 */
final class CompletionValues {
    private CompletionValues() {}

    /** An enum's values in lower case, as the options take them and --help writes them. */
    private static class LowerCase implements Iterable<String> {
        private final List<String> values;

        LowerCase(Enum<?>... values) {
            this.values = Arrays.stream(values).map(value -> value.name().toLowerCase(Locale.ROOT)).toList();
        }

        @Override
        public Iterator<String> iterator() {
            return values.iterator();
        }
    }

    static final class Flow extends LowerCase {
        Flow() {
            super(FlowControl.values());
        }
    }

    static final class LineEndings extends LowerCase {
        LineEndings() {
            super(LineEnding.values());
        }
    }

    static final class Switch extends LowerCase {
        Switch() {
            super(OnOff.values());
        }
    }

    /** The rates people use most. */
    static final class BaudRates implements Iterable<String> {
        @Override
        public Iterator<String> iterator() {
            return List.of("9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600").iterator();
        }
    }

    /**
     * The ports of the machine when Tab is pressed, not when the script was made: the script puts
     * the values in double quotes, so bash runs the command that was typed, as `list --names`.
     */
    static final class Ports implements Iterable<String> {
        @Override
        public Iterator<String> iterator() {
            return List.of("$(\"${COMP_WORDS[0]}\" list --names 2>/dev/null)").iterator();
        }
    }
}
