# What the tests under Wine share, sourced with the prefix's folder as $1: WINEPREFIX and a quiet
# Wine, steps bounded in time, and the prefix made on first use (make_wine_prefix).
prefix=$(realpath -m "$1")  # Wine takes only an absolute prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Bounds for each step, within ctest's timeout so that a test's cleanup still runs.
prefix_seconds=400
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

# wineboot also completes a prefix whose first boot was cut short.
make_wine_prefix() {
  local ready=$prefix/.serovix-ready started=$SECONDS
  [ -e "$ready" ] && return 0
  mkdir -p "$(dirname "$prefix")"
  bounded "$prefix_seconds" wineboot -i
  bounded "$prefix_seconds" wineserver -w
  touch "$ready"
  echo "made the Wine prefix in $((SECONDS - started)) s"
}
