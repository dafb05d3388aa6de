#!/usr/bin/env bash
# Exit codes and messages: a missing port, a busy port, a missing file and wrong arguments each
# end with one line on standard error and their exit code; --debug adds the stack trace.
. "$(dirname "$0")/lib.sh"
start_pair e
a=$work/e-a

# expect CODE PATTERN ARGUMENTS...: serovix ARGUMENTS ends with CODE, and its standard error is
# one line matching PATTERN (a whole stack trace, with --debug, when PATTERN starts with "trace:").
expect() {
  local code=$1 pattern=$2 status=0
  shift 2
  "$serovix" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq "$code" ] || fail "serovix $*: ended with $status, not $code: $(cat "$work/err")"
  if [[ $pattern == trace:* ]]; then
    grep -q '^	at quelmar\.' "$work/err" || fail "serovix $*: no stack trace: $(cat "$work/err")"
    grep -Eq "${pattern#trace:}" "$work/err" || fail "serovix $*: said $(cat "$work/err")"
    return
  fi
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "serovix $*: not one line: $(cat "$work/err")"
  grep -Eq "$pattern" "$work/err" || fail "serovix $*: said '$(cat "$work/err")', not '$pattern'"
}

no_such_port="^serovix: $work/missing: no such port \(2: .+\)\$"
expect 1 "$no_such_port" info "$work/missing"
expect 1 "$no_such_port" send "$work/missing" /dev/null
expect 1 "trace:$no_such_port" info "$work/missing" --debug
expect 1 "^serovix: $work/no-file: no such file\$" send "$a" "$work/no-file"

expect 2 "^serovix send: Missing required parameter.*'FILE\|-'.*\(see serovix send --help\)\$" send "$a"
expect 2 "^serovix: Unmatched argument .*'frobnicate'" frobnicate
expect 2 "^serovix term: Invalid value for option '--settings': .*'X'" term "$a" --settings "9600 8X1"
expect 2 "^serovix term: Invalid value for option '--flow'" term "$a" --flow sideways
expect 2 "^serovix term: Invalid value for option '--crlf'" term "$a" --crlf nl
expect 2 "^serovix term: Invalid value for option '--escape': .*no control key" term "$a" --escape alt-x
expect 2 "^serovix recv: Invalid value for option '--bytes': 'ten'" recv "$a" - --bytes ten
expect 2 "^serovix: --idle must be more than 0 ms\$" recv "$a" - --idle 0
expect 2 "^serovix: .*baud" loopback "$a" --rates 0
expect 2 "^serovix: baud rate 0: must be above 0\$" term "$a" --baud 0
expect 2 "^serovix: loopback takes its baud rates from --rates, not --baud\$" loopback "$a" --baud 9600
expect 2 "^serovix term: Invalid value for option '--dtr': .*'maybe'" term "$a" --dtr maybe
expect 2 "^serovix: --timestamps needs --log FILE\$" term "$a" --timestamps
expect 1 "^serovix: $work/no-folder/log: no such file\$" term "$a" --log "$work/no-folder/log"
expect 2 "^serovix send: Error: .*--xmodem.*--ymodem.* are mutually exclusive" send "$a" /dev/null --xmodem --ymodem
expect 2 "^serovix: only --ymodem sends several files\$" send "$a" /dev/null /dev/null --xmodem-1k
expect 2 "^serovix: $work: YMODEM sends files only\$" send "$a" "$work" --ymodem
expect 2 "^serovix: --timeout must be more than 0 ms\$" send "$a" /dev/null --xmodem --timeout 0
expect 2 "^serovix: XMODEM and YMODEM receive into files only\$" recv "$a" - --xmodem
expect 2 "^serovix: --bytes and --idle are for raw transfers" recv "$a" "$work/x" --xmodem --bytes 5
expect 2 "^serovix: --checksum is for XMODEM" recv "$a" "$work" --ymodem --checksum
expect 2 "^serovix: --force is for YMODEM" recv "$a" "$work/x" --xmodem --force
expect 2 "^serovix: $work/x: YMODEM receives into a folder\$" recv "$a" "$work/x" --ymodem

# A setting the port refuses is named: a pseudo-terminal has no parity.
refused_7e1="^serovix: $a: refused 7E1 at 9600: setting refused by the port \(87: .+\)\$"
expect 1 "$refused_7e1" term "$a" --settings "9600 7E1"
expect 1 "$refused_7e1" recv "$a" - --settings "115200 7E1" --baud 9600

# Busy: held open by a recv that waits for data, the port is refused to everyone else.
"$serovix" recv "$a" /dev/null 2>/dev/null &
holder=$!
background+=("$holder")
wait_for_open "$holder" "$a"
expect 1 "^serovix: $a: port busy: held by pid [0-9]+ \(java\)\$" info "$a"
expect 1 "^serovix: $a: port busy: held by pid [0-9]+ \(java\)\$" term "$a"

# The runnable jar beside the launcher has a name of its own, not the library's serovix.jar, and
# runs alone; the launcher finds it through a link too.
tool_jar=$(dirname "$(readlink -f "$serovix")")/serovix-tool.jar
[ -f "$tool_jar" ] || fail "no serovix-tool.jar beside the launcher: $(ls "$(dirname "$tool_jar")")"
ln -s "$(readlink -f "$serovix")" "$work/linked-serovix"
for run in "${JAVA:-java} -jar $tool_jar" "$work/linked-serovix"; do
  $run --version >"$work/out" || fail "$run --version ended with $?"
  grep -Eq '^serovix [0-9]+\.[0-9]+\.[0-9]+$' "$work/out" || fail "$run --version said $(cat "$work/out")"
done
"$serovix" list --json >"$work/out" || fail "serovix list --json ended with $?"
head -c 1 "$work/out" | grep -q '\[' || fail "serovix list --json printed no JSON array: $(cat "$work/out")"
for command in "" list info term send recv loopback demo; do
  # shellcheck disable=SC2086  # no command: the top level's help
  "$serovix" $command --help >"$work/out" || fail "serovix $command --help ended with $?"
  grep -q '^Usage: serovix' "$work/out" || fail "serovix $command --help printed no usage"
done
