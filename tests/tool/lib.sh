# What the tool's tests share: the launcher ($SEROVIX), socat pairs, a scratch folder, and
# cleaning up after themselves. Sourced by the tests; each runs on its own.
set -euo pipefail
serovix=${SEROVIX:?SEROVIX names the serovix launcher}
socat=${SOCAT:-socat}
work=$(mktemp -d)
background=()

clean_up() {
  for pid in "${background[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap clean_up EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# start_pair NAME: a socat null-modem pair whose ends are $work/NAME-a and $work/NAME-b.
start_pair() {
  "$socat" "pty,raw,echo=0,link=$work/$1-a" "pty,raw,echo=0,link=$work/$1-b" </dev/null \
    >"$work/$1-socat.log" 2>&1 &
  background+=($!)
  for _ in $(seq 100); do
    [ -e "$work/$1-a" ] && [ -e "$work/$1-b" ] && return 0
    sleep 0.1
  done
  fail "socat made no pair: $(cat "$work/$1-socat.log")"
}

# wait_for_open PID PORT: until process PID holds PORT (a link to a pty) open.
wait_for_open() {
  local device
  device=$(readlink -f "$2")
  for _ in $(seq 300); do
    for fd in /proc/"$1"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "$device" ] && return 0
    done
    kill -0 "$1" 2>/dev/null || fail "process $1 ended before it opened $2"
    sleep 0.1
  done
  fail "process $1 did not open $2"
}

# children_of PID: the process ids of PID's children (from /proc: no procps needed).
children_of() {
  cat /proc/"$1"/task/*/children 2>/dev/null | tr ' ' '\n' | grep -v '^$' || true
}
