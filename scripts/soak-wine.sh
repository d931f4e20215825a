#!/usr/bin/env bash
# Leaves the real Korvalin.exe running under Wine in a headless X server and watches its memory:
# the desktop mode (window shown, or hidden to the tray with --hidden) with the project's
# stand-in XInput pad (tests/wine/xinput_stub) connected and at rest in slot 0, as in
# scripts/measure-wine.sh. After a warm-up it prints the program's anonymous resident memory
# (RssAnon), its threads and the rest of its resident memory every S seconds for M minutes, and the growth per second
# between the first and the last sample.
#
#   scripts/soak-wine.sh [--build DIR] [--minutes M] [--interval S] [--warmup W] [--hidden]
#     DIR  a win32 build folder (default build/win32 of this checkout, built if needed)
#     M    minutes watched after the warm-up (default 10); S seconds between samples (default 60);
#     W    seconds of warm-up (default 60)
# Exits non-zero only when it cannot measure.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
script="$repo/scripts/soak-wine.sh"

build="" minutes=10 interval=60 warmup=60 hidden=0 inner=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --interval) interval=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --hidden) hidden=1; shift ;;
    --inner) inner=1; shift ;;
    *) echo "usage: $0 [--build DIR] [--minutes M] [--interval S] [--warmup W] [--hidden]" >&2; exit 2 ;;
  esac
done
fail() { echo "soak-wine: $*" >&2; exit 1; }

source "$repo/scripts/wine-measure-lib.sh"

if [ "$inner" -eq 0 ]; then
  measure_build_folder Korvalin.exe:Korvalin tests/wine/xinput_stub/xinput1_4.dll:korvalin_xinput_stub
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  build_pad_holder "$work/stub_pad.exe"
  args=(--inner --build "$build" --minutes "$minutes" --interval "$interval" --warmup "$warmup")
  [ "$hidden" -eq 1 ] && args+=(--hidden)
  run_in_x_server bash "$script" "${args[@]}"
  exit $?
fi

# ---- Inside the X server ----------------------------------------------------------------
source "$repo/scripts/wine-env.sh"
set +e
work=$MEASURE_WORK
trap measure_cleanup EXIT
korvalin_boot_wine
install_standin_pad korvalin-soak "$work/stub_pad.exe" $((warmup + minutes * 60 + 120))

folder=$(mktemp -d -p "$work")
if [ "$hidden" -eq 1 ]; then
  printf '{"RunInBackground":true,"HideAtStartup":true}' >"$folder/settings.json"
fi
launch_in "$folder" "$build/Korvalin.exe"
wait_for_program Korvalin.exe || fail "Korvalin.exe did not start"

rss() { awk '/^RssAnon:/ {print $2}' "/proc/$program_pid/status" 2>/dev/null; }
# The rest of the resident memory: file-backed pages (code, fonts) and shared memory.
others() { awk '/^(VmRSS|RssFile|RssShmem):/ {printf "%s %s kB ", $1, $2}' "/proc/$program_pid/status" 2>/dev/null; }
threads() { ls "/proc/$program_pid/task" 2>/dev/null | wc -l; }
sleep "$warmup"
grep -q "Selected controller: XInput 0" "$folder/output.log" || echo "soak-wine: the pad was not selected" >&2
first=$(rss) t0=$EPOCHREALTIME
mode=$([ "$hidden" -eq 1 ] && echo hidden || echo shown)
echo "soak-wine $mode: second 0 RssAnon ${first} kB threads $(threads); $(others)"
samples=$((minutes * 60 / interval))
for ((i = 1; i <= samples; i++)); do
  sleep "$interval"
  [ -d "/proc/$program_pid" ] || fail "Korvalin.exe ended during the soak"
  now=$(rss)
  echo "soak-wine $mode: second $((i * interval)) RssAnon ${now} kB ($((now - first)) kB since warm-up) threads $(threads); $(others)"
done
t1=$EPOCHREALTIME
awk -v a="$first" -v b="$now" -v t0="$t0" -v t1="$t1" \
  'BEGIN { printf "soak-wine %s: growth %.2f kB/s over %.0f s\n", "'"$mode"'", (b - a) / (t1 - t0), t1 - t0 }'
