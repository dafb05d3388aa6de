#!/usr/bin/env bash
# Runs the Windows test program under Wine on COM7, mapped onto one end of a socat pty pair, with
# COM8 on the other end as its peer:
#   run_under_wine.sh <wine prefix> <program.exe> [<name>]
# <name> is the port's name in Wine instead of COM7. One that is not COMn (a virtual port
# driver's CNCA0) is also added to the serial-comm map, as such a driver adds its ports, and a
# file of that name waits in the program's working folder, which a name opened without \\.\ would
# find instead of the port. Makes the prefix on first use. Fails when the program fails; stops
# socat and the prefix's wineserver and removes the mapping on every path.
set -euo pipefail

. "$(dirname "$0")/wine_prefix.sh" "$1"
program=$(realpath "$2")
name=${3:-COM7}
device=${name,,}  # Wine's dosdevices are named in lower case
program_seconds=300

pair=$(mktemp -d "${TMPDIR:-/tmp}/serovix-wine.XXXXXX")
socat_pid=""

cleanup() {
  if [ -n "$step_pid" ]; then
    kill "$step_pid" 2>/dev/null || true
    wait "$step_pid" 2>/dev/null || true
  fi
  # The wineserver before socat, so that no Wine process still holds a pty when socat goes.
  wineserver -k 2>/dev/null || true
  if [ -n "$socat_pid" ]; then
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
  fi
  rm -f "$prefix/dosdevices/$device" "$prefix/dosdevices/com8"
  rm -rf "$pair"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

make_wine_prefix

socat pty,raw,echo=0,link="$pair/port" pty,raw,echo=0,link="$pair/peer" &
socat_pid=$!
for _ in $(seq 100); do
  [ -e "$pair/port" ] && [ -e "$pair/peer" ] && break
  sleep 0.1
done
if [ ! -e "$pair/port" ] || [ ! -e "$pair/peer" ]; then
  echo "socat made no pty pair" >&2
  exit 1
fi

ln -sfn "$pair/port" "$prefix/dosdevices/$device"
ln -sfn "$pair/peer" "$prefix/dosdevices/com8"

if ! [[ $device =~ ^com[0-9]+$ ]]; then
  # The map is volatile, and Wine's mount manager writes it afresh when it starts: a wineserver
  # that stays keeps the manager running, and the value is added until it reads back.
  wineserver -p >/dev/null 2>&1 </dev/null || true
  map='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
  for _ in $(seq 20); do
    bounded 60 wine reg add "$map" /v '\Device\SerovixVirtual0' /t REG_SZ /d "$name" /f >/dev/null
    bounded 60 wine reg query "$map" | tr -d '\r' >"$pair/map"
    grep -Eq "REG_SZ +$name\$" "$pair/map" && break
    sleep 0.5
  done
  grep -Eq "REG_SZ +$name\$" "$pair/map" || { echo "$name is not in the serial-comm map: $(cat "$pair/map")" >&2; exit 1; }
  echo "the serial-comm map:"
  cat "$pair/map"
  mkdir "$pair/working-folder"
  echo "a file, not the port" >"$pair/working-folder/$name"
  cd "$pair/working-folder"
fi

started=$SECONDS
status=0
bounded "$program_seconds" wine "$program" "\\\\.\\$name" '\\.\COM8' || status=$?
echo "the program ran under Wine for $((SECONDS - started)) s"
exit "$status"
