#!/usr/bin/env bash
# The network port over a slow, lossy link: the client and ser2net each in a network namespace of
# its own, joined through a third one where every packet passes a VDE hub and wirefilter, which
# delays it, and nftables drops 1 % of what each end receives. Only addresses in 10.217.0.0/24
# inside those namespaces are used; everything is torn down on exit.
#
# slow_link.sh JAVA JUNIT_CONSOLE CLASS_PATH SER2NET SOCAT PYTHON3 PYSERIAL_CLIENT
# Exits 77 (skipped) where network namespaces cannot be made.
here=$(cd "$(dirname "$0")" && pwd)
java=$1 junit=$2 classpath=$3 ser2net=$4 socat=$5 python3=$6 pyserial_client=$7
. "$here/namespaces.sh"

# Each way: 25 ms +- 5 on each end's leg, so 50 ms +- 10 from end to end; 1 % lost each way.
LEG_DELAY=${SEROVIX_LEG_DELAY:-25+5}
LOSS_PERCENT=1
PORT=2217
CLIENT=10.217.0.1
SERVER=10.217.0.2

need_tools ip vde_switch wirefilter nft
tag=srvx$$
wire=$tag-w client=$tag-c server=$tag-s
make_namespace "$wire"
make_namespace "$client"
make_namespace "$server"
in_wire() { ip netns exec "$wire" "$@"; }

in_wire ip link add net type bridge
in_wire ip link set net up

# leg HOST NAME ADDRESS: the host's end of a veth pair, its other end bridged with tap A; the VDE hub
# on A and wirefilter between the hub and tap B, which is on the network's bridge.
leg() {
  local host=$1 name=$2 address=$3
  ip link add "$name" netns "$host" type veth peer name "$name-w" netns "$wire"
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
serve "$server" "$SERVER" "$PORT" slow

# pyserial's client first: the Java test ends by cutting the link, after which ser2net holds the
# port for the connection it cannot know is gone.
say "pyserial's own client on the same link:"
status=0
ip netns exec "$client" "$python3" "$pyserial_client" "rfc2217://$SERVER:$PORT?ign_set_control" "$work/slow-device" \
  || status=$?

run_class "$client" SlowLinkTest \
  -Dserovix.slowLink.url="rfc2217://$SERVER:$PORT" -Dserovix.slowLink.device="$work/slow-device" \
  -Dserovix.slowLink.nft="$(command -v nft)" -Dserovix.slowLink.wire="$wire" || status=$?

# The test ends by cutting the link under its clients, which never say goodbye: serovix serve
# must free the port by itself (TCP keepalive, or the retransmissions' end), not hold it.
if [ -n "${SEROVIX_SERVE_JAR:-}" ]; then
  server_log=$work/slow-serve.log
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
