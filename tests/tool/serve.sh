#!/usr/bin/env bash
# serovix serve against pyserial's RFC 2217 client (Debian's python3-serial): bytes both ways,
# settings seen on the served pty with stty, what a pty cannot show (break, DTR, RTS, purges)
# in the server's log of what it asked of the port, and a second client refused.
. "$(dirname "$0")/lib.sh"
python=${PYTHON:-/usr/bin/python3}
start_pair s

"$serovix" serve "$work/s-a" --listen 127.0.0.1:0 --verbose 2>"$work/serve.log" &
background+=($!)
url=
for _ in $(seq 300); do
  url=$(grep -Eo 'rfc2217://127\.0\.0\.1:[0-9]+' "$work/serve.log" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || fail "serve did not start: $(cat "$work/serve.log")"

"$python" "$(dirname "$0")/serve_pyserial.py" "$url" "$work/s-b" "$work/s-a" \
  || fail "pyserial against $url; the server said: $(cat "$work/serve.log")"
for told in "set break on" "set break off" "refused DTR off" "refused RTS off" \
  "purged what the port received" "purged what it had to send" "refused 7 data bits" \
  "refused: the port is busy with another client"; do
  grep -q "$told" "$work/serve.log" || fail "the server did not tell \"$told\": $(cat "$work/serve.log")"
done
