#!/usr/bin/env bash
# Runs one fuzz target for a bounded time over the corpus in the repository:
#   run_fuzzer.sh <target> <corpus> <folder for new inputs and crashes>
# SEROVIX_FUZZ_SECONDS (default 10) and SEROVIX_FUZZ_SEED (default: libFuzzer picks one and
# prints it) choose the run.
set -euo pipefail
target=$1 corpus=$2 found=$3
mkdir -p "$found"
seed_option=()
[ -n "${SEROVIX_FUZZ_SEED:-}" ] && seed_option=("-seed=$SEROVIX_FUZZ_SEED")
exec "$target" "${seed_option[@]}" -max_total_time="${SEROVIX_FUZZ_SECONDS:-10}" \
  -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$found/" \
  "$found" "$corpus"
