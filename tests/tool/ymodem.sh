#!/usr/bin/env bash
# YMODEM against lrzsz's sb and rb over a null-modem pair, both ways, every size in one batch:
# each file arrives exact (the filling cut), under its name, with its time.
. "$(dirname "$0")/modem_lib.sh"
start_pair y
mkdir "$work/sent" "$work/rb" "$work/got"
files=()
for size in "${sizes[@]}"; do
  mv "$work/file-$size" "$work/sent/file-$size"
  touch -d "@$((1600000000 + size))" "$work/sent/file-$size"
  files+=("$work/sent/file-$size")
done

# assert_batch FOLDER WHAT VERB: every file in FOLDER, exact, with its time and nothing else;
# serovix's summary line for each says VERB (sent or received).
assert_batch() {
  for size in "${sizes[@]}"; do
    cmp "$work/sent/file-$size" "$1/file-$size" || fail "$2: file-$size differs"
    [ "$(stat -c %Y "$1/file-$size")" -eq $((1600000000 + size)) ] || fail "$2: file-$size lost its time"
    grep -q "^file-$size: $3 $size byte" "$work/serovix.err" || fail "serovix said: $(cat "$work/serovix.err")"
  done
  [ "$(ls -A "$1" | wc -l)" -eq "${#sizes[@]}" ] || fail "$2 left more: $(ls -A "$1")"
}

# serovix sends to rb. rb leaves without acknowledging the empty block 0 that ends the batch:
# serovix takes a short silence there as the end, every file having been acknowledged.
serovix_bg send "$work/y-a" "${files[@]}" --ymodem
wait_for_open "$serovix_pid" "$work/y-a"
lrzsz "$work/rb" "$work/y-b" rb
expect_status "$lrzsz_pid" 0 "rb"
expect_status "$serovix_pid" 0 "send --ymodem to rb"
assert_batch "$work/rb" "rb from serovix" sent

# sb sends to serovix, which acknowledges the end of the batch: sb ends at once.
lrzsz "$work/sent" "$work/y-a" sb "${files[@]##*/}"
serovix_bg recv "$work/y-b" "$work/got" --ymodem
expect_status "$serovix_pid" 0 "recv --ymodem from sb"
expect_status "$lrzsz_pid" 0 "sb"
assert_batch "$work/got" "serovix from sb" received
