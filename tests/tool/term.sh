#!/usr/bin/env bash
# term in a real terminal (tmux): a line typed reaches the far end and its answer is shown, the
# menu opens and sends a break, Ctrl-] q quits; and however it ends (quit, SIGINT, SIGTERM), the
# terminal's settings are put back as they were, having been raw while it ran. Without a
# terminal, input goes byte for byte, or line by line with --line-mode.
. "$(dirname "$0")/lib.sh"
tmux=${TMUX_PROGRAM:-tmux}
socket=$work/tmux.socket
start_pair m
a=$work/m-a

# The far end answers every line; Enter sends CR LF here, so that bash's plain read takes it.
exec 3<>"$work/m-b"
(
  while IFS= read -r line <&3; do
    printf 'far end got: %s\r\n' "${line%$'\r'}" >&3
  done
) &
background+=($!)

pane() {
  "$tmux" -S "$socket" capture-pane -p -t term
}

# wait_for PATTERN: until the pane shows a line matching PATTERN.
wait_for() {
  for _ in $(seq 300); do
    pane | grep -Eq "$1" && return 0
    sleep 0.1
  done
  pane >&2
  fail "the terminal never showed '$1'"
}

keys() {
  "$tmux" -S "$socket" send-keys -t term "$@"
}

# start_term [OPTION...]: term in a new tmux session, with the terminal's settings written down
# before and after.
start_term() {
  local options=""
  [ $# -eq 0 ] || options=$(printf '%q ' "$@")
  rm -f "$work/before" "$work/after" "$work/status"
  cat >"$work/inside.sh" <<INSIDE
stty -a >"$work/before"
"$serovix" term "$a" --settings "115200 8N1" --crlf crlf $options
echo \$? >"$work/status"
stty -a >"$work/after"
sleep 600
INSIDE
  "$tmux" -S "$socket" -f /dev/null new-session -d -s term -x 150 -y 40 "bash $work/inside.sh"
  wait_for '; Enter sends CR LF; Ctrl-\] opens the menu, Ctrl-\] q quits$'
  local tty
  tty=$("$tmux" -S "$socket" display-message -p -t term '#{pane_tty}')
  stty -a -F "$tty" | grep -q -- '-icanon' || fail "the terminal is not raw while term runs"
}

# end_term STATUS: term ended with STATUS and left the terminal as it found it.
end_term() {
  for _ in $(seq 100); do
    [ -s "$work/after" ] && break
    sleep 0.1
  done
  [ -s "$work/after" ] || fail "term did not end"
  [ "$(cat "$work/status")" -eq "$1" ] || fail "term ended with $(cat "$work/status"), not $1"
  diff "$work/before" "$work/after" || fail "the terminal's settings were not put back"
  "$tmux" -S "$socket" kill-server
}

start_term
keys -l 'hello serovix'
keys Enter
wait_for '^far end got: hello serovix'
keys C-]
wait_for '^\[serovix\] d DTR  r RTS  b break'
keys b
wait_for '^\[serovix\] break sent \(250 ms\)$'
# Opening raised DTR and configuring kept it, so the first toggle lowers it; a pseudo-terminal has
# no DTR to lower.
keys C-] d
wait_for "^\\[serovix\\] $a: refused DTR off: not supported by the device \\(50: "
keys C-] m
wait_for "^\\[serovix\\] modem lines: cannot be read: $a: not supported by the device \\(50: "
# The baud-rate prompt reads every key itself: none of them reaches the port.
keys C-] s
wait_for 'baud rate \(Enter'
keys -l 'abc'
keys Enter
wait_for '^\[serovix\] baud rate unchanged$'
keys -l 'after'
keys Enter
wait_for '^far end got: after$'
! pane | grep -q '^far end got: .*bc' || fail "keys typed at the baud-rate prompt reached the port"
keys C-] s 9600 Enter
wait_for '^\[serovix\] now 9600 8N1, no flow control$'
keys C-] h
wait_for '^\[serovix\] hex on$'
keys -l 'hi'
keys Enter
wait_for '^66 61 72 20 65 6e 64 20 67 6f 74 3a 20 68 69 0d  far end got: hi\.$'
keys C-] q
end_term 0

# A signal ends the JVM, not the loop: the shutdown hook puts the terminal back.
for signal in INT TERM; do
  start_term
  shell=$("$tmux" -S "$socket" display-message -p -t term '#{pane_pid}')
  java=$(children_of "$shell")
  kill -"$signal" "$java"
  end_term $((128 + $(kill -l "$signal")))
done

# --log: what the port sent, byte for byte, however the screen showed it; with --timestamps, each
# line after the local time it began at.
received=$'one\r\ntwo \x01\xff\r\n\r\nthree'
printf '%s' "$received" >"$work/expected-log"
stamp='\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] '
for stamps in "" --timestamps; do
  rm -f "$work/log"
  # shellcheck disable=SC2086  # no --timestamps: no argument
  start_term --hex --log "$work/log" $stamps
  printf '%s' "$received" >&3
  wait_for '^68 72 65 65'
  keys C-] q
  end_term 0
  if [ -z "$stamps" ]; then
    cmp "$work/expected-log" "$work/log" || fail "the log differs from what was sent: $(od -c "$work/log")"
    continue
  fi
  [ "$(LC_ALL=C grep -Ecv "^$stamp" "$work/log")" -eq 0 ] || fail "a line of the log has no time: $(cat -A "$work/log")"
  [ "$(LC_ALL=C grep -c '' "$work/log")" -eq 4 ] || fail "not 4 lines in the log: $(cat -A "$work/log")"
  LC_ALL=C sed -E "s/^$stamp//" "$work/log" | cmp "$work/expected-log" - \
    || fail "the log without its times differs from what was sent: $(cat -A "$work/log")"
done

# Without a terminal, term says what it set and quits at the end of its input: the line settings
# from --baud and --settings, the modem lines from --dtr and --rts.
expect_term() {
  local code=$1 said=$2 status=0
  shift 2
  "$serovix" term "$a" "$@" </dev/null 2>"$work/err" || status=$?
  [ "$status" -eq "$code" ] || fail "term $*: ended with $status, not $code: $(cat "$work/err")"
  grep -Eq "$said" "$work/err" || fail "term $*: said '$(cat "$work/err")', not '$said'"
}
expect_term 0 ", 9600 8N1, no flow control; end of input quits$" --baud 9600
expect_term 0 ", 9600 8N1, no flow control; line mode: each line is sent when it ends, followed by CR; .*~\. quits, as does the end of input$" --baud 9600 --line-mode
expect_term 0 ", 19200 8N1, " -b 19200
expect_term 0 ", 9600 8N2, " --settings "115200 8N2" --baud 9600
expect_term 1 "^serovix: $a: refused DTR on: not supported by the device \(50: " --dtr on
expect_term 1 "^serovix: $a: refused RTS off: not supported by the device \(50: " --rts off

# Input from a pipe goes byte for byte as it comes, as typed keys would.
start_pair p
printf 'AT\r\n~d\n' | "$serovix" term "$work/p-a" >/dev/null 2>"$work/err" || fail "term from a pipe ended with $?: $(cat "$work/err")"
timeout 2 cat "$work/p-b" >"$work/pipe-sent" || true
printf 'AT\r\n~d\n' | cmp - "$work/pipe-sent" || fail "term from a pipe sent $(od -c "$work/pipe-sent")"

# Line mode, as on a Windows console: each line goes as typed with the line ending asked for,
# never the CR LF it came with; a line starting with ~ is the terminal's own, ~~ sends one ~; a
# last line without its end still goes; ~. quits before the lines after it.
start_pair l
printf 'AT+X\r\n~d\r\n~~tilde\r\n\r\nlast' | "$serovix" term "$work/l-a" --line-mode --crlf lf >"$work/line-out" 2>"$work/err" \
  || fail "term in line mode ended with $?: $(cat "$work/err")"
grep -q "followed by LF; " "$work/err" || fail "term in line mode said $(cat "$work/err")"
grep -q "^\[serovix\] $work/l-a: refused DTR off: not supported by the device (50: " "$work/line-out" \
  || fail "~d in line mode showed $(cat -A "$work/line-out")"
printf 'one\r\n~.\r\ntwo\r\n' | "$serovix" term "$work/l-a" --line-mode >/dev/null 2>"$work/err" \
  || fail "term in line mode ended with $?: $(cat "$work/err")"
timeout 2 cat "$work/l-b" >"$work/line-sent" || true
printf 'AT+X\n~tilde\n\nlast\none\r' | cmp - "$work/line-sent" || fail "line mode sent $(od -c "$work/line-sent")"
