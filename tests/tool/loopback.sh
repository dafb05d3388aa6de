#!/usr/bin/env bash
# loopback over a null-modem pair with --peer: every rate passes, with a note that a
# pseudo-terminal does not send at the rate; and on one end with no wire back, it stops at the
# first block that does not come back, within a few block times, and says why.
. "$(dirname "$0")/lib.sh"
start_pair l
"$serovix" loopback "$work/l-a" --peer "$work/l-b" --rates 9600,115200,1000000 >"$work/out" 2>&1 \
  || fail "loopback --peer ended with $?: $(cat "$work/out")"
cat "$work/out"
head -1 "$work/out" | grep -Eq '^RATE +BYTES +WRONG +ROUND TRIP +WIRE TIME +RESULT$' || fail "no heading"
for rate in 9600 115200 1000000; do
  grep -Eq "^$rate +512 +0 +.* ok\$" "$work/out" || fail "no passing row for $rate"
done
for end in l-a l-b; do
  grep -Eq "^note: $work/$end is a pseudo-terminal: .*rate" "$work/out" || fail "no note that $end is a pseudo-terminal"
done

# The default rates and blocks: the first block at 9600 (66.7 ms on the wire) is waited for
# 4 block times; the 39 blocks after it are not tried.
status=0
start=$(date +%s%N)
"$serovix" loopback "$work/l-a" >"$work/out" 2>&1 || status=$?
took_ms=$((($(date +%s%N) - start) / 1000000))
cat "$work/out"
[ "$status" -eq 1 ] || fail "loopback without a wire back ended with $status, not 1"
grep -Eq '^9600 +0 +0 +- +66\.7 ms +nothing came back within 267 ms: is TX wired to RX\?$' "$work/out" \
  || fail "the block that did not come back is not told as such"
[ "$(grep -c '^[0-9]' "$work/out")" -eq 1 ] || fail "loopback went on after a block did not come back"
# Generous, for a loaded machine (the JVM's start is in it): waiting out every block took 18 s.
[ "$took_ms" -lt 10000 ] || fail "loopback without a wire back took $took_ms ms to give up"
