#!/usr/bin/env bash
# Two network ports of one JVM that share a local port: ser2net at 127.0.0.2:2217 and at
# 127.0.0.3:2217 in a network namespace of their own, whose local port range is narrowed to two
# ports, so that both connections take the same one; the test has nftables drop what 127.0.0.3
# sends. Run in a JVM with IPv6 sockets (their rows in /proc/net/tcp6) and in one that prefers
# IPv4 (/proc/net/tcp).
#
# shared_port.sh JAVA JUNIT_CONSOLE CLASS_PATH SER2NET SOCAT
# Exits 77 (skipped) where network namespaces cannot be made.
here=$(cd "$(dirname "$0")" && pwd)
java=$1 junit=$2 classpath=$3 ser2net=$4 socat=$5
. "$here/namespaces.sh"

need_tools ip nft
ns=srvx$$-h
host_namespace "$ns"
serve "$ns" 127.0.0.2 2217 healthy
serve "$ns" 127.0.0.3 2217 cut

status=0
# A range of its own for each run: the connections of the run before may still hold theirs.
for run in "40000 false" "40002 true"; do
  first=${run% *}
  ip netns exec "$ns" sysctl -q -w net.ipv4.ip_local_port_range="$first $((first + 1))"
  run_class "$ns" SharedLocalPortTest -Djava.net.preferIPv4Stack="${run#* }" \
    -Dserovix.sharedPort.work="$work" -Dserovix.sharedPort.nft="$(command -v nft)" || status=$?
done
exit "$status"
