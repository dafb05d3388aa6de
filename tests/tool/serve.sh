#!/usr/bin/env bash
# serovix serve against pyserial's RFC 2217 client (Debian's python3-serial): bytes both ways,
# settings seen on the served pty with stty, what a pty cannot show (break, DTR, RTS, purges)
# in the server's log of what it asked of the port, and a second client refused; then inside TLS,
# against this library's rfc2217s:// client.
. "$(dirname "$0")/lib.sh"
python=${PYTHON:-/usr/bin/python3}
start_pair s

# start_serving LOG ARGUMENTS...: serve $work/s-a with the arguments, its log in $work/LOG; sets
# $url and $server (its process).
start_serving() {
  local log=$work/$1
  shift
  "$serovix" serve "$work/s-a" --listen 127.0.0.1:0 "$@" 2>"$log" &
  server=$!
  background+=("$server")
  url=
  for _ in $(seq 300); do
    url=$(grep -Eo 'rfc2217s?://127\.0\.0\.1:[0-9]+' "$log" || true)
    [ -n "$url" ] && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  fail "serve did not start: $(cat "$log")"
}

start_serving serve.log --verbose

"$python" "$(dirname "$0")/serve_pyserial.py" "$url" "$work/s-b" "$work/s-a" \
  || fail "pyserial against $url; the server said: $(cat "$work/serve.log")"
for told in "set break on" "set break off" "refused DTR off" "refused RTS off" \
  "purged what the port received" "purged what it had to send" "refused 7 data bits" \
  "refused: the port is busy with another client"; do
  grep -q "$told" "$work/serve.log" || fail "the server did not tell \"$told\": $(cat "$work/serve.log")"
done
kill "$server"
wait "$server" 2>/dev/null || true

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/key.pem" \
  -out "$work/cert.pem" -days 1 -subj /CN=localhost -addext "subjectAltName=IP:127.0.0.1" \
  >"$work/openssl.log" 2>&1 || fail "openssl made no certificate: $(cat "$work/openssl.log")"
start_serving tls.log --tls "$work/cert.pem" "$work/key.pem"
case $url in rfc2217s://*) ;; *) fail "serving inside TLS, it said $url" ;; esac
"$serovix" info "$url?trust=$work/cert.pem" >"$work/out" 2>"$work/err" \
  || fail "info $url ended with $?: $(cat "$work/err"); the server said: $(cat "$work/tls.log")"
grep -Eq '^  line settings: ' "$work/out" || fail "info $url said: $(cat "$work/out")"
kill "$server"
wait "$server" 2>/dev/null || true

# A key that is not the certificate's is refused at the start, not by every client's handshake.
openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:P-256 -out "$work/other-key.pem" \
  >"$work/openssl.log" 2>&1 || fail "openssl made no key: $(cat "$work/openssl.log")"
status=0
timeout 30 "$serovix" serve "$work/s-a" --listen 127.0.0.1:0 \
  --tls "$work/cert.pem" "$work/other-key.pem" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "serve with another key ended with $status: $(cat "$work/err")"
grep -q "other-key.pem is not the private key of the certificate" "$work/err" \
  || fail "serve with another key said: $(cat "$work/err")"
