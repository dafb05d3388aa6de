#!/usr/bin/env bash
# loopback over a null-modem pair with --peer: every rate passes; and on one end with no wire
# back, the bytes that never return fail it.
. "$(dirname "$0")/lib.sh"
start_pair l
"$serovix" loopback "$work/l-a" --peer "$work/l-b" --rates 9600,115200,1000000 >"$work/out" 2>&1 \
  || fail "loopback --peer ended with $?: $(cat "$work/out")"
cat "$work/out"
head -1 "$work/out" | grep -Eq '^RATE +BYTES +WRONG +ROUND TRIP +WIRE TIME +RESULT$' || fail "no heading"
for rate in 9600 115200 1000000; do
  grep -Eq "^$rate +512 +0 +.* ok\$" "$work/out" || fail "no passing row for $rate"
done

status=0
"$serovix" loopback "$work/l-a" --rates 115200 --blocks 1 >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -eq 1 ] || fail "loopback without a wire back ended with $status, not 1"
grep -Eq '^115200 +64 +64 +.* 64 bytes lost or wrong$' "$work/out" || fail "the lost bytes are not shown"
