#!/usr/bin/env bash
# Ports on other machines: the commands take an rfc2217:// URL wherever they take a port. ser2net
# serves one end of a pair on loopback; info reads its settings through the network, and a file
# sent through it arrives byte for byte at the other end.
. "$(dirname "$0")/lib.sh"
ser2net=${SER2NET:-ser2net}
start_pair n

# serve DEVICE: ser2net serving DEVICE over RFC 2217 on a free loopback port; sets $url.
serve() {
  local port hex pid
  for _ in $(seq 10); do
    port=$((20000 + RANDOM % 40000))
    printf 'connection: &tool\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,115200n81,local\n' \
      "$port" "$1" >"$work/ser2net.yaml"
    "$ser2net" -n -d -c "$work/ser2net.yaml" </dev/null >"$work/ser2net.log" 2>&1 &
    pid=$!
    background+=("$pid")
    hex=$(printf '%04X' "$port")
    for _ in $(seq 100); do
      # Listening (state 0A) on 127.0.0.1 at that port.
      if grep -Eq "^ *[0-9]+: 0100007F:$hex 00000000:0000 0A " /proc/net/tcp; then
        url=rfc2217://127.0.0.1:$port
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  fail "ser2net did not start: $(cat "$work/ser2net.log")"
}
serve "$(readlink -f "$work/n-a")"

"$serovix" info "$url" >"$work/out" 2>"$work/err" || fail "info $url ended with $?: $(cat "$work/err")"
grep -Eq '^  line settings: 115200 8N1, ' "$work/out" || fail "info $url said: $(cat "$work/out")"

head -c 262144 /dev/urandom >"$work/sent"
"$serovix" recv "$work/n-b" - --bytes 262144 >"$work/received" 2>"$work/recv.err" &
recv_pid=$!
background+=("$recv_pid")
wait_for_open "$recv_pid" "$work/n-b"
# A server may drop what it holds for its device when the client hangs up (ser2net does, now and
# then, on a loaded machine), and drain() knows only what the server took: the sender reads the
# file from standard input and stays connected until the receiver has ended.
{
  cat "$work/sent"
  while kill -0 "$recv_pid" 2>/dev/null; do sleep 0.1; done
} | "$serovix" send "$url" - 2>"$work/send.err" || fail "send $url ended with $?: $(cat "$work/send.err")"
wait "$recv_pid" || fail "recv ended with $?: $(cat "$work/recv.err")"
cmp "$work/sent" "$work/received" || fail "the bytes sent through $url differ from those received"
