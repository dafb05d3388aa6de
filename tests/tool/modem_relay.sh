#!/usr/bin/env bash
# XMODEM and YMODEM between lrzsz and serovix through a relay that spoils the first copy of
# chosen blocks and drops the first copy of others: each is sent again, once, and the file
# arrives exact.
. "$(dirname "$0")/modem_lib.sh"
mkdir "$work/got" "$work/rb"
head -c 300000 /dev/urandom >"$work/data"
relays=0

# relay ARGS...: a relay between two new pairs; the sender uses $from, the receiver $to.
relay() {
  relays=$((relays + 1))
  start_pair "s$relays"
  start_pair "r$relays"
  from=$work/s$relays-a
  to=$work/r$relays-a
  counts=$work/counts-$relays
  python3 "$(dirname "$0")/modem_relay.py" "$work/s$relays-b" "$work/r$relays-b" --counts "$counts" "$@" &
  relay_pid=$!
  background+=("$relay_pid")
}

# assert_sent_again BLOCKS...: each block numbered in BLOCKS passed again (rb may ask twice for
# a spoilt first block: once for the block, once more as it asks for data), every other once.
assert_sent_again() {
  kill -TERM "$relay_pid"
  wait "$relay_pid" || true
  local again
  again=$(awk '$2 > 1 { print $1 }' "$counts" | tr '\n' ' ')
  [ "$again" = "$* " ] || fail "blocks sent again: $again, not $*: $(tr '\n' ' ' <"$counts" | head -c 300)"
}

# sb through the relay to serovix: a spoilt and a lost block in YMODEM's 128-byte blocks.
relay --corrupt 3,1000 --drop 5,2000
lrzsz "$work" "$from" sb data
serovix_bg recv "$to" "$work/got" --ymodem --timeout 1000
expect_status "$serovix_pid" 0 "recv --ymodem through the relay"
expect_status "$lrzsz_pid" 0 "sb through the relay"
cmp "$work/data" "$work/got/data" || fail "the file from sb differs"
assert_sent_again 3 5 1000 2000

# serovix through the relay to rb: spoilt blocks only, as rb waits long for a lost one.
relay --corrupt 1,3,290
serovix_bg send "$from" "$work/data" --ymodem
wait_for_open "$serovix_pid" "$from"
lrzsz "$work/rb" "$to" rb
expect_status "$lrzsz_pid" 0 "rb through the relay"
expect_status "$serovix_pid" 0 "send --ymodem through the relay"
cmp "$work/data" "$work/rb/data" || fail "the file that rb received differs"
assert_sent_again 1 3 290

# sx -k through the relay to serovix: XMODEM-1K, spoilt and lost.
relay --corrupt 2 --drop 7
lrzsz "$work" "$from" sx -k data
serovix_bg recv "$to" "$work/got/xmodem" --xmodem --timeout 1000
expect_status "$serovix_pid" 0 "recv --xmodem through the relay"
expect_status "$lrzsz_pid" 0 "sx -k through the relay"
assert_filled_up "$work/data" "$work/got/xmodem" 1024
assert_sent_again 2 7
