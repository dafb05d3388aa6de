#!/usr/bin/env bash
# XMODEM and YMODEM transfers that end badly, against lrzsz over a null-modem pair: the far end
# cancelled or killed mid-transfer, serovix stopped by a signal, a name from the far end that is
# not a plain file name, a file there already. Each ends with its exit code, and never leaves a
# file that looks whole.
. "$(dirname "$0")/modem_lib.sh"
# A pair of its own for each case: what one case leaves on the line (the rest of a cancel) is no
# part of the next.
pairs=0
new_pair() {
  pairs=$((pairs + 1))
  start_pair "p$pairs"
  a=$work/p$pairs-a
  b=$work/p$pairs-b
}
head -c $((8 << 20)) /dev/urandom >"$work/big"
mkdir "$work/got" "$work/rb"

# until_bigger FILE BYTES: until FILE (a glob) holds more than BYTES, or the test fails.
until_bigger() {
  for _ in $(seq 300); do
    for file in $1; do
      [ -f "$file" ] && [ "$(stat -c %s "$file")" -gt "$2" ] && return 0
    done
    sleep 0.05
  done
  fail "no $1 over $2 bytes came"
}

# end_far_end HOW PID PORT: ends the lrzsz process PID on PORT. "killed": SIGKILL. "cancelled":
# lrzsz cancels a transfer with 10 CAN and 10 backspaces, but it cannot be made to mid-file (on
# SIGINT it leaves without them; its sb -s crashes), so the test stops it, sends its cancel on
# its side of the line, and kills it.
end_far_end() {
  if [ "$1" = cancelled ]; then
    kill -STOP "$2"
    printf '\030\030\030\030\030\030\030\030\030\030\b\b\b\b\b\b\b\b\b\b' >"$3"
  fi
  kill -KILL "$2"
}

# The far end cancelled, or killed: exit codes 4 and 3, and no file in the folder, not even
# the part file.
for how in cancelled killed; do
  status=$([ "$how" = cancelled ] && echo 4 || echo 3)
  new_pair
  lrzsz "$work" "$a" sb big
  serovix_bg recv "$b" "$work/got" --ymodem --timeout 1000
  until_bigger "$work/got/.big.*.part" 300000
  end_far_end "$how" "$lrzsz_pid" "$a"
  expect_status "$serovix_pid" "$status" "recv --ymodem with sb $how"
  no_file_left "$work/got"

  new_pair
  serovix_bg send "$a" "$work/big" --ymodem --timeout 1000
  wait_for_open "$serovix_pid" "$a"
  lrzsz "$work/rb" "$b" rb
  until_bigger "$work/rb/big" 300000
  end_far_end "$how" "$lrzsz_pid" "$b"
  expect_status "$serovix_pid" "$status" "send --ymodem with rb $how"
  rm -f "$work/rb/big"

  new_pair
  lrzsz "$work" "$a" sx -k big
  serovix_bg recv "$b" "$work/got/xmodem" --xmodem --timeout 1000
  until_bigger "$work/got/.xmodem.*.part" 300000
  end_far_end "$how" "$lrzsz_pid" "$a"
  expect_status "$serovix_pid" "$status" "recv --xmodem with sx $how"
  no_file_left "$work/got"
done

# rb's own cancel: it skips a file it has already, and cancels the batch for it.
echo "kept" >"$work/rb/big"
new_pair
serovix_bg send "$a" "$work/big" --ymodem
wait_for_open "$serovix_pid" "$a"
lrzsz "$work/rb" "$b" rb
expect_status "$serovix_pid" 4 "send --ymodem to rb, which has the file"
wait "$lrzsz_pid" || true
rm "$work/rb/big"

# serovix stopped by a signal: it cancels the far end (sb ends at once, not after its
# timeouts), deletes its part file, and ends with the signal's status.
new_pair
lrzsz "$work" "$a" sb big
serovix_bg recv "$b" "$work/got" --ymodem
until_bigger "$work/got/.big.*.part" 300000
kill -TERM "$serovix_pid"
expect_status "$serovix_pid" 143 "recv --ymodem on SIGTERM"
no_file_left "$work/got"
for _ in $(seq 100); do kill -0 "$lrzsz_pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$lrzsz_pid" 2>/dev/null || fail "sb was not told of the cancel"

# Names from the far end that are not plain file names: refused before block 0 is
# acknowledged, with CAN CAN and exit code 5; nothing written, here or above.
new_pair
for name in "../escaped" "/etc/passwd" "sub/file" "nul\\0/etc/passwd" ".."; do
  serovix_bg recv "$b" "$work/got" --ymodem
  wait_for_open "$serovix_pid" "$b"
  answer=$(python3 "$(dirname "$0")/ymodem_header.py" "$a" "$name")
  expect_status "$serovix_pid" 5 "recv --ymodem of the name $name"
  [[ $answer == 1818* ]] || fail "the name $name was answered with $answer, not CAN CAN"
  grep -q "refused" "$work/serovix.err" || fail "recv said: $(cat "$work/serovix.err")"
  no_file_left "$work/got"
  [ ! -e "$work/escaped" ] || fail "a file was written outside the folder"
done

# A file there already: kept, exit code 5; with --force, replaced.
echo "kept" >"$work/got/big"
new_pair
lrzsz "$work" "$a" sb big
serovix_bg recv "$b" "$work/got" --ymodem
expect_status "$serovix_pid" 5 "recv --ymodem over a file there"
[ "$(cat "$work/got/big")" = kept ] || fail "the file there was changed"
[ "$(ls -A "$work/got")" = big ] || fail "left in the folder: $(ls -A "$work/got")"
wait "$lrzsz_pid" || true
new_pair
lrzsz "$work" "$a" sb big
serovix_bg recv "$b" "$work/got" --ymodem --force
expect_status "$serovix_pid" 0 "recv --ymodem --force over a file there"
cmp "$work/big" "$work/got/big" || fail "--force did not replace the file"
