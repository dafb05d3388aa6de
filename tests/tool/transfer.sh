#!/usr/bin/env bash
# send then recv over a null-modem pair: 1 MiB arrives byte for byte, and with standard error
# piped, each side writes its summary line and no progress bar.
. "$(dirname "$0")/lib.sh"
start_pair t
head -c 1048576 /dev/urandom >"$work/sent"

"$serovix" recv "$work/t-b" - --bytes 1048576 >"$work/received" 2>"$work/recv.err" &
recv_pid=$!
background+=("$recv_pid")
wait_for_open "$recv_pid" "$work/t-b"
"$serovix" send "$work/t-a" "$work/sent" 2>"$work/send.err" || fail "send ended with $?: $(cat "$work/send.err")"
wait "$recv_pid" || fail "recv ended with $?: $(cat "$work/recv.err")"

cmp "$work/sent" "$work/received" || fail "the received file differs from the one sent"
for side in send recv; do
  [ "$(wc -l <"$work/$side.err")" -eq 1 ] || fail "$side wrote more than its summary: $(cat -A "$work/$side.err")"
  ! grep -q $'\r' "$work/$side.err" || fail "$side drew a progress bar into a pipe"
done
# A time as a person reads it, never negative nor 0.00 s; a rate after it only over 10 ms or more.
took='in (< 1 ms|[1-9][0-9]* ms|[1-9][0-9]*\.[0-9]{2} s)(, [0-9]+(\.[0-9])? ([KMGT]i)?B/s)?$'
grep -Eq "^sent 1048576 bytes \(1\.0 MiB\) $took" "$work/send.err" || fail "send said: $(cat "$work/send.err")"
grep -Eq "^received 1048576 bytes \(1\.0 MiB\) $took" "$work/recv.err" || fail "recv said: $(cat "$work/recv.err")"

# The bar where standard error is a terminal (here one end of a pty pair, read at the other), and
# with --progress wherever it goes (Windows has no way to tell a console); the input comes in two
# parts, so that there is a moment for the bar between them.
start_pair p
bar=$'\r'"[0-9.]+ (B|KiB)  [0-9.]+ (B|KiB)/s"
for where in terminal file; do
  "$serovix" recv "$work/t-b" /dev/null --bytes 2000 2>/dev/null &
  recv_pid=$!
  background+=("$recv_pid")
  wait_for_open "$recv_pid" "$work/t-b"
  # The second part only once send has the port open and the first part: however long its
  # JVM takes to start, the pause falls inside the transfer.
  mkfifo "$work/feed-$where"
  if [ "$where" = terminal ]; then
    "$serovix" send "$work/t-a" - <"$work/feed-$where" 2>"$work/p-a" &
  else
    "$serovix" send "$work/t-a" - --progress <"$work/feed-$where" 2>"$work/send.err" &
  fi
  send_pid=$!
  background+=("$send_pid")
  exec 3>"$work/feed-$where"
  wait_for_open "$send_pid" "$work/t-a"
  head -c 1000 "$work/sent" >&3
  sleep 0.5
  head -c 1000 "$work/sent" >&3
  exec 3>&-
  wait "$send_pid" || fail "send ($where for stderr) ended with $?"
  if [ "$where" = terminal ]; then
    timeout 2 cat "$work/p-b" >"$work/send.err" || true
  fi
  wait "$recv_pid" || fail "recv ended with $?"
  grep -Eq "$bar" "$work/send.err" || fail "send drew no bar into a $where: $(cat -A "$work/send.err")"
done

# Nothing to send, nothing to receive: the count alone.
: >"$work/empty"
"$serovix" send "$work/t-a" "$work/empty" 2>"$work/send.err" || fail "sending nothing ended with $?"
"$serovix" recv "$work/t-b" - --bytes 0 2>"$work/recv.err" >/dev/null || fail "receiving nothing ended with $?"
[ "$(cat "$work/send.err")" = "sent 0 bytes" ] || fail "sending nothing said: $(cat "$work/send.err")"
[ "$(cat "$work/recv.err")" = "received 0 bytes" ] || fail "receiving nothing said: $(cat "$work/recv.err")"

# Without --bytes, recv stops when the line has been quiet for --idle; stdin can be sent too.
"$serovix" recv "$work/t-b" "$work/idle-received" --idle 300 2>"$work/recv.err" &
recv_pid=$!
background+=("$recv_pid")
wait_for_open "$recv_pid" "$work/t-b"
head -c 5000 "$work/sent" | "$serovix" send "$work/t-a" - 2>/dev/null || fail "send from standard input failed"
wait "$recv_pid" || fail "recv with --idle ended with $?: $(cat "$work/recv.err")"
cmp <(head -c 5000 "$work/sent") "$work/idle-received" || fail "recv with --idle got other bytes"

# Stopped by a signal, recv still writes everything it received and its summary line; the JVM's
# exit status tells the signal. Job control, so that a background recv takes SIGINT too.
set -m
for signal in INT TERM HUP; do
  rm -f "$work/signal-received"
  "$serovix" recv "$work/t-b" "$work/signal-received" --idle 600000 2>"$work/recv.err" &
  recv_pid=$!
  background+=("$recv_pid")
  wait_for_open "$recv_pid" "$work/t-b"
  head -c 5000 "$work/sent" >"$work/t-a"
  # Until the bytes are on disk, or long enough for them to have arrived.
  for _ in $(seq 50); do
    [ "$(stat -c %s "$work/signal-received" 2>/dev/null || echo 0)" -eq 5000 ] && break
    sleep 0.1
  done
  kill -"$signal" "$recv_pid"
  status=0
  wait "$recv_pid" || status=$?
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "recv on SIG$signal ended with $status"
  cmp <(head -c 5000 "$work/sent") "$work/signal-received" \
    || fail "recv on SIG$signal kept $(stat -c %s "$work/signal-received") of 5000 bytes"
  grep -Eq "^received 5000 bytes \(4\.9 KiB\) $took" "$work/recv.err" \
    || fail "recv on SIG$signal said: $(cat "$work/recv.err")"
done
set +m
