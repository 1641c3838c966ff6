#!/usr/bin/env bash
# Runs every benchmark once. Usage: bench/run.sh [--quick] [BUILD_DIR]
# The build directory must have been configured with -DQUILLORY_BENCH=ON
# (scripts/test.sh does this in build/). --quick runs each briefly and is
# what CI uses: it checks that the benchmarks run and prints the figures.
set -euo pipefail
quick=""
build=""
for arg in "$@"; do
  case "$arg" in
    --quick) quick="--quick" ;;
    *) build="$arg" ;;
  esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${build:-$root/build}"
gbench_args=()
if [[ -n "$quick" ]]; then gbench_args=(--benchmark_min_time=0.05); fi
echo "== ANSI interpreter (in process)"
"$build/bench/bench_ansi_interpreter" "${gbench_args[@]}"
echo "== renderer (in process)"
"$build/bench/bench_renderer" "${gbench_args[@]}"
echo "== the door binary"
"$build/bench/door_bench" $quick
echo "== the door binary with an attached sysop terminal"
"$build/bench/attach_bench" $quick
