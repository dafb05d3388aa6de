# Sourced by the packaging tests: start_pty_pair FOLDER makes FOLDER/port and FOLDER/peer, the two
# ends of a socat pseudo-terminal pair (SOCAT names the program), stopped when the shell exits.
socat_pid=""
stop_pty_pair() {
  if [ -n "$socat_pid" ]; then
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
  fi
}
trap stop_pty_pair EXIT

start_pty_pair() {
  local folder=$1
  "${SOCAT:-socat}" "pty,raw,echo=0,link=$folder/port" "pty,raw,echo=0,link=$folder/peer" \
    </dev/null >"$folder/socat.log" 2>&1 &
  socat_pid=$!
  for _ in $(seq 100); do
    [ -e "$folder/port" ] && [ -e "$folder/peer" ] && return 0
    kill -0 "$socat_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "socat made no pty pair:" >&2
  cat "$folder/socat.log" >&2
  exit 1
}
