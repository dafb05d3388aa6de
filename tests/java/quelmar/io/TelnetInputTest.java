package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import quelmar.io.rfc2217.Telnet;
import quelmar.io.rfc2217.TelnetInput;

/** What comes off the wire, split into data and commands wherever the reads cut it. */
class TelnetInputTest {
    private static final int IAC = 255;
    private static final int SB = 250;
    private static final int SE = 240;
    private static final int WILL = 251;
    private static final int DO = 253;
    private static final int NOP = 241;
    private static final int GA = 249;

    /** Everything the listener heard, data as "data [..]" lines, in order. */
    private static final class Heard implements TelnetInput.Listener {
        final List<String> events = new ArrayList<>();
        final ByteArrayOutputStream data = new ByteArrayOutputStream();
        final List<byte[]> payloads = new ArrayList<>();
        private final ByteArrayOutputStream run = new ByteArrayOutputStream();

        @Override
        public void data(byte[] bytes, int offset, int length) {
            data.write(bytes, offset, length);
            run.write(bytes, offset, length);
        }

        @Override
        public void option(int verb, int option) {
            endRun();
            events.add("option " + verb + " " + option);
        }

        @Override
        public void subnegotiation(int option, byte[] payload) {
            endRun();
            payloads.add(payload);
            events.add("sb " + option + " " + Arrays.toString(unsigned(payload)));
        }

        List<String> all() {
            endRun();
            return events;
        }

        private void endRun() {
            if (run.size() > 0) events.add("data " + Arrays.toString(unsigned(run.toByteArray())));
            run.reset();
        }
    }

    static Stream<Arguments> everySplitGivesTheSameEvents() {
        return Stream.of(
                arguments("plain data", bytes(1, 2, 3), List.of("data [1, 2, 3]")),
                arguments("a doubled 255 is one data byte", bytes(7, IAC, IAC, 8),
                        List.of("data [7, 255, 8]")),
                arguments("two doubled 255s in a row", bytes(IAC, IAC, IAC, IAC),
                        List.of("data [255, 255]")),
                arguments("an option between data", bytes(1, IAC, WILL, 3, 2),
                        List.of("data [1]", "option 251 3", "data [2]")),
                arguments("a subnegotiation after data, its 255s undone",
                        bytes(9, IAC, SB, 44, 101, 0, 0, IAC, IAC, IAC, SE, 10),
                        List.of("data [9]", "sb 44 [101, 0, 0, 255]", "data [10]")),
                arguments("NOP and GA are dropped", bytes(1, IAC, NOP, 2, IAC, GA, 3),
                        List.of("data [1, 2, 3]")),
                arguments("a subnegotiation cut short by a command is dropped",
                        bytes(IAC, SB, 44, 1, IAC, DO, 0, 5), List.of("option 253 0", "data [5]")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void everySplitGivesTheSameEvents(String name, byte[] wire, List<String> expected) {
        for (int cut = 0; cut <= wire.length; cut++) {
            final Heard heard = new Heard();
            final TelnetInput input = new TelnetInput(heard);
            input.decode(wire, 0, cut);
            input.decode(wire, cut, wire.length - cut);
            assertEquals(expected, heard.all(), "cut at " + cut);
        }
        final Heard oneByOne = new Heard();
        final TelnetInput input = new TelnetInput(oneByOne);
        for (int i = 0; i < wire.length; i++) input.decode(wire, i, 1);
        assertEquals(expected, oneByOne.all(), "one byte at a time");
    }

    @Test
    void everyByteValueSurvivesEscapingAndDecodingInRandomPieces() {
        final byte[] data = new byte[4 * 256];
        for (int i = 0; i < data.length; i++) data[i] = (byte) i;
        final byte[] wire = Telnet.escape(data, 0, data.length);
        assertEquals(data.length + 4, wire.length, "each 255 doubled, nothing else");
        final Random random = new Random(2217);
        for (int round = 0; round < 50; round++) {
            final Heard heard = new Heard();
            final TelnetInput input = new TelnetInput(heard);
            for (int at = 0; at < wire.length; ) {
                final int piece = Math.min(wire.length - at, 1 + random.nextInt(7));
                input.decode(wire, at, piece);
                at += piece;
            }
            assertArrayEquals(data, heard.data.toByteArray());
        }
    }

    @Test
    void aSubnegotiationWithEveryByteValueComesBackWhole() {
        final byte[] payload = new byte[256];
        for (int i = 0; i < payload.length; i++) payload[i] = (byte) i;
        final Heard heard = new Heard();
        final byte[] frame = Telnet.subnegotiation(44, payload);
        new TelnetInput(heard).decode(frame, 0, frame.length);
        assertEquals(List.of("sb 44 " + Arrays.toString(unsigned(payload))), heard.all());
    }

    @Test
    void anOverlongSubnegotiationIsCutAndTheDataAfterItStillPasses() {
        final byte[] payload = new byte[TelnetInput.MAX_PAYLOAD + 10];
        final byte[] frame = Telnet.subnegotiation(44, payload);
        final byte[] wire = Arrays.copyOf(frame, frame.length + 1);
        wire[frame.length] = 42;
        final Heard heard = new Heard();
        new TelnetInput(heard).decode(wire, 0, wire.length);
        assertEquals(1, heard.payloads.size());
        assertEquals(TelnetInput.MAX_PAYLOAD, heard.payloads.get(0).length);
        assertEquals("data [42]", heard.all().get(1));
    }

    static byte[] bytes(int... values) {
        final byte[] b = new byte[values.length];
        for (int i = 0; i < values.length; i++) b[i] = (byte) values[i];
        return b;
    }

    static int[] unsigned(byte[] bytes) {
        final int[] values = new int[bytes.length];
        for (int i = 0; i < bytes.length; i++) values[i] = bytes[i] & 0xFF;
        return values;
    }
}
