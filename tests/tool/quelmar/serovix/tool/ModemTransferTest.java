package quelmar.serovix.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.UnaryOperator;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** Our XMODEM and YMODEM ends against each other through a relay that spoils what it is told to. */
class ModemTransferTest {
    // Short waits, the protocol's tries: a lost block costs a reply time, not 10 s.
    private static final ModemTiming FAST = new ModemTiming(300, 100, 100, 10, 3, 200);

    @TempDir
    Path folder;

    interface End {
        void run() throws IOException;
    }

    /** What ended each side: null when it ended well. */
    record Ends(Throwable sender, Throwable receiver) {
        TransferFailure.Outcome senderOutcome() {
            return assertInstanceOf(TransferFailure.class, sender, "the sender's end").outcome();
        }

        TransferFailure.Outcome receiverOutcome() {
            return assertInstanceOf(TransferFailure.class, receiver, "the receiver's end").outcome();
        }

        Ends assertBothWell() {
            assertNull(sender, () -> "the sender failed: " + sender);
            assertNull(receiver, () -> "the receiver failed: " + receiver);
            return this;
        }
    }

    private static Ends run(End sender, End receiver) throws Exception {
        final CompletableFuture<Throwable> sent = CompletableFuture.supplyAsync(() -> outcome(sender));
        final CompletableFuture<Throwable> received = CompletableFuture.supplyAsync(() -> outcome(receiver));
        // Generous: a hang, not a slow run.
        return new Ends(sent.get(60, TimeUnit.SECONDS), received.get(60, TimeUnit.SECONDS));
    }

    private static Throwable outcome(End end) {
        try {
            end.run();
            return null;
        } catch (IOException | RuntimeException e) {
            return e;
        }
    }

    private static byte[] random(int length) {
        final byte[] data = new byte[length];
        new Random(length).nextBytes(data);
        return data;
    }

    private Path file(String name, byte[] data) throws IOException {
        final Path sent = Files.createDirectories(folder.resolve("sent")).resolve(name);
        return Files.write(sent, data);
    }

    private Path receiving() throws IOException {
        return Files.createDirectories(folder.resolve("received"));
    }

    private static List<String> listing(Path dir) throws IOException {
        try (Stream<Path> entries = Files.list(dir)) {
            return entries.map(entry -> entry.getFileName().toString()).sorted().toList();
        }
    }

    private Ends xmodem(LinkPair pair, byte[] data, int blockSize, boolean checksumOnly, Path target) throws Exception {
        final Path source = file("source", data);
        return run(() -> ModemSend.xmodem(pair.sender, source, blockSize, FAST),
                () -> ModemReceive.xmodem(pair.receiver, target, checksumOnly, FAST));
    }

    /** The data, then the last block's SUB filling only: what XMODEM can promise. */
    private static void assertFilledUp(byte[] data, byte[] received, int blockSize) {
        assertArrayEquals(data, Arrays.copyOf(received, data.length), "the data");
        assertEquals(0, received.length % Block.SHORT, "whole blocks");
        assertTrue(received.length - data.length < blockSize, () -> "filled up by " + (received.length - data.length));
        for (int i = data.length; i < received.length; i++) assertEquals(ControlByte.SUB, received[i], "filling");
    }

    @ParameterizedTest(name = "{1} bytes in {0}-byte blocks, checksum only: {2}")
    @CsvSource({
        "128, 0, false", "128, 1, false", "128, 127, true", "128, 128, false", "128, 129, true",
        "128, 70000, false", "128, 70000, true",
        "1024, 1, false", "1024, 1023, true", "1024, 1024, false", "1024, 1025, false", "1024, 1153, true",
        "1024, 300000, false",
    })
    void xmodemCarriesTheDataAndTheLastBlocksFilling(int blockSize, int length, boolean checksumOnly) throws Exception {
        // 70000 in short blocks runs the block number past 255 twice.
        final LinkPair pair = new LinkPair();
        final byte[] data = random(length);
        final Path target = receiving().resolve("file");
        xmodem(pair, data, blockSize, checksumOnly, target).assertBothWell();
        assertFilledUp(data, Files.readAllBytes(target), blockSize);
        final int checkLength = checksumOnly ? 1 : 2;
        for (byte[] frame : pair.sent()) {
            if (frame[0] == ControlByte.SOH) assertEquals(3 + Block.SHORT + checkLength, frame.length);
            if (frame[0] == ControlByte.STX) assertEquals(3 + Block.LONG + checkLength, frame.length);
        }
        assertEquals(List.of("file"), listing(target.getParent()));
    }

    @Test
    void aSenderThatIgnoresTheCrcRequestGetsTheChecksumAskedFor() throws Exception {
        final LinkPair pair = new LinkPair().fromReceiver(bytes -> bytes[0] == ControlByte.CRC_REQUEST ? null : bytes);
        final byte[] data = random(5000);
        final Path target = receiving().resolve("file");
        xmodem(pair, data, Block.LONG, false, target).assertBothWell();
        assertFilledUp(data, Files.readAllBytes(target), Block.LONG);
        assertEquals(3 + Block.LONG + 1, pair.sent().get(0).length, "a block with the checksum");
    }

    /** Spoils with `how` the first time only that block `number` passes. */
    private static UnaryOperator<byte[]> once(int number, UnaryOperator<byte[]> how) {
        final AtomicBoolean done = new AtomicBoolean();
        return frame -> (frame[0] == ControlByte.SOH || frame[0] == ControlByte.STX) && (frame[1] & 0xFF) == number
                && !done.getAndSet(true) ? how.apply(frame) : frame;
    }

    @SafeVarargs
    private static UnaryOperator<byte[]> inTurn(UnaryOperator<byte[]>... filters) {
        return frame -> {
            for (UnaryOperator<byte[]> filter : filters) {
                if (frame == null) break;
                frame = filter.apply(frame);
            }
            return frame;
        };
    }

    private static UnaryOperator<byte[]> flipping(int at) {
        return frame -> {
            frame[at] ^= 0x40;
            return frame;
        };
    }

    @Test
    void eachSpoiltOrLostBlockIsSentAgainAndTheFileStaysExact() throws Exception {
        final AtomicInteger acks = new AtomicInteger();
        final LinkPair pair = new LinkPair()
                .fromSender(inTurn(
                        once(3, flipping(500)),                          // a data byte
                        once(5, frame -> null),                          // the whole block
                        once(9, frame -> Arrays.copyOf(frame, 100)),     // cut short
                        once(11, flipping(2)),                           // the number's complement
                        once(13, flipping(3 + Block.LONG + 1))))         // the CRC
                // The ACK of block 7: the sender sends it again, the receiver drops the repeat.
                .fromReceiver(bytes -> bytes[0] == ControlByte.ACK && acks.incrementAndGet() == 7 ? null : bytes);
        final byte[] data = random(20 * Block.LONG);
        final Path target = receiving().resolve("file");
        xmodem(pair, data, Block.LONG, false, target).assertBothWell();
        assertArrayEquals(data, Files.readAllBytes(target));
        final List<Integer> expected = new ArrayList<>();
        for (int number = 1; number <= 20; number++) {
            expected.add(number);
            if (List.of(3, 5, 7, 9, 11, 13).contains(number)) expected.add(number);
        }
        assertEquals(expected, pair.blockNumbersSent());
    }

    private static boolean isBlock(byte[] frame) {
        return frame[0] == ControlByte.SOH || frame[0] == ControlByte.STX;
    }

    @Test
    void aBlockSpoiltEveryTimeEndsBothSidesAfterTheRetriesAndLeavesNoFile() throws Exception {
        final LinkPair pair = new LinkPair().fromSender(frame -> isBlock(frame) && frame[1] == 2 ? flipping(9).apply(frame) : frame);
        final Path target = receiving().resolve("file");
        final Ends ends = xmodem(pair, random(3000), Block.SHORT, false, target);
        assertEquals(TransferFailure.Outcome.FAILED, ends.senderOutcome());
        assertEquals(TransferFailure.Outcome.FAILED, ends.receiverOutcome());
        final List<Integer> expected = new ArrayList<>(List.of(1));
        expected.addAll(Collections.nCopies(FAST.retries(), 2));
        assertEquals(expected, pair.blockNumbersSent());
        assertEquals(List.of(), listing(target.getParent()));
    }

    @Test
    void aBlockNeverAcknowledgedEndsTheSenderAfterTheRetries() throws Exception {
        final LinkPair pair = new LinkPair().fromSender(frame -> isBlock(frame) ? null : frame);
        final Path target = receiving().resolve("file");
        final Ends ends = xmodem(pair, random(3000), Block.SHORT, false, target);
        assertEquals(TransferFailure.Outcome.FAILED, ends.senderOutcome());
        // The sender's CAN CAN told the receiver.
        assertEquals(TransferFailure.Outcome.CANCELLED, ends.receiverOutcome());
        assertEquals(Collections.nCopies(FAST.retries(), 1), pair.blockNumbersSent());
        assertEquals(List.of(), listing(target.getParent()));
    }

    @Test
    void aSenderThatNeverStartsEndsTheReceiverAfterItsRequests() throws Exception {
        final Path target = receiving().resolve("file");
        final TransferFailure failure = assertInstanceOf(TransferFailure.class,
                outcome(() -> ModemReceive.xmodem(new LinkPair().receiver, target, false, FAST)));
        assertEquals(TransferFailure.Outcome.FAILED, failure.outcome());
        assertEquals("the sender did not start after " + (FAST.retries() + 1) + " requests", failure.getMessage());
        assertEquals(List.of(), listing(target.getParent()));
    }

    /** Passes everything until `after` frames have passed, then nothing: the far end died. */
    private static UnaryOperator<byte[]> goneAfter(int after) {
        final AtomicInteger passed = new AtomicInteger();
        return frame -> passed.incrementAndGet() > after ? null : frame;
    }

    @ParameterizedTest(name = "the {0} died")
    @ValueSource(strings = {"sender", "receiver"})
    void aFarEndThatDiesMidTransferLeavesNoFileThatLooksWhole(String dying) throws Exception {
        final LinkPair pair = new LinkPair();
        if (dying.equals("sender")) pair.fromSender(goneAfter(5)); else pair.fromReceiver(goneAfter(5));
        final Path target = receiving().resolve("file");
        final Ends ends = xmodem(pair, random(30 * Block.LONG), Block.LONG, false, target);
        if (dying.equals("sender")) {
            assertEquals(TransferFailure.Outcome.FAILED, ends.receiverOutcome());
        } else {
            assertEquals(TransferFailure.Outcome.FAILED, ends.senderOutcome());
        }
        assertEquals(List.of(), listing(target.getParent()));
    }

    @Test
    void aFileThatFailsToBeReadHereCancelsTheReceiver() throws Exception {
        final LinkPair pair = new LinkPair();
        final InputStream failing = new InputStream() {
            private int left = 3 * Block.LONG;

            @Override
            public int read() throws IOException {
                if (left-- == 0) throw new IOException("read error");
                return 0;
            }
        };
        final Path target = receiving().resolve("file");
        final Ends ends = run(() -> new ModemSender(pair.sender, FAST).sendXmodem(failing, Block.LONG, count -> {}),
                () -> ModemReceive.xmodem(pair.receiver, target, false, FAST));
        assertEquals("read error", ends.sender().getMessage());
        assertEquals(TransferFailure.Outcome.CANCELLED, ends.receiverOutcome());
        assertEquals(List.of(), listing(target.getParent()));
    }

    @Test
    void aYmodemBatchCarriesEachFileExactWithItsNameAndTime() throws Exception {
        final LinkPair pair = new LinkPair();
        final List<Path> files = new ArrayList<>();
        final int[] lengths = {0, 1, 1023, 1024, 1025, (1 << 20) + 3};
        for (int length : lengths) {
            final Path file = file("file-" + length + ".bin", random(length));
            Files.setLastModifiedTime(file, FileTime.fromMillis(1_600_000_000_000L + length * 1000L));
            files.add(file);
        }
        final Path received = receiving();
        run(() -> ModemSend.ymodem(pair.sender, files, FAST), () -> ModemReceive.ymodem(pair.receiver, received, false, FAST))
                .assertBothWell();
        for (Path file : files) {
            final Path copy = received.resolve(file.getFileName());
            assertArrayEquals(Files.readAllBytes(file), Files.readAllBytes(copy), copy.toString());
            assertEquals(Files.getLastModifiedTime(file), Files.getLastModifiedTime(copy), copy.toString());
        }
        assertEquals(files.stream().map(file -> file.getFileName().toString()).sorted().toList(), listing(received));
    }

    @Test
    void aLostAckOfBlockZeroOrOfTheBatchsEndDoesNotSpoilTheBatch() throws Exception {
        // The first ACK (of block 0) is lost, and so is the one of the empty block 0 at the end, as
        // lrzsz's rb never sends it.
        final AtomicBoolean ended = new AtomicBoolean();
        final AtomicInteger acks = new AtomicInteger();
        final LinkPair pair = new LinkPair()
                .fromSender(frame -> {
                    if (isBlock(frame) && frame[1] == 0 && frame[3] == 0) ended.set(true);
                    return frame;
                })
                .fromReceiver(bytes -> bytes[0] == ControlByte.ACK && (acks.incrementAndGet() == 1 || ended.get())
                        ? null : bytes);
        final byte[] data = random(5000);
        final Path received = receiving();
        run(() -> ModemSend.ymodem(pair.sender, List.of(file("a", data)), FAST),
                () -> ModemReceive.ymodem(pair.receiver, received, false, FAST)).assertBothWell();
        assertArrayEquals(data, Files.readAllBytes(received.resolve("a")));
        assertEquals(List.of(0, 0), pair.blockNumbersSent().subList(0, 2), "block 0 sent again");
    }

    @Test
    void aRepeatedEotBetweenTheFilesOfABatchIsAcknowledgedAgain() throws Exception {
        // As a sender that missed the ACK of its EOT sends it again.
        final LinkPair pair = new LinkPair().fromSender(frame -> frame[0] == ControlByte.EOT
                ? new byte[] {ControlByte.EOT, ControlByte.EOT} : frame);
        final byte[] first = random(2000);
        final byte[] second = random(3000);
        final Path received = receiving();
        run(() -> ModemSend.ymodem(pair.sender, List.of(file("first", first), file("second", second)), FAST),
                () -> ModemReceive.ymodem(pair.receiver, received, false, FAST)).assertBothWell();
        assertArrayEquals(first, Files.readAllBytes(received.resolve("first")));
        assertArrayEquals(second, Files.readAllBytes(received.resolve("second")));
    }

    @Test
    void anEotLeftUnansweredEndsTheFileEveryBlockHavingBeenAcknowledged() throws Exception {
        // As lrzsz's rx now and then leaves with its ACK of EOT unsent.
        final AtomicBoolean ended = new AtomicBoolean();
        final LinkPair pair = new LinkPair()
                .fromSender(frame -> {
                    if (frame[0] == ControlByte.EOT) ended.set(true);
                    return frame;
                })
                .fromReceiver(bytes -> ended.get() ? null : bytes);
        final byte[] data = random(3000);
        final Path target = receiving().resolve("file");
        xmodem(pair, data, Block.LONG, false, target).assertBothWell();
        assertFilledUp(data, Files.readAllBytes(target), Block.LONG);
        assertEquals(1, pair.sent().stream().filter(frame -> frame[0] == ControlByte.EOT).count(), "EOT sent once");
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"../escaped", "/etc/passwd", "sub/file", "..\\escaped", "..", ".", "bell\u0007",
        "nul\u0000/etc/passwd", "nul\u0000.."})
    void aYmodemNameThatIsNotAPlainFileNameIsRefusedAndNothingIsWritten(String name) throws Exception {
        final Path received = receiving();
        final Ends ends = sendHeader(new YmodemHeader(name, 10, YmodemHeader.UNKNOWN), received, false);
        assertEquals(TransferFailure.Outcome.REFUSED, ends.receiverOutcome());
        assertEquals(TransferFailure.Outcome.CANCELLED, ends.senderOutcome());
        assertEquals(List.of(), listing(received));
        assertEquals(List.of("received"), listing(folder));
    }

    private Ends sendHeader(YmodemHeader header, Path received, boolean replace) throws Exception {
        final LinkPair pair = new LinkPair();
        return run(() -> {
            final ModemSender sender = new ModemSender(pair.sender, FAST);
            sender.sendYmodemFile(header, new ByteArrayInputStream(new byte[(int) header.size()]), count -> {});
            sender.endYmodemBatch();
        }, () -> ModemReceive.ymodem(pair.receiver, received, replace, FAST));
    }

    @Test
    void aYmodemFileIsThereAlreadyIsKeptUnlessReplacingIsAsked() throws Exception {
        Files.createDirectories(folder.resolve("sent"));
        final Path received = receiving();
        final Path there = Files.write(received.resolve("a"), new byte[] {1, 2, 3});
        final YmodemHeader header = new YmodemHeader("a", 10, YmodemHeader.UNKNOWN);
        final Ends kept = sendHeader(header, received, false);
        assertEquals(TransferFailure.Outcome.REFUSED, kept.receiverOutcome());
        assertArrayEquals(new byte[] {1, 2, 3}, Files.readAllBytes(there));
        assertEquals(List.of("a"), listing(received));

        sendHeader(header, received, true).assertBothWell();
        assertArrayEquals(new byte[10], Files.readAllBytes(there));
        assertEquals(List.of("a"), listing(received));
    }

    @Test
    void aYmodemFileEndedBeforeTheLengthItsHeaderGaveIsNotKept() throws Exception {
        // EOT where block 3 of 5 belongs.
        final LinkPair pair = new LinkPair().fromSender(once(3, frame -> new byte[] {ControlByte.EOT}));
        final Path received = receiving();
        final Ends ends = run(() -> ModemSend.ymodem(pair.sender, List.of(file("short", random(5000))), FAST),
                () -> ModemReceive.ymodem(pair.receiver, received, false, FAST));
        assertEquals(TransferFailure.Outcome.FAILED, ends.receiverOutcome());
        assertEquals(TransferFailure.Outcome.CANCELLED, ends.senderOutcome());
        assertEquals(List.of(), listing(received));
    }
}
