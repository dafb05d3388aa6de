#!/usr/bin/env bash
# The network port over a slow, lossy link: the client and ser2net each in a network namespace of
# its own, joined through a third one where every packet passes a VDE hub and wirefilter, which
# delays it, and nftables drops 1 % of what each end receives. Only addresses in 10.217.0.0/24
# inside those namespaces are used; everything is torn down on exit.
#
# slow_link.sh JAVA JUNIT_CONSOLE CLASS_PATH SER2NET SOCAT PYTHON3 PYSERIAL_CLIENT
# Exits 77 (skipped) where network namespaces cannot be made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
java=$1 junit=$2 classpath=$3 ser2net=$4 socat=$5 python3=$6 pyserial_client=$7

# Each way: 25 ms +- 5 on each end's leg, so 50 ms +- 10 from end to end; 1 % lost each way.
LEG_DELAY=${SEROVIX_LEG_DELAY:-25+5}
LOSS_PERCENT=1
PORT=2217
CLIENT=10.217.0.1
SERVER=10.217.0.2

skip() { echo "SKIPPED: $*" >&2; exit 77; }
say() { echo "slow_link: $*" >&2; }

for tool in ip vde_switch wirefilter nft; do
  command -v "$tool" >/dev/null || {
    echo "slow_link: $tool is missing; install the Debian packages iproute2 vde2 nftables" >&2
    exit 1
  }
done
[ "$(id -u)" = 0 ] || skip "network namespaces need root"

tag=srvx$$
wire=$tag-w client=$tag-c server=$tag-s
work=$(mktemp -d /tmp/serovix-slow-link.XXXXXX)
pids=()

cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  # What runs in the namespaces (the VDE hubs and filters among it) ends with them.
  for ns in "$client" "$server" "$wire"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null
  done
  sleep 0.2
  for ns in "$client" "$server" "$wire"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
    ip netns del "$ns" 2>/dev/null
  done
  if [ -n "${SEROVIX_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ip netns add "$wire" 2>/dev/null || skip "cannot make a network namespace (ip netns add failed)"
ip netns add "$client"
ip netns add "$server"
in_wire() { ip netns exec "$wire" "$@"; }

in_wire ip link set lo up
in_wire ip link add net type bridge
in_wire ip link set net up

# leg HOST NAME ADDRESS: the host's end of a veth pair, its other end bridged with tap A; the VDE hub
# on A and wirefilter between the hub and tap B, which is on the network's bridge.
leg() {
  local host=$1 name=$2 address=$3
  ip link add "$name" netns "$host" type veth peer name "$name-w" netns "$wire"
  ip -n "$host" link set lo up
  ip -n "$host" addr add "$address/24" dev "$name"
  ip -n "$host" link set "$name" up
  in_wire ip link add "br-$name" type bridge
  in_wire ip tuntap add dev "$name-a" mode tap
  in_wire ip tuntap add dev "$name-b" mode tap
  in_wire ip link set "$name-w" master "br-$name"
  in_wire ip link set "$name-a" master "br-$name"
  in_wire ip link set "$name-b" master net
  for dev in "$name-w" "$name-a" "$name-b" "br-$name"; do in_wire ip link set "$dev" up; done
  in_wire vde_switch --daemon --hub --tap "$name-a" --sock "$work/$name.vde" \
    </dev/null >"$work/$name-switch.log" 2>&1
  in_wire setsid -f sh -c "sleep infinity | wirefilter -v '$work/$name.vde:tap://$name-b' -d '$LEG_DELAY'" \
    </dev/null >"$work/$name-filter.log" 2>&1
}
leg "$client" c0 "$CLIENT"
leg "$server" s0 "$SERVER"

# Each end drops 1 % of what it receives from the link.
for pair in "$client:c0" "$server:s0"; do
  ns=${pair%%:*} dev=${pair##*:}
  ip netns exec "$ns" nft -f - <<NFT
table inet lossy {
  chain input {
    type filter hook input priority 0;
    iifname "$dev" numgen random mod 100 < $LOSS_PERCENT drop
  }
}
NFT
done

# An echo service at the server's end, for the round trip of the link itself.
ip netns exec "$server" "$socat" TCP-LISTEN:7,bind=$SERVER,fork,reuseaddr PIPE \
  </dev/null >"$work/echo.log" 2>&1 &
pids+=($!)
ip netns exec "$client" "$python3" "$here/round_trip.py" "$SERVER" 7 || {
  say "the link does not carry packets"
  cat "$work"/*.log >&2
  exit 1
}

# ser2net in the server's namespace serves one end of a socat pair; the test holds the other. With
# SEROVIX_SERVE_JAR naming the tool's jar, serovix serve takes ser2net's place.
"$socat" pty,raw,echo=0,link="$work/served" pty,raw,echo=0,link="$work/device" \
  </dev/null >"$work/socat.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/device" ] && [ -e "$work/served" ] && break; sleep 0.05; done
if [ -n "${SEROVIX_SERVE_JAR:-}" ]; then
  server_log=$work/serve.log
  ip netns exec "$server" "$java" -jar "$SEROVIX_SERVE_JAR" serve "$work/served" \
    --listen "$SERVER:$PORT" </dev/null >"$server_log" 2>&1 &
else
  server_log=$work/ser2net.log
  cat >"$work/ser2net.yaml" <<YAML
connection: &slow
  accepter: telnet(rfc2217),tcp,$SERVER,$PORT
  connector: serialdev,$work/served,115200n81,local
  options:
    # A client behind a cut link never says goodbye: the next one takes the port over.
    kickolduser: true
YAML
  ip netns exec "$server" "$ser2net" -n -d -c "$work/ser2net.yaml" </dev/null >"$server_log" 2>&1 &
fi
pids+=($!)
listening=0
# Up to 20 s, for a JVM to start; Java lists an IPv4 listener as [::ffff:10.217.0.2]:2217.
for _ in $(seq 400); do
  if ip netns exec "$server" ss -ltn | grep -Eq "$SERVER]?:$PORT"; then listening=1; break; fi
  sleep 0.05
done
((listening)) || { say "the server does not listen"; cat "$server_log" >&2; exit 1; }

# pyserial's client first: the Java test ends by cutting the link, after which ser2net holds the
# port for the connection it cannot know is gone.
say "pyserial's own client on the same link:"
status=0
ip netns exec "$client" "$python3" "$pyserial_client" "rfc2217://$SERVER:$PORT?ign_set_control" "$work/device" \
  || status=$?

ip netns exec "$client" "$java" -Djava.library.path="${SEROVIX_LIBRARY_PATH:-}" \
  -Dserovix.slowLink.url="rfc2217://$SERVER:$PORT" -Dserovix.slowLink.device="$work/device" \
  -Dserovix.slowLink.nft="$(command -v nft)" -Dserovix.slowLink.wire="$wire" \
  -jar "$junit" --class-path "$classpath" --select-class quelmar.io.SlowLinkTest \
  --fail-if-no-tests --disable-banner --disable-ansi-colors --details-theme=ascii \
  --details=verbose || status=$?

# The test ends by cutting the link under its clients, which never say goodbye: serovix serve
# must free the port by itself (TCP keepalive, or the retransmissions' end), not hold it.
if [ -n "${SEROVIX_SERVE_JAR:-}" ]; then
  freed=0
  for _ in $(seq 600); do
    if [ "$(grep -c ': connected$' "$server_log")" = "$(grep -c ': disconnected: ' "$server_log")" ]; then
      freed=1
      break
    fi
    sleep 0.1
  done
  if ((freed)); then
    say "serovix serve freed the port: $(grep ': disconnected: ' "$server_log" | tail -1)"
  else
    say "serovix serve still holds the port for a client behind the cut link"
    cat "$server_log" >&2
    status=1
  fi
fi
exit "$status"
