package quelmar.io;

import static java.nio.charset.StandardCharsets.US_ASCII;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * Framed reads against far ends nobody here wrote, on a pty pair: pymodbus's Modbus RTU server,
 * an SCPI-style instrument that pauses inside its replies, an NMEA stream at 10 Hz.
 */
@ExtendWith(OwnThread.class)
class DevicePeersTest extends OnSerialPortPair {
    private static final int TRANSACTIONS = 1000;
    private static final int QUERIES = 100;
    private static final int REPLY_MILLIS = 1000;
    private static final long NMEA_SECONDS = 4;

    @Test
    void aThousandModbusTransactionsFramedBySilenceAgainstPymodbus() throws Exception {
        far.close();
        near.configure(LineSettings.parse("115200 8N1"));
        try (PythonPeer server = PythonPeer.start("modbus_rtu_server.py", pty.b);
                FramedReader replies = near.frames(Framing.modbusRtu())) {
            awaitServing(replies);
            final List<String> failures = new ArrayList<>();
            for (int i = 0; i < TRANSACTIONS; i++) {
                final boolean read = i % 2 == 0;
                final int address = read ? i % 40 : 60 + i % 40;
                final byte[] request = ModbusRtu.request(1, read ? 3 : 6, address, read ? 4 : i);
                near.write(request);
                final byte[] reply = replies.next(REPLY_MILLIS);
                final byte[] expected = read ? ModbusRtu.registersReply(1, address, address + 1,
                        address + 2, address + 3) : request;
                if (!java.util.Arrays.equals(expected, reply) && failures.size() < 10) {
                    failures.add(i + ": " + ModbusRtu.hex(request) + " -> " + ModbusRtu.hex(reply));
                }
            }
            assertEquals(List.of(), failures, () -> "server log: " + logOf(server));
        }
    }

    /**
     * The script says "ready" before pymodbus has opened the device: what is written before that
     * may be lost, or answered late. Asks until it answers, then lets late answers go by.
     */
    private void awaitServing(FramedReader replies) throws Exception {
        final byte[] probe = ModbusRtu.request(1, 3, 0, 1);
        for (int tries = 0; tries < 20; tries++) {
            near.write(probe);
            if (replies.next(REPLY_MILLIS) != null) {
                while (replies.next(REPLY_MILLIS / 4) != null) {
                    // an answer to an earlier try
                }
                return;
            }
        }
        throw new AssertionError("pymodbus's server never answered");
    }

    private static String logOf(PythonPeer peer) {
        try {
            return peer.log();
        } catch (java.io.IOException e) {
            return e.toString();
        }
    }

    @Test
    void aLineReaderGetsEveryReplyOfAnInstrumentThatPausesInsideItsLines() throws Exception {
        far.close();
        try (PythonPeer instrument = PythonPeer.start("instrument_simulator.py", pty.b, "26");
                LineReader lines = near.frames(Framing.lines()).lines(US_ASCII)) {
            near.write("*IDN?\n".getBytes(US_ASCII));
            assertEquals("QUELMAR,SIM,0,1.0", lines.next(REPLY_MILLIS * 5));
            int timeouts = 0;
            for (int n = 0; n < QUERIES; n++) {
                near.write(("MEAS? " + n + "\n").getBytes(US_ASCII));
                String reply;
                // Shorter than the instrument's pauses: some calls end mid-line, keeping it.
                while ((reply = lines.next(40)) == null) assertTrue(++timeouts < 10 * QUERIES, "replies stopped");
                assertEquals(n + "," + String.format(java.util.Locale.ROOT, "%.1f", n * 1.5), reply, () -> logOf(instrument));
            }
            assertTrue(timeouts > 0, "no call ever ended mid-line; the test shows nothing");
        }
    }

    @Test
    void aFramedListenerGetsEveryNmeaSentenceOfATenHertzStreamWhole() throws Exception {
        far.close();
        final List<String> sentences = new ArrayList<>();
        near.onData(Framing.lines().listener(line -> {
            synchronized (sentences) {
                sentences.add(new String(line, US_ASCII));
            }
        }));
        try (PythonPeer receiver = PythonPeer.start("nmea_stream.py", pty.b, Long.toString(NMEA_SECONDS), "10")) {
            final int count = Integer.parseInt(receiver.line());
            final long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
            while (sentencesSoFar(sentences) < count && System.nanoTime() < deadline) Thread.sleep(10);
            near.stopListening();
            synchronized (sentences) {
                assertEquals(count, sentences.size(), "sentences");
                for (int i = 0; i < count; i++) {
                    final String sentence = sentences.get(i);
                    assertTrue(Nmea.checksumHolds(sentence), sentence);
                    assertTrue(sentence.endsWith("," + i + sentence.substring(sentence.indexOf('*'))),
                            () -> "sentence " + sentence + " out of order");
                }
                assertTrue(count >= 30, "at 10 Hz for " + NMEA_SECONDS + " s: " + count);
            }
        }
    }

    private static int sentencesSoFar(List<String> sentences) {
        synchronized (sentences) {
            return sentences.size();
        }
    }

    /** NMEA 0183's checksum: the XOR of the bytes between '$' and '*', in hex after the '*'. */
    static final class Nmea {
        private Nmea() {}

        static boolean checksumHolds(String sentence) {
            final int star = sentence.indexOf('*');
            if (!sentence.startsWith("$") || star < 0 || star + 3 != sentence.length()) return false;
            int sum = 0;
            for (int i = 1; i < star; i++) sum ^= sentence.charAt(i);
            return Integer.parseInt(sentence.substring(star + 1), 16) == sum;
        }
    }

    @Test
    void theMastersCrcIsModbusOwn() {
        // The standard's example: 01 03 00 00 00 0A has the CRC C5 CD.
        assertArrayEquals(new byte[] {1, 3, 0, 0, 0, 10, (byte) 0xC5, (byte) 0xCD}, ModbusRtu.request(1, 3, 0, 10));
    }
}
