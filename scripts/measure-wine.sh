#!/usr/bin/env bash
# Measures what the real Korvalin.exe costs under Wine, in console mode (-nogui) inside a
# headless X server, each run in a new temporary working folder:
#   wine alone  the Wine server of the prefix with no Korvalin.exe running (the floor)
#   no pad      Korvalin.exe with no controller
#   xinput pad  with the project's stand-in XInput library (tests/wine/xinput_stub) installed
#               in the prefix and its slot 0 connected and at rest before the program starts
# After a settling time it samples, over N seconds: the CPU time of Korvalin.exe and of the
# prefix's wineserver (utime+stime from /proc/<pid>/stat, and the sum of every thread's run
# time from /proc/<pid>/task/*/schedstat), their context switches per second (voluntary and
# involuntary, summed over /proc/<pid>/task/*/status) and Korvalin.exe's VmRSS. With the pad
# it also launches the program K times and reports how long after each launch its log says
# "XInput device ... was connected." and "Selected controller: XInput 0" (median and worst).
#
#   scripts/measure-wine.sh [--build DIR] [--seconds N] [--settle S] [--starts K]
#     DIR  a win32 build folder with Korvalin.exe and the stand-in library
#          (default build/win32 of this checkout, whose two targets are built if needed)
#     N    seconds measured per row (default 10); S seconds waited first (default 3)
#     K    launches with the pad connected first, for the connect times (default 5)
# The prefix is the one of scripts/wine-env.sh (KORVALIN_WINEPREFIX). Exits non-zero only
# when it cannot measure.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
script="$repo/scripts/measure-wine.sh"

build="" seconds=10 settle=3 starts=5 inner=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --starts) starts=$2; shift 2 ;;
    --inner) inner=1; shift ;;
    *) echo "usage: $0 [--build DIR] [--seconds N] [--settle S] [--starts K]" >&2; exit 2 ;;
  esac
done

fail() { echo "measure-wine: $*" >&2; exit 1; }

if [ "$inner" -eq 0 ]; then
  if [ -z "$build" ]; then
    build="$repo/build/win32"
    if [ ! -f "$build/Korvalin.exe" ] || [ ! -f "$build/tests/wine/xinput_stub/xinput1_4.dll" ]; then
      (cd "$repo" && cmake --preset win32 >/dev/null &&
        cmake --build --preset win32 -j 6 --target Korvalin korvalin_xinput_stub) || fail "cannot build $build"
    fi
  fi
  build=$(cd "$build" && pwd) || fail "no build folder $build"
  [ -f "$build/Korvalin.exe" ] || fail "no Korvalin.exe in $build"
  [ -f "$build/tests/wine/xinput_stub/xinput1_4.dll" ] || fail "no stand-in XInput library in $build"
  # The holder of the stand-in pad's shared block: one small Windows program, built here.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  i686-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -static -DUNICODE -D_UNICODE \
    -I"$repo/tests/wine/xinput_stub" "$repo/bench/wine/StubPad.cpp" -o "$work/stub_pad.exe" ||
    fail "cannot build the stand-in pad holder"
  (source "$repo/scripts/wine-env.sh" && korvalin_make_prefix) || fail "cannot make the Wine prefix"
  MEASURE_WORK="$work" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash "$script" --inner --build "$build" --seconds "$seconds" --settle "$settle" --starts "$starts"
  exit $?
fi

# ---- Inside the X server ----------------------------------------------------------------
source "$repo/scripts/wine-env.sh"
set +e
work=$MEASURE_WORK
ticks=$(getconf CLK_TCK)
syswow="$WINEPREFIX/drive_c/windows/syswow64"
[ -d "$syswow" ] || syswow="$WINEPREFIX/drive_c/windows/system32"
override_key='HKCU\Software\Wine\AppDefaults\Korvalin.exe\DllOverrides'
korvalin_pid="" holder_pid="" holder_in=""

cleanup() {
  [ -n "$korvalin_pid" ] && kill "$korvalin_pid" 2>/dev/null
  if [ -n "$holder_pid" ]; then
    [ -n "$holder_in" ] && exec {holder_in}>&-  # its input ends: the holder exits
    sleep 0.5
    kill "$holder_pid" 2>/dev/null
  fi
  for name in xinput1_4.dll xinput1_3.dll; do
    [ -f "$syswow/$name.korvalin-measure" ] && mv -f "$syswow/$name.korvalin-measure" "$syswow/$name"
  done
  wine reg delete "$override_key" /f </dev/null >/dev/null 2>&1
  wineserver -k 2>/dev/null
}
trap cleanup EXIT

korvalin_boot_wine

# The Linux pid of this prefix's wine server: the wineserver whose environment names it.
server_pid=""
for p in /proc/[0-9]*; do
  case "$(cat "$p/comm" 2>/dev/null)" in wineserver*) ;; *) continue ;; esac
  if tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then server_pid=${p#/proc/}; fi
done
[ -n "$server_pid" ] || fail "no wineserver for $WINEPREFIX"

# One sample of a process: "<stat ticks> <schedstat ns> <switches> <threads>".
sample() {
  local pid=$1 stat rest ns=0 sw=0 n=0 t a b
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  rest=${stat##*) }
  read -r -a fields <<<"$rest"
  # After the command: state is field 3 of stat, so utime (14) and stime (15) are 11 and 12 here.
  local cpu=$((fields[11] + fields[12]))
  for t in /proc/"$pid"/task/*; do
    read -r a _ <"$t/schedstat" 2>/dev/null && ns=$((ns + a))
    b=$(awk '/^(non)?voluntary_ctxt_switches:/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null)
    sw=$((sw + ${b:-0}))
    n=$((n + 1))
  done
  echo "$cpu $ns $sw $n"
}

# Prints "<cpu % by stat> <cpu % by schedstat> <switches per s> <threads>" between two samples.
rates() {  # rates "<sample before>" "<sample after>" <wall seconds>
  awk -v a="$1" -v b="$2" -v wall="$3" -v hz="$ticks" 'BEGIN {
    split(a, x, " "); split(b, y, " ");
    printf "%.2f %.2f %.0f %d", (y[1] - x[1]) / hz / wall * 100, (y[2] - x[2]) / 1e9 / wall * 100,
      (y[3] - x[3]) / wall, y[4] }'
}

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# First time stamp of a log line matching a pattern, or nothing.
stamp_of() { grep -m1 -E "$2" "$1" | cut -d' ' -f1; }
ms_between() {
  if [ -z "$1" ] || [ -z "$2" ]; then echo "-"; else awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; fi
}

rows=()
row() { rows+=("$(printf '%-11s %10s %10s %9s %11s %11s %8s %10s %10s' "$@")"); }

# Wine alone: the server with nothing of ours running.
sleep "$settle"
s0=$(sample "$server_pid"); t0=$(now)
sleep "$seconds"
s1=$(sample "$server_pid"); t1=$(now)
read -r ws_stat ws_sched ws_sw _ <<<"$(rates "$s0" "$s1" "$(elapsed "$t0" "$t1")")"
row "wine alone" "-" "$ws_sched" "$ws_sched" "-" "$ws_sw" "-" "-" "-"

# Starts Korvalin.exe in a new working folder, its output time-stamped line by line into
# $log, and waits for its start-up line; sets korvalin_pid, log and launched.
launch() {
  local folder
  folder=$(mktemp -d -p "$work")
  log="$folder/korvalin.log"
  launched=$(now)
  (cd "$folder" && exec wine "$build/Korvalin.exe" -nogui) </dev/null \
    > >(while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$log") 2>&1 &
  korvalin_pid=$!
  wait_for_line "Tallyrig is now starting" 30 || fail "$1: Korvalin.exe did not start (log: $(tail -5 "$log"))"
  [ "$(cat "/proc/$korvalin_pid/comm" 2>/dev/null)" = "Korvalin.exe" ] || fail "$1: pid $korvalin_pid is not Korvalin.exe"
}

wait_for_line() {  # wait_for_line <pattern> <seconds>: false on time-out
  local tries=$(($2 * 100))
  until grep -qE "$1" "$log" 2>/dev/null; do
    sleep 0.01
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
  done
}

stop_korvalin() {
  kill "$korvalin_pid" 2>/dev/null
  wait "$korvalin_pid" 2>/dev/null
  korvalin_pid=""
}

# With the pad connected before the start: K launches, each ended once the pad is selected
# (or after 10 s). Sets connect_times and select_times ("median/max" ms after the launch).
start_times() {  # start_times <launches>
  local i c s first cs=() ss=()
  for ((i = 0; i < $1; i++)); do
    launch "start $i"
    wait_for_line "Selected controller: XInput 0" 10
    stop_korvalin
    first=$(head -n1 "$log" | cut -d' ' -f1)
    c=$(stamp_of "$log" "XInput device .* was connected\.")
    s=$(stamp_of "$log" "Selected controller: XInput 0")
    cs+=("$(ms_between "$launched" "$c")")
    ss+=("$(ms_between "$launched" "$s")")
    details+=("start $i: connected $(ms_between "$launched" "$c") ms, selected $(ms_between "$launched" "$s") ms after the launch ($(ms_between "$first" "$c") and $(ms_between "$first" "$s") ms after the first log line)")
  done
  connect_times=$(median_max "${cs[@]}")
  select_times=$(median_max "${ss[@]}")
}

median_max() {  # "median/max" of numbers ("-" counts as never)
  printf '%s\n' "$@" | sed 's/^-$/99999999/' | sort -n | awk '{ v[NR] = $1 } END {
    m = v[int((NR + 1) / 2)]; x = v[NR];
    printf "%s/%s", (m == 99999999 ? "never" : m), (x == 99999999 ? "never" : x) }'
}

measure() {  # measure <row name> [<connected> <selected>]
  local name=$1 k0 k1 w0 w1 t0 t1 wall
  launch "$name"
  if [ $# -gt 1 ]; then
    wait_for_line "Selected controller: XInput 0" 10 || echo "measure-wine: $name: the pad was not selected" >&2
  fi
  sleep "$settle"
  k0=$(sample "$korvalin_pid") || fail "$name: Korvalin.exe ended"
  w0=$(sample "$server_pid"); t0=$(now)
  sleep "$seconds"
  k1=$(sample "$korvalin_pid") || fail "$name: Korvalin.exe ended"
  w1=$(sample "$server_pid"); t1=$(now)
  wall=$(elapsed "$t0" "$t1")
  local rss
  rss=$(awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$korvalin_pid/status")
  read -r k_stat k_sched k_sw k_threads <<<"$(rates "$k0" "$k1" "$wall")"
  read -r w_stat w_sched w_sw _ <<<"$(rates "$w0" "$w1" "$wall")"
  stop_korvalin
  local total
  total=$(awk -v a="$k_sched" -v b="$w_sched" 'BEGIN { printf "%.2f", a + b }')
  row "$name" "$k_sched" "$w_sched" "$total" "$k_sw" "$w_sw" "$rss" "${2:--}" "${3:--}"
  details+=("$name: Korvalin.exe ${k_stat} % by stat, ${k_sched} % by schedstat, ${k_threads} threads; wineserver ${w_stat} % by stat")
}

details=()
measure "no pad"

# The stand-in pad: library in the prefix's 32-bit system folder, chosen over Wine's own for
# Korvalin.exe alone, its block held by a small program started first.
for lib in xinput1_4.dll xinput1_3.dll; do
  [ -f "$syswow/$lib" ] && [ ! -f "$syswow/$lib.korvalin-measure" ] && mv "$syswow/$lib" "$syswow/$lib.korvalin-measure"
  cp "$build/tests/wine/xinput_stub/xinput1_4.dll" "$syswow/$lib" || fail "cannot install the stand-in library"
done
for lib in xinput1_4 xinput1_3; do
  wine reg add "$override_key" /v "$lib" /t REG_SZ /d native /f </dev/null >/dev/null 2>&1 || fail "cannot set the DLL override"
done
holder_fifo="$work/holder.in"
mkfifo "$holder_fifo"
wine "$work/stub_pad.exe" $((settle + seconds + 120)) <"$holder_fifo" >"$work/holder.out" 2>&1 &
holder_pid=$!
exec {holder_in}>"$holder_fifo"
waited=0
until grep -q ready "$work/holder.out" 2>/dev/null; do
  sleep 0.05
  waited=$((waited + 1))
  [ "$waited" -lt 400 ] || fail "the stand-in pad holder did not start ($(cat "$work/holder.out"))"
done
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;xinput1_4,xinput1_3=n"
start_times "$starts"
measure "xinput pad" "$connect_times" "$select_times"

echo
printf '%-11s %10s %10s %9s %11s %11s %8s %10s %10s\n' "" "Korvalin" "wineserver" "together" "Korvalin" "wineserver" "VmRSS" "connected" "selected"
printf '%-11s %10s %10s %9s %11s %11s %8s %10s %10s\n' "scenario" "CPU %" "CPU %" "CPU %" "switches/s" "switches/s" "MB" "ms" "ms"
for r in "${rows[@]}"; do echo "$r"; done
echo
echo "$seconds s per row after $settle s; CPU % of one core from the threads' run time (schedstat);"
echo "connected / selected: ms from the launch to \"XInput device ... was connected.\" and to"
echo "\"Selected controller: XInput 0\", median/max of $starts starts with the pad connected first:"
for d in "${details[@]}"; do echo "  $d"; done
