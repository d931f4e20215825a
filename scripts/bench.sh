#!/usr/bin/env bash
# Builds the native preset and runs the benchmarks (Google Benchmark), counters as table
# columns; extra arguments go to the benchmark program (e.g. --benchmark_filter=Engine for the
# engine's latency and idle cost alone).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
cmake --preset native >/dev/null
cmake --build --preset native --target korvalin_bench
exec build/native/bench/korvalin_bench --benchmark_counters_tabular=true "$@"
