# What the XMODEM and YMODEM tests share, on top of lib.sh: lrzsz on one end of a pair, the
# sizes every direction carries, and what a received file must be.
. "$(dirname "$0")/lib.sh"
for program in sx rx sb rb; do
  command -v "$program" >/dev/null || fail "$program is missing: install the Debian package lrzsz"
done
# Around every block size and the 1 KiB block, and over a MiB.
sizes=(0 1 127 128 1023 1024 1048579)
for size in "${sizes[@]}"; do head -c "$size" /dev/urandom >"$work/file-$size"; done

# lrzsz FOLDER PORT PROGRAM ARGS...: runs an lrzsz program in FOLDER on PORT as its standard
# input and output, in the background; its pid in $lrzsz_pid, its messages in $work/lrzsz.log.
lrzsz() {
  local folder=$1 port=$2
  shift 2
  (cd "$folder" && exec "$@" <"$port" >"$port" 2>"$work/lrzsz.log") &
  lrzsz_pid=$!
  background+=("$lrzsz_pid")
}

# serovix_bg ARGS...: serovix in the background; its pid in $serovix_pid, standard error in $work/serovix.err.
serovix_bg() {
  "$serovix" "$@" 2>"$work/serovix.err" &
  serovix_pid=$!
  background+=("$serovix_pid")
}

# expect_status PID STATUS WHAT: PID ends with STATUS, else the test fails saying WHAT.
expect_status() {
  local status=0
  wait "$1" || status=$?
  [ "$status" -eq "$2" ] || fail "$3 ended with $status, not $2: serovix said $(cat "$work/serovix.err"); lrzsz said $(tr '\r' '\n' <"$work/lrzsz.log" | tail -2)"
}

# assert_filled_up SENT RECEIVED BLOCK: XMODEM's promise. RECEIVED is SENT byte for byte, then
# SUB (0x1A) up to a whole block of 128 bytes, less than BLOCK bytes of it: XMODEM gives no
# length, so the filling cannot be told from data; an empty file is sent as no block at all.
assert_filled_up() {
  local sent=$1 received=$2 block=$3 length filling
  [ -f "$received" ] || fail "no $received"
  length=$(stat -c %s "$sent")
  filling=$(( $(stat -c %s "$received") - length ))
  cmp -n "$length" "$sent" "$received" >/dev/null || fail "$received differs from $sent in its first $length bytes"
  [ $(( (length + filling) % 128 )) -eq 0 ] || fail "$received is not whole blocks: $length + $filling"
  [ "$filling" -ge 0 ] && [ "$filling" -lt "$block" ] || fail "$received is filled up by $filling bytes"
  [ "$(tail -c "$filling" "$received" | tr -d '\032' | wc -c)" -eq 0 ] || fail "$received's filling is not SUB"
}

# no_file_left FOLDER: nothing in FOLDER, hidden part files included.
no_file_left() {
  [ -z "$(ls -A "$1")" ] || fail "left in $1: $(ls -A "$1")"
}
