#!/usr/bin/env bash
# Runs a JVM with its arguments after those in SEROVIX_JVM_OPTIONS (the long modes, a seed), and
# with SEROVIX_PRELOAD, if set, preloaded into it alone: a sanitizer's runtime must come first in
# the JVM, but not in this shell.
#   run_jvm.sh <java> [jvm options] -jar ...
set -euo pipefail
java=$1
shift
read -r -a extra <<< "${SEROVIX_JVM_OPTIONS:-}"
if [ -n "${SEROVIX_PRELOAD:-}" ]; then
  exec env LD_PRELOAD="$SEROVIX_PRELOAD" "$java" "${extra[@]}" "$@"
fi
exec "$java" "${extra[@]}" "$@"
