#!/usr/bin/env bash
# term in a real terminal (tmux): a line typed reaches the far end and its answer is shown, the
# menu opens and sends a break, Ctrl-] q quits; and however it ends (quit, SIGINT, SIGTERM), the
# terminal's settings are put back as they were, having been raw while it ran.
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

# start_term: term in a new tmux session, with the terminal's settings written down before and after.
start_term() {
  rm -f "$work/before" "$work/after" "$work/status"
  cat >"$work/inside.sh" <<INSIDE
stty -a >"$work/before"
"$serovix" term "$a" --settings "115200 8N1" --crlf crlf
echo \$? >"$work/status"
stty -a >"$work/after"
sleep 600
INSIDE
  "$tmux" -S "$socket" -f /dev/null new-session -d -s term -x 150 -y 40 "bash $work/inside.sh"
  wait_for 'Ctrl-\] opens the menu'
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
keys C-] m
wait_for '^\[serovix\] .*modem lines|^\[serovix\] .*\(50: '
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
