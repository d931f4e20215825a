#!/usr/bin/env bash
# The HID read path under Wine: runs bench/wine/HidReadBench.cpp (a named pipe standing in
# for a pad's HID handle, read through the HID layer's blocking read) and prints its reads
# per second and CPU microseconds per read (the reading thread; the whole program, its
# feeder thread included), then the prefix's wine server's CPU microseconds per read.
#
#   scripts/bench-wine-hid.sh [--build DIR] [--reports N] [--runs R]
#     DIR  a win32 build folder (default build/win32 of this checkout; the target is built)
#     N    reports per run (default 20000); R runs (default 3), each row printed
# The prefix is the one of scripts/wine-env.sh (KORVALIN_WINEPREFIX).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="" reports=20000 runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --reports) reports=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--reports N] [--runs R]" >&2; exit 2 ;;
  esac
done
if [ -z "$build" ]; then
  build="$repo/build/win32"
  [ -d "$build" ] || cmake --preset win32 -S "$repo" >/dev/null
  cmake --build "$build" --target korvalin_hid_read_bench -j 4 >/dev/null
fi
exe="$build/tests/win32/korvalin_hid_read_bench.exe"
[ -f "$exe" ] || { echo "bench-wine-hid: no $exe" >&2; exit 1; }

source "$repo/scripts/wine-env.sh"
korvalin_make_prefix
korvalin_boot_wine
trap 'wineserver -k 2>/dev/null || true' EXIT

server_pid=""
for p in /proc/[0-9]*; do
  case "$(cat "$p/comm" 2>/dev/null)" in wineserver*) ;; *) continue ;; esac
  if tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then server_pid=${p#/proc/}; fi
done
[ -n "$server_pid" ] || { echo "bench-wine-hid: no wineserver for $WINEPREFIX" >&2; exit 1; }
ticks() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }
hz=$(getconf CLK_TCK)

printf '%-5s %12s %18s %19s %20s\n' run reads_per_s reader_cpu_us/read process_cpu_us/read wineserver_cpu_us/read
for run in $(seq 1 "$runs"); do
  before=$(ticks)
  out=$(wine "$exe" "$reports" </dev/null 2>&1)
  after=$(ticks)
  value() { printf '%s\n' "$out" | awk -v k="$1" '$1 == k {print $2}' | tr -d '\r'; }
  server=$(awk -v d=$((after - before)) -v hz="$hz" -v n="$reports" 'BEGIN {printf "%.1f", d / hz * 1e6 / n}')
  printf '%-5s %12s %18s %19s %20s\n' "$run" "$(value reads_per_s)" "$(value reader_cpu_us_per_read)" \
    "$(value process_cpu_us_per_read)" "$server"
done
