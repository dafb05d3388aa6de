#!/usr/bin/env bash
# serovix demo: every step succeeds; interrupted half way, it leaves no socat and no folder; and
# where the JVM says it runs on Windows, it refuses in one line that says what it needs.
. "$(dirname "$0")/lib.sh"
"$serovix" demo | tee "$work/out" || fail "the demo ended with $?"
grep -Eq '^All [0-9]+ steps ok\.$' "$work/out" || fail "the demo did not say every step was ok"
! grep -q FAIL "$work/out" || fail "a step failed"

mkdir "$work/tmp"
# Job control, so that the demo in the background takes SIGINT as it would from the keyboard.
set -m
JAVA_OPTS="${JAVA_OPTS:-} -Djava.io.tmpdir=$work/tmp" "$serovix" demo >"$work/out" &
demo=$!
background+=("$demo")
# Half way: both ends open, so that the library is in place (its own extraction is not what this
# checks: a signal in the microseconds between making its folder and marking it for removal at
# exit would leave that folder).
for _ in $(seq 300); do
  grep -q '^ *ok *2\. ' "$work/out" && break
  sleep 0.05
done
socat_pid=$(children_of "$demo")
[ -n "$socat_pid" ] || fail "no socat under the demo"
kill -INT "$demo"
wait "$demo" && fail "the interrupted demo ended with 0"
for _ in $(seq 50); do
  kill -0 "$socat_pid" 2>/dev/null || break
  sleep 0.1
done
! kill -0 "$socat_pid" 2>/dev/null || fail "socat outlived the interrupted demo"
[ -z "$(ls -A "$work/tmp")" ] || fail "the interrupted demo left $(ls "$work/tmp")"

status=0
JAVA_OPTS="${JAVA_OPTS:-} -Dos.name=Windows" "$serovix" demo >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "the demo on Windows ended with $status: $(cat "$work/err")"
[ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] || fail "the demo on Windows said: $(cat "$work/out" "$work/err")"
grep -q '^serovix: demo needs socat and a pair of pseudo-terminals, which Windows has not' "$work/err" \
  || fail "the demo on Windows said: $(cat "$work/err")"
