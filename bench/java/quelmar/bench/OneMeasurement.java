package quelmar.bench;

import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.stream.Collectors;

/**
 * One measurement of the natives, with the arguments of the plain C program, printed on one line:
 * how the driver measures a library other than the one it loaded itself.
 */
public final class OneMeasurement {
    private OneMeasurement() {}

    public static void main(String[] args) throws Exception {
        final NativeCalls natives = new NativeCalls();
        final String last = args[args.length - 1];
        final double[] values = switch (args[0]) {
            case "write" -> new double[] {natives.writeRate(last, Integer.parseInt(args[1]), Long.parseLong(args[2]))};
            case "read" -> new double[] {natives.readRate(last, Integer.parseInt(args[1]), Long.parseLong(args[2]))};
            case "roundtrip" -> natives.roundTrip(last, Integer.parseInt(args[1]), true);
            case "roundtrip-arrays" -> natives.roundTrip(last, Integer.parseInt(args[1]), false);
            case "zero-read" -> new double[] {natives.zeroReadNanos(last, Long.parseLong(args[1]))};
            case "floor" -> new double[] {natives.floorNanos(Long.parseLong(args[1]))};
            case "timed-read" -> natives.timedRead(last, Integer.parseInt(args[1]), Integer.parseInt(args[2]));
            case "small" -> new double[] {natives.smallTransferNanos(last, Long.parseLong(args[1]), Integer.parseInt(args[2]))};
            case "parallel" -> new double[] {natives.parallelWriteRate(
                    List.of(args).subList(3, args.length), Integer.parseInt(args[1]), Long.parseLong(args[2]))};
            case "listener" -> natives.listenerLatency(last, Integer.parseInt(args[1]));
            case "idle-listeners" -> new double[] {natives.idleListenerCpu(
                    List.of(args).subList(2, args.length), Integer.parseInt(args[1]))};
            case "first-use" -> NativeCalls.firstUse(last);
            case "first-use-api" -> PortStreams.firstUse(last);
            default -> throw new IllegalArgumentException("unknown workload " + args[0]);
        };
        System.out.println(Arrays.stream(values).mapToObj(v -> String.format(Locale.ROOT, "%.4f", v))
                .collect(Collectors.joining(" ")));
    }
}
