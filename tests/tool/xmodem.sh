#!/usr/bin/env bash
# XMODEM against lrzsz's sx and rx over a null-modem pair, both ways, in 128-byte and 1 KiB
# blocks, CRC-16 and checksum, for every size: the data arrives exact, then the last block's filling.
. "$(dirname "$0")/modem_lib.sh"
start_pair x
mkdir "$work/rx"

for size in "${sizes[@]}"; do
  sent=$work/file-$size
  # serovix sends (it waits for the receiver's request); rx asks with 'C' (-c) or NAK.
  for way in "--xmodem -c 128" "--xmodem-1k -c 1024" "--xmodem-1k '' 1024"; do
    eval "set -- $way"
    rm -f "$work/rx/got"
    serovix_bg send "$work/x-a" "$sent" "$1"
    wait_for_open "$serovix_pid" "$work/x-a"
    lrzsz "$work/rx" "$work/x-b" rx $2 got
    expect_status "$serovix_pid" 0 "send $1 of $size bytes to rx $2"
    expect_status "$lrzsz_pid" 0 "rx $2 of $size bytes"
    assert_filled_up "$sent" "$work/rx/got" "$3"
  done
  # sx sends; serovix asks for CRC-16, or the checksum with --checksum.
  for way in "'' '' 128" "-k '' 1024" "-k --checksum 1024"; do
    eval "set -- $way"
    rm -f "$work/got"
    lrzsz "$work" "$work/x-a" sx $1 "$sent"
    serovix_bg recv "$work/x-b" "$work/got" --xmodem $2
    expect_status "$serovix_pid" 0 "recv --xmodem $2 of $size bytes from sx $1"
    expect_status "$lrzsz_pid" 0 "sx $1 of $size bytes"
    assert_filled_up "$sent" "$work/got" "$3"
    grep -Eq "^received $(stat -c %s "$work/got") bytes" "$work/serovix.err" || fail "recv said: $(cat "$work/serovix.err")"
  done
done
