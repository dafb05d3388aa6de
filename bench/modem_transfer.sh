#!/usr/bin/env bash
# XMODEM-1K and YMODEM throughput, serovix against lrzsz's own programs on the same socat pty
# pair: each sender and receiver pairing moves one file; the time runs from the start of the
# receiver (the sender is waiting already) until the receiver has ended and the file is whole,
# so it holds the JVM's start where serovix receives, and the protocol's own waits (rb waits a
# second after EOT, and another before it asks for the next file). The median of ROUNDS.
#
#   bench/modem_transfer.sh build/tool/serovix [BYTES] [ROUNDS] > bench/modem-results.md
set -euo pipefail
serovix=$(realpath "${1:?the serovix launcher}")
bytes=${2:-4194304}
rounds=${3:-5}
work=$(mktemp -d)
socat "pty,raw,echo=0,link=$work/a" "pty,raw,echo=0,link=$work/b" </dev/null 2>/dev/null &
socat_pid=$!
trap 'kill $socat_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "$work/a" ] && [ -e "$work/b" ] && break; sleep 0.1; done
mkdir "$work/from" "$work/to"
head -c "$bytes" /dev/urandom >"$work/from/file"

# A sender on a, a receiver on b, each a command line run in its folder (from, to); $a and $b
# in it stand for the ports. Prints the seconds the receiver took.
run() {
  local sender=$1 receiver=$2 start end
  rm -f "$work/to/file" "$work/to/".file.*
  (cd "$work/from" && a=$work/a && eval "exec $sender") >/dev/null 2>&1 &
  local sender_pid=$!
  sleep 0.5
  start=$(date +%s.%N)
  (cd "$work/to" && b=$work/b && eval "exec $receiver") >/dev/null 2>&1
  end=$(date +%s.%N)
  # sb waits two minutes for rb's ACK of the batch's end, which never comes; a sender that is
  # killed otherwise may cancel into the next round.
  for _ in $(seq 50); do kill -0 "$sender_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$sender_pid" 2>/dev/null || true
  wait "$sender_pid" 2>/dev/null || true
  cmp -n "$bytes" "$work/from/file" "$work/to/file" >/dev/null || { echo "the file differs: $sender -> $receiver" >&2; exit 1; }
  echo "$end - $start" | bc -l
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

row() {
  local name=$1 sender=$2 receiver=$3 times=()
  for _ in $(seq "$rounds"); do times+=("$(run "$sender" "$receiver")"); done
  local seconds
  seconds=$(printf '%s\n' "${times[@]}" | median)
  printf '| %s | %.2f | %.0f | %s |\n' "$name" "$seconds" "$(echo "$bytes / $seconds / 1000" | bc -l)" \
    "$(printf '%s\n' "${times[@]}" | sort -g | awk '{ printf "%s%.2f", (NR > 1 ? " " : ""), $1 }')"
}

echo "# XMODEM-1K and YMODEM: serovix against lrzsz"
echo
echo "- $(date -u +%Y-%m-%dT%H:%M:%SZ), $bytes bytes, median of $rounds rounds, one socat pty pair"
echo "- $(uname -r), $(java -version 2>&1 | head -1), load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| sender -> receiver | s | kB/s | each round (s) |"
echo "|---|---:|---:|---|"
row "sx -k -> rx (lrzsz alone)"           'sx -k file <$a >$a'                          'rx file <$b >$b'
row "serovix --xmodem-1k -> rx"           '"$serovix" send $a file --xmodem-1k'         'rx file <$b >$b'
row "sx -k -> serovix --xmodem"           'sx -k file <$a >$a'                          '"$serovix" recv $b file --xmodem'
row "serovix --xmodem-1k -> serovix"      '"$serovix" send $a file --xmodem-1k'         '"$serovix" recv $b file --xmodem'
row "sb -> rb (lrzsz alone)"              'sb file <$a >$a'                             'rb <$b >$b'
row "serovix --ymodem -> rb"              '"$serovix" send $a file --ymodem'            'rb <$b >$b'
row "sb -> serovix --ymodem"              'sb file <$a >$a'                             '"$serovix" recv $b . --ymodem'
row "serovix --ymodem -> serovix"         '"$serovix" send $a file --ymodem'            '"$serovix" recv $b . --ymodem'
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
