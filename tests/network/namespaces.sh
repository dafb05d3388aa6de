# What the scripts of this level share, sourced after they have set $socat, $ser2net, $java,
# $junit and $classpath: network namespaces and processes torn down on exit, ser2net serving one
# end of a socat pty pair, and the JUnit class run inside a namespace.
# Exits 77 (skipped) where network namespaces cannot be made.
set -euo pipefail
name=$(basename "$0" .sh)
work=$(mktemp -d "/tmp/serovix-$name.XXXXXX")
pids=()
namespaces=()

skip() { echo "SKIPPED: $*" >&2; exit 77; }
say() { echo "$name: $*" >&2; }

# need_tools TOOL...: each on the PATH, or the run fails saying what to install.
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      say "$tool is missing; install the Debian packages iproute2 vde2 nftables"
      exit 1
    }
  done
  [ "$(id -u)" = 0 ] || skip "network namespaces need root"
}

cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  # What runs in the namespaces ends with them.
  for ns in "${namespaces[@]}"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null
  done
  sleep 0.2
  for ns in "${namespaces[@]}"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
    ip netns del "$ns" 2>/dev/null
  done
  if [ -n "${SEROVIX_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# make_namespace NAME: a network namespace of this run, its loopback up.
make_namespace() {
  ip netns add "$1" 2>/dev/null || skip "cannot make a network namespace (ip netns add failed)"
  namespaces+=("$1")
  ip -n "$1" link set lo up
}

# host_namespace NAME: a namespace whose loopback addresses (127.0.0.0/8) are the whole network.
# ser2net resolves its address only for a family the host has an address of beside loopback:
# a veth pair inside gives it one that leads nowhere.
host_namespace() {
  make_namespace "$1"
  ip -n "$1" link add v0 type veth peer name v1
  ip -n "$1" addr add 10.218.0.1/24 dev v0
  ip -n "$1" link set v0 up
  ip -n "$1" link set v1 up
}

# serve NS ADDRESS PORT TAG: ser2net in NS serving one end of a socat pair at ADDRESS:PORT over
# RFC 2217, or serovix serve where SEROVIX_SERVE_JAR names the tool's jar; the test holds the other
# end, $work/TAG-device. The server's log is $work/TAG-ser2net.log or $work/TAG-serve.log.
serve() {
  local ns=$1 address=$2 port=$3 tag=$4 log
  "$socat" pty,raw,echo=0,link="$work/$tag-served" pty,raw,echo=0,link="$work/$tag-device" \
    </dev/null >"$work/$tag-socat.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -e "$work/$tag-device" ] && [ -e "$work/$tag-served" ] && break
    sleep 0.05
  done
  if [ -n "${SEROVIX_SERVE_JAR:-}" ]; then
    log=$work/$tag-serve.log
    ip netns exec "$ns" "$java" -jar "$SEROVIX_SERVE_JAR" serve "$work/$tag-served" \
      --listen "$address:$port" </dev/null >"$log" 2>&1 &
  else
    log=$work/$tag-ser2net.log
    cat >"$work/$tag-ser2net.yaml" <<YAML
connection: &$tag
  accepter: telnet(rfc2217),tcp,$address,$port
  connector: serialdev,$work/$tag-served,115200n81,local
  options:
    # A client behind a cut link never says goodbye: the next one takes the port over.
    kickolduser: true
YAML
    ip netns exec "$ns" "$ser2net" -n -d -c "$work/$tag-ser2net.yaml" </dev/null >"$log" 2>&1 &
  fi
  pids+=($!)
  # Up to 20 s, for a JVM to start; Java lists an IPv4 listener as [::ffff:10.217.0.2]:2217.
  for _ in $(seq 400); do
    ip netns exec "$ns" ss -ltn | grep -Eq "$address]?:$port " && return 0
    sleep 0.05
  done
  say "the server does not listen at $address:$port"
  cat "$log" >&2
  exit 1
}

# run_class NS CLASS JAVA_OPTION...: the JUnit class in the JVM, inside NS.
run_class() {
  local ns=$1 class=$2
  shift 2
  ip netns exec "$ns" "$java" -Djava.library.path="${SEROVIX_LIBRARY_PATH:-}" "$@" \
    -jar "$junit" --class-path "$classpath" --select-class "quelmar.io.$class" \
    --fail-if-no-tests --disable-banner --disable-ansi-colors --details-theme=ascii \
    --details=verbose
}
