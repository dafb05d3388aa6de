#!/usr/bin/env bash
# Runs the Windows test program under Wine on COM7, mapped onto one end of a socat pty pair, with
# COM8 on the other end as its peer:
#   run_under_wine.sh <wine prefix> <program.exe>
# Makes the prefix on first use. Fails when the program fails; stops socat and the prefix's
# wineserver and removes the mapping on every path.
set -euo pipefail

prefix=$(realpath -m "$1")  # Wine takes only an absolute prefix
program=$2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Bounds for each step, within ctest's timeout so that the cleanup below still runs.
prefix_seconds=400
program_seconds=300

pair=$(mktemp -d "${TMPDIR:-/tmp}/serovix-wine.XXXXXX")
socat_pid=""
step_pid=""

# Runs one step within its time bound, in the background: bash holds a signal back until a
# foreground command ends, but lets it interrupt a wait.
bounded() {
  local seconds=$1
  shift
  timeout "$seconds" "$@" &
  step_pid=$!
  wait "$step_pid"
}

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
  rm -f "$prefix/dosdevices/com7" "$prefix/dosdevices/com8"
  rm -rf "$pair"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# wineboot also completes a prefix whose first boot was cut short.
ready=$prefix/.serovix-ready
if [ ! -e "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  started=$SECONDS
  bounded "$prefix_seconds" wineboot -i
  bounded "$prefix_seconds" wineserver -w
  touch "$ready"
  echo "made the Wine prefix in $((SECONDS - started)) s"
fi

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

ln -sfn "$pair/port" "$prefix/dosdevices/com7"
ln -sfn "$pair/peer" "$prefix/dosdevices/com8"

started=$SECONDS
status=0
bounded "$program_seconds" wine "$program" '\\.\COM7' '\\.\COM8' || status=$?
echo "the program ran under Wine for $((SECONDS - started)) s"
exit "$status"
