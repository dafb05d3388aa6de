#!/usr/bin/env bash
# A slow device behind ser2net: a pty whose far end the test reads at 960 bytes a second (9600
# baud, 8N1), served on loopback in a network namespace whose TCP buffers are 16 KiB, so that
# what is written waits mostly in the client. The test cuts the link last, with nftables.
#
# slow_device.sh JAVA JUNIT_CONSOLE CLASS_PATH SER2NET SOCAT SEROVIX
# SEROVIX_SLOW_DEVICE_BYTES sets how many bytes each check sends (88 KiB).
# Exits 77 (skipped) where network namespaces cannot be made.
here=$(cd "$(dirname "$0")" && pwd)
java=$1 junit=$2 classpath=$3 ser2net=$4 socat=$5 serovix=$6
. "$here/namespaces.sh"

need_tools ip nft
ns=srvx$$-d
host_namespace "$ns"
ip netns exec "$ns" sysctl -q -w net.ipv4.tcp_rmem="4096 16384 16384" \
  net.ipv4.tcp_wmem="4096 16384 16384"
serve "$ns" 127.0.0.2 2217 slow
run_class "$ns" SlowDeviceTest -Dserovix.slowDevice.url=rfc2217://127.0.0.2:2217 \
  -Dserovix.slowDevice.device="$work/slow-device" -Dserovix.slowDevice.tool="$serovix" \
  -Dserovix.slowDevice.work="$work" -Dserovix.slowDevice.nft="$(command -v nft)" -Dserovix.slowDevice.bytes="${SEROVIX_SLOW_DEVICE_BYTES:-90112}"
