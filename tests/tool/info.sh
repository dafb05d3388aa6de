#!/usr/bin/env bash
# info on a pseudo-terminal: its line settings and timeouts in words, and why there are no modem
# lines to show.
. "$(dirname "$0")/lib.sh"
start_pair i
"$serovix" info "$work/i-a" >"$work/out" 2>"$work/err" || fail "info ended with $?: $(cat "$work/err")"
cat "$work/out"
expect_line() {
  grep -Eq "$1" "$work/out" || fail "no line matching '$1'"
}
expect_line "^$work/i-a\$"
expect_line '^  line settings: [0-9]+ 8N1, '
expect_line '^  timeouts: +blocking'
expect_line '^  modem lines: +cannot be read: .*not supported by the device \(50: .+\)$'
[ ! -s "$work/err" ] || fail "info wrote to standard error: $(cat "$work/err")"
