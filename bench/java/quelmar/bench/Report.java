package quelmar.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

/** The medians, ranges and ratios of one run, as a Markdown table and a gnuplot chart. */
final class Report {
    private static final int PLAIN_C = 0;

    private final List<SerovixBench.Workload> workloads;
    private final List<Contender> contenders;
    private final double[][][][] results;

    Report(List<SerovixBench.Workload> workloads, List<Contender> contenders, double[][][][] results) {
        this.workloads = workloads;
        this.contenders = contenders;
        this.results = results;
    }

    /** The values of one row for one contender, a value per round. */
    private double[] rounds(int workload, int row, int contender) {
        return Arrays.stream(results[workload][contender]).mapToDouble(values -> values[row]).toArray();
    }

    private static double median(double[] values) {
        final double[] sorted = values.clone();
        Arrays.sort(sorted);
        final int middle = sorted.length / 2;
        return sorted.length % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

    private String cell(double[] values) {
        final double median = median(values);
        if (Double.isNaN(median)) return "";
        if (values.length == 1) return SerovixBench.format(median);
        final double low = Arrays.stream(values).min().orElse(median);
        final double high = Arrays.stream(values).max().orElse(median);
        return SerovixBench.format(median) + " (" + SerovixBench.format(low) + "–" + SerovixBench.format(high) + ")";
    }

    // The median of the rounds' own ratios: the two sides of a round ran minutes apart at most,
    // so a neighbour's load that comes and goes cancels out more than between medians.
    private double ratio(int workload, int row, int contender) {
        if (workloads.get(workload).rows().get(row).judged() == SerovixBench.Judged.ON_ITS_OWN) return Double.NaN;
        final double[] java = rounds(workload, row, contender);
        final double[] plain = rounds(workload, row, PLAIN_C);
        final double[] ratios = new double[java.length];
        for (int i = 0; i < ratios.length; ++i) ratios[i] = java[i] / plain[i];
        return median(ratios);
    }

    String markdown(String machine, int roundCount) {
        final StringBuilder text = new StringBuilder();
        text.append(machine).append('\n');
        text.append("Medians of ").append(roundCount).append(" interleaved round").append(roundCount > 1 ? "s" : "")
                .append(", the range over the rounds in brackets; ratio: the median over the rounds of the column's ")
                .append("value / plain C's in the same round. Serovix: the natives called directly; ")
                .append(contenders.stream().anyMatch(c -> c.name().equals("Serovix before"))
                        ? "Serovix before: the same, with the library built before the change; " : "")
                .append("SerialPort: the Java API and its streams.\n\n");
        text.append("| workload | unit | plain C");
        for (int c = 1; c < contenders.size(); ++c) text.append(" | ").append(contenders.get(c).name()).append(" | ratio");
        text.append(" | target |\n|---|---|---:");
        for (int c = 1; c < contenders.size(); ++c) text.append("|---:|---:");
        text.append("|---|\n");
        for (int w = 0; w < workloads.size(); ++w) {
            final List<SerovixBench.Row> rows = workloads.get(w).rows();
            for (int r = 0; r < rows.size(); ++r) {
                final SerovixBench.Row row = rows.get(r);
                text.append("| ").append(row.label()).append(" | ").append(row.unit());
                for (int c = 0; c < contenders.size(); ++c) {
                    text.append(" | ").append(cell(rounds(w, r, c)));
                    if (c != PLAIN_C) text.append(" | ").append(SerovixBench.format(ratio(w, r, c)));
                }
                text.append(" | ").append(row.target()).append(" |\n");
            }
        }
        return text.toString();
    }

    /** The ratios to plain C, one bar per Java column and row. */
    void chart(Path data, Path png) throws IOException, InterruptedException {
        final List<String> lines = new ArrayList<>();
        final StringBuilder header = new StringBuilder("row");
        for (int c = 1; c < contenders.size(); ++c) header.append("\t\"").append(contenders.get(c).name()).append('"');
        lines.add(header.toString());
        for (int w = 0; w < workloads.size(); ++w) {
            final List<SerovixBench.Row> rows = workloads.get(w).rows();
            for (int r = 0; r < rows.size(); ++r) {
                if (rows.get(r).judged() == SerovixBench.Judged.ON_ITS_OWN) continue;
                final String better = rows.get(r).judged() == SerovixBench.Judged.HIGHER_IS_BETTER ? " ↑" : " ↓";
                final StringBuilder line = new StringBuilder("\"" + rows.get(r).label() + better + "\"");
                for (int c = 1; c < contenders.size(); ++c) {
                    line.append(String.format(Locale.ROOT, "\t%.4f", ratio(w, r, c)));
                }
                lines.add(line.toString());
            }
        }
        Files.write(data, lines, StandardCharsets.UTF_8);
        final String script = String.join("\n",
                "set terminal png size 1400,780 font ',10'",
                "set output '" + png + "'",
                "set title 'Serovix / plain C on socat pty pairs (↑ higher is better, ↓ lower is better; 1 = plain C)'",
                "set style data histograms",
                "set style histogram clustered gap 1",
                "set style fill solid 0.8 border -1",
                "set boxwidth 0.9",
                "set xtics rotate by -35 left",
                "set yrange [0:*]",
                "set grid ytics",
                "set bmargin 18",
                "set rmargin 26",
                "set key top left",
                "plot for [c=2:" + contenders.size() + "] '" + data + "' using c:xtic(1) title columnhead(c), "
                        + "1 with lines lw 2 lc 'black' notitle",
                "");
        final Process gnuplot = new ProcessBuilder("gnuplot").redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.INHERIT).start();
        gnuplot.getOutputStream().write(script.getBytes(StandardCharsets.UTF_8));
        gnuplot.getOutputStream().close();
        if (gnuplot.waitFor() != 0) throw new IOException("gnuplot failed");
    }
}
