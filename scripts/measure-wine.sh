#!/usr/bin/env bash
# Measures what the real Korvalin.exe costs under Wine, each figure side by side with a bare
# program measured in the same run (bench/wine/BareProgram.cpp: Korvalin.exe's imports, nothing
# of its own), inside a headless X server, each start in a new temporary working folder:
#   wine alone       the prefix's wine server with no program of ours running: its idle floor,
#                    measured before and after the rows (their mean is the floor)
#   bare idle        the bare program without a window
#   console          Korvalin.exe -nogui, no pad
#   desktop hidden   Korvalin.exe in the tray ("Run in background" and "Hide at start-up" on), no pad
#   bare window      the bare program showing its window
#   desktop shown    Korvalin.exe with its main window shown, no pad
#   xinput pad       Korvalin.exe -nogui with the project's stand-in XInput library
#                    (tests/wine/xinput_stub) in the prefix and its slot 0 connected and at rest
#                    before the start, no game
# After a settling time each row samples, over N seconds: the run time of every thread of the
# program (/proc/<pid>/task/*/schedstat) and of the prefix's wineserver. A row's CPU is the
# program's plus what it adds to the server: the server's CPU during the row minus its idle
# floor. Its memory is the program's anonymous resident memory (RssAnon) at the end of the row.
# "above bare" is the row's figure minus the bare program's (bare idle for the windowless rows,
# bare window for the shown one).
#
# Desktop start: K launches each of the bare window and Korvalin.exe, alternating; an X client
# (bench/wine/WindowShown.c) reports when the window titled "Korvalin" is mapped and when it
# first shows drawn content; the figure is Korvalin's median time from the launch to its drawn
# window minus the bare window's. With the pad, K launches also report how long after the
# launch the log says "XInput device ... was connected." and "Selected controller: XInput 0".
#
#   scripts/measure-wine.sh [--build DIR] [--seconds N] [--settle S] [--starts K]
#     DIR  a win32 build folder with Korvalin.exe and the stand-in library
#          (default build/win32 of this checkout, whose two targets are built if needed)
#     N    seconds measured per row (default 10); S seconds waited first (default 3)
#     K    launches per program for the start and connect times (default 7)
# The prefix is the one of scripts/wine-env.sh (KORVALIN_WINEPREFIX). Exits non-zero only
# when it cannot measure.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
script="$repo/scripts/measure-wine.sh"

build="" seconds=10 settle=3 starts=7 inner=0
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

# The DLLs a Windows program imports, lower case, sorted.
imports_of() { i686-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ {print tolower($3)}' | sort -u; }

source "$repo/scripts/wine-measure-lib.sh"

if [ "$inner" -eq 0 ]; then
  measure_build_folder Korvalin.exe:Korvalin tests/wine/xinput_stub/xinput1_4.dll:korvalin_xinput_stub
  [ -f "$build/Korvalin.exe" ] || fail "no Korvalin.exe in $build"
  [ -f "$build/tests/wine/xinput_stub/xinput1_4.dll" ] || fail "no stand-in XInput library in $build"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The measurement's own programs: the stand-in pad's holder and the bare program (Windows),
  # and the X client that sees windows appear (Linux).
  mingw=(i686-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -static -DUNICODE -D_UNICODE)
  build_pad_holder "$work/stub_pad.exe"
  "${mingw[@]}" -mwindows -municode "$repo/bench/wine/BareProgram.cpp" -o "$work/bare.exe" \
    -lbcrypt -lgdiplus -lole32 -lshell32 -lwinhttp -lwinmm -lgdi32 || fail "cannot build the bare program"
  build_window_watcher "$work/window_shown"
  if [ "$(imports_of "$build/Korvalin.exe")" != "$(imports_of "$work/bare.exe")" ]; then
    fail "the bare program's imports differ from Korvalin.exe's: $(diff <(imports_of "$build/Korvalin.exe") \
<(imports_of "$work/bare.exe") | tr '\n' ' '); add one function of each to bench/wine/BareProgram.cpp"
  fi
  run_in_x_server bash "$script" --inner --build "$build" --seconds "$seconds" --settle "$settle" --starts "$starts"
  exit $?
fi

# ---- Inside the X server ----------------------------------------------------------------
source "$repo/scripts/wine-env.sh"
set +e
work=$MEASURE_WORK
trap measure_cleanup EXIT

korvalin_boot_wine

# The Linux pid of this prefix's wine server: the wineserver whose environment names it.
server_pid=""
for p in /proc/[0-9]*; do
  case "$(cat "$p/comm" 2>/dev/null)" in wineserver*) ;; *) continue ;; esac
  if tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then server_pid=${p#/proc/}; fi
done
[ -n "$server_pid" ] || fail "no wineserver for $WINEPREFIX"

now() { echo "$EPOCHREALTIME"; }
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }  # calc '<expression>'

# Run time of every thread of a process in ns, its thread count and its threads' context
# switches (voluntary and not): "<ns> <threads> <switches>".
sample() {
  local pid=$1 ns=0 n=0 sw=0 t a b
  [ -d "/proc/$pid" ] || return 1
  for t in /proc/"$pid"/task/*; do
    read -r a _ <"$t/schedstat" 2>/dev/null && ns=$((ns + a))
    b=$(awk '/^(non)?voluntary_ctxt_switches:/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null)
    sw=$((sw + ${b:-0}))
    n=$((n + 1))
  done
  echo "$ns $n $sw"
}
# Each thread's context switches and run time: "<tid> <switches> <ns>" a line.
thread_sample() {
  local t a b
  for t in /proc/"$1"/task/*; do
    read -r a _ <"$t/schedstat" 2>/dev/null || continue
    b=$(awk '/^(non)?voluntary_ctxt_switches:/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null)
    echo "${t##*/} ${b:-0} $a"
  done
}
per_second() { awk -v a="$1" -v b="$2" -v t0="$3" -v t1="$4" 'BEGIN { printf "%.0f", (b - a) / (t1 - t0) }'; }
# CPU % of one core between two samples over the wall time between two stamps.
percent() { awk -v a="$1" -v b="$2" -v t0="$3" -v t1="$4" 'BEGIN { printf "%.2f", (b - a) / 1e9 / (t1 - t0) * 100 }'; }
rss_anon() { awk '/^RssAnon:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status" 2>/dev/null; }

# The server alone over N seconds: its CPU %.
server_floor() {
  local s0 s1 t0 t1
  sleep "$settle"
  read -r s0 _ <<<"$(sample "$server_pid")"; t0=$(now)
  sleep "$seconds"
  read -r s1 _ <<<"$(sample "$server_pid")"; t1=$(now)
  percent "$s0" "$s1" "$t0" "$t1"
}

# Starts a program of the prefix in a new working folder (the folder's settings.json given as
# $settings_json, if set); sets program_pid, folder, log and launched. launch <name> <exe> [args...]
launch() {
  shift
  folder=$(mktemp -d -p "$work")
  [ -n "${settings_json:-}" ] && printf '%s' "$settings_json" >"$folder/settings.json"
  launch_in "$folder" "$@"
}
wait_for_line() {  # wait_for_line <pattern> <seconds>: false on time-out
  local tries=$(($2 * 100))
  until grep -qE "$1" "$log" 2>/dev/null; do
    sleep 0.01
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
  done
}
stop_program() {
  kill "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
  program_pid=""
}

# Korvalin.exe started and up: its start-up line seen.
launch_korvalin() {  # launch_korvalin <row> [args...]
  local row=$1
  shift
  launch "$row" "$build/Korvalin.exe" "$@"
  wait_for_line "Tallyrig is now starting" 30 || fail "$row: Korvalin.exe did not start (log: $(tail -5 "$log"))"
  wait_for_program Korvalin.exe || fail "$row: pid $program_pid is not Korvalin.exe"
}
launch_bare() {  # launch_bare <row> [args...]
  launch "$1" "$work/bare.exe" "${@:2}"
  wait_for_program bare.exe || fail "$1: the bare program did not start"
}

# Samples the running program over N seconds after the settling time; sets cpu_<key>,
# server_<key>, threads_<key>, anon_<key>, switches_<key>, server_switches_<key>.
declare -A cpu server threads anon switches server_switches
measure_running() {  # measure_running <key>
  local key=$1 p0 p1 s0 s1 t0 t1 n w0 w1 v0 v1
  sleep "$settle"
  read -r p0 _ w0 <<<"$(sample "$program_pid")" || fail "$key: the program ended"
  read -r s0 _ v0 <<<"$(sample "$server_pid")"; t0=$(now)
  local threads0 threads1
  threads0=$(thread_sample "$program_pid")
  sleep "$seconds"
  threads1=$(thread_sample "$program_pid")
  read -r p1 n w1 <<<"$(sample "$program_pid")" || fail "$key: the program ended"
  read -r s1 _ v1 <<<"$(sample "$server_pid")"; t1=$(now)
  switches[$key]=$(per_second "$w0" "$w1" "$t0" "$t1")
  server_switches[$key]=$(per_second "$v0" "$v1" "$t0" "$t1")
  cpu[$key]=$(percent "$p0" "$p1" "$t0" "$t1")
  server[$key]=$(percent "$s0" "$s1" "$t0" "$t1")
  threads[$key]=$n
  anon[$key]=$(rss_anon "$program_pid")
  # The threads that woke during the row, busiest first: switches a second and CPU %.
  details+=("$key threads (switches/s, CPU %): $(join -j1 <(sort <<<"$threads0") <(sort <<<"$threads1") |
    awk -v t="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" '{ w = ($4 - $2) / t; c = ($5 - $3) / 1e9 / t * 100;
      if (w >= 0.5) printf "%.0f/%.2f\n", w, c }' | sort -t/ -k1 -rn | tr '\n' ' ')")
  stop_program
}

median_max() {  # "median/max" of numbers ("-" counts as never)
  printf '%s\n' "$@" | sed 's/^-$/99999999/' | sort -n | awk '{ v[NR] = $1 } END {
    m = v[int((NR + 1) / 2)]; x = v[NR];
    printf "%s/%s", (m == 99999999 ? "never" : m), (x == 99999999 ? "never" : x) }'
}
ms_between() {
  if [ -z "$1" ] || [ -z "$2" ]; then echo "-"; else awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; fi
}
stamp_of() { grep -m1 -E "$2" "$1" | cut -d' ' -f1; }

details=()
floor_before=$(server_floor)

launch_bare "bare idle" idle
measure_running bare_idle
# What the system itself charges for what the program must do: a 500 ms process listing, and
# as many threads as the console mode has.
launch_bare "bare watcher" watch
measure_running bare_watch
launch_bare "bare 10 threads" threads 9 0
measure_running bare_threads
launch_korvalin "console" -nogui
measure_running console
hidden_settings=$'{\r\n  "RunInBackground": true,\r\n  "HideAtStartup": true\r\n}'
settings_json=$hidden_settings launch_korvalin "desktop hidden"
measure_running hidden
launch_bare "bare window" window Korvalin
measure_running bare_window
launch_korvalin "desktop shown"
measure_running shown

# Desktop start: launch -> the window mapped and drawn, as the X server sees it.
declare -a start_bare=() start_korvalin=() mapped_bare=() mapped_korvalin=()
start_once() {  # start_once bare|korvalin
  local shown="$work/shown.txt" mapped drawn
  : >"$shown"
  "$work/window_shown" Korvalin 30 >"$shown" &
  watcher_pid=$!
  until grep -q ready "$shown" 2>/dev/null; do sleep 0.01; done
  if [ "$1" = bare ]; then launch "start" "$work/bare.exe" window Korvalin; else launch "start" "$build/Korvalin.exe"; fi
  wait "$watcher_pid"
  watcher_pid=""
  mapped=$(ms_between "$launched" "$(awk '$1 == "mapped" {print $2}' "$shown")")
  drawn=$(ms_between "$launched" "$(awk '$1 == "drawn" {print $2}' "$shown")")
  sleep 1  # the rest of the start, so the next launch does not overlap it
  stop_program
  if [ "$1" = bare ]; then start_bare+=("$drawn"); mapped_bare+=("$mapped"); else start_korvalin+=("$drawn"); mapped_korvalin+=("$mapped"); fi
  details+=("start $1: mapped $mapped ms, drawn $drawn ms after the launch")
}
for ((i = 0; i < starts; i++)); do start_once bare; start_once korvalin; done

install_standin_pad korvalin-measure "$work/stub_pad.exe" $((settle + seconds + 300))
cs=() ss=()
for ((i = 0; i < starts; i++)); do
  launch_korvalin "pad start $i" -nogui
  wait_for_line "Selected controller: XInput 0" 10
  stop_program
  c=$(ms_between "$launched" "$(stamp_of "$log" "XInput device .* was connected\.")")
  s=$(ms_between "$launched" "$(stamp_of "$log" "Selected controller: XInput 0")")
  cs+=("$c")
  ss+=("$s")
  details+=("pad start $i: connected $c ms, selected $s ms after the launch")
done
launch_korvalin "xinput pad" -nogui
wait_for_line "Selected controller: XInput 0" 10 || echo "measure-wine: xinput pad: the pad was not selected" >&2
measure_running pad
launch_bare "bare poller" poll
measure_running bare_poll

floor_after=$(server_floor)
floor=$(calc "($floor_before + $floor_after) / 2")

# ---- The tables ---------------------------------------------------------------------------
total() { calc "${cpu[$1]} + ${server[$1]} - $floor"; }
echo
printf '%-15s %8s %8s %8s %8s %11s %8s %8s %8s %8s %11s\n' "" "program" "server" "server" "CPU %" "CPU %" "program" "server" "threads" "RssAnon" "RssAnon MB"
printf '%-15s %8s %8s %8s %8s %11s %8s %8s %8s %8s %11s\n' "row" "CPU %" "CPU %" "added" "total" "above bare" "sw/s" "sw/s" "" "MB" "above bare"
row() {  # row <name> <key> <bare key>
  local t b
  t=$(total "$2")
  if [ -n "$3" ]; then b=$(total "$3"); above=$(calc "$t - $b"); mem=$(calc "${anon[$2]} - ${anon[$3]}"); else above="-" mem="-"; fi
  printf '%-15s %8s %8s %8s %8s %11s %8s %8s %8s %8s %11s\n' "$1" "${cpu[$2]}" "${server[$2]}" "$(calc "${server[$2]} - $floor")" \
    "$t" "$above" "${switches[$2]}" "${server_switches[$2]}" "${threads[$2]}" "${anon[$2]}" "$mem"
}
printf '%-15s %8s %8s\n' "wine alone" "-" "$floor"
row "bare idle" bare_idle ""
row "bare watcher" bare_watch bare_idle
row "bare 10 thr." bare_threads bare_idle
row "console" console bare_idle
row "desktop hidden" hidden bare_idle
row "xinput pad" pad bare_idle
row "bare poller" bare_poll bare_idle
row "bare window" bare_window ""
row "desktop shown" shown bare_window

start_b=$(median_max "${start_bare[@]}")
start_k=$(median_max "${start_korvalin[@]}")
start_above=$(calc "${start_k%/*} - ${start_b%/*}")
echo
printf '%-15s %14s %14s\n' "desktop start" "mapped ms" "drawn ms"
printf '%-15s %14s %14s\n' "bare window" "$(median_max "${mapped_bare[@]}")" "$start_b"
printf '%-15s %14s %14s\n' "Korvalin" "$(median_max "${mapped_korvalin[@]}")" "$start_k"
printf '%-15s %14s %14s\n' "above bare" "" "$start_above"

echo
echo "figure                                                  measured         goal"
printf '%-55s %-16s %s\n' "console mode, no pad: CPU % of a core above bare" "$(calc "$(total console) - $(total bare_idle)")" "under 0.10"
printf '%-55s %-16s %s\n' "desktop mode hidden in the tray, no pad: CPU %" "$(calc "$(total hidden) - $(total bare_idle)")" "under 0.10"
printf '%-55s %-16s %s\n' "an XInput pad connected and at rest, no game: CPU %" "$(calc "$(total pad) - $(total bare_idle)")" "under 0.50"
printf '%-55s %-16s %s\n' "desktop start: launch -> window drawn, minus bare, ms" "$start_above" "under 60"
printf '%-55s %-16s %s\n' "memory above bare (RssAnon), console, MB" "$(calc "${anon[console]} - ${anon[bare_idle]}")" "under 8"
printf '%-55s %-16s %s\n' "memory above bare (RssAnon), desktop hidden, MB" "$(calc "${anon[hidden]} - ${anon[bare_idle]}")" "under 12"
printf '%-55s %-16s %s\n' "memory above bare (RssAnon), desktop shown, MB" "$(calc "${anon[shown]} - ${anon[bare_window]}")" "under 12"
echo
echo "the system's own share, measured by the bare program in the same run:"
printf '%-55s %-16s\n' "a process listing every 500 ms: CPU % above bare" "$(calc "$(total bare_watch) - $(total bare_idle)")"
printf '%-55s %-16s\n' "the watcher and a 25 ms XInput poll: CPU % above bare" "$(calc "$(total bare_poll) - $(total bare_idle)")"
printf '%-55s %-16s\n' "9 more idle threads: RssAnon MB above bare" "$(calc "${anon[bare_threads]} - ${anon[bare_idle]}")"
echo "what is left above it:"
printf '%-55s %-16s\n' "console mode, no pad: CPU % above the bare watcher" "$(calc "$(total console) - $(total bare_watch)")"
printf '%-55s %-16s\n' "desktop hidden, no pad: CPU % above the bare watcher" "$(calc "$(total hidden) - $(total bare_watch)")"
printf '%-55s %-16s\n' "XInput pad at rest: CPU % above the bare poller" "$(calc "$(total pad) - $(total bare_poll)")"
printf '%-55s %-16s\n' "console: MB above bare with 10 threads" "$(calc "${anon[console]} - ${anon[bare_threads]}")"
printf '%-55s %-16s\n' "desktop hidden: MB above bare with 10 threads" "$(calc "${anon[hidden]} - ${anon[bare_threads]}")"
echo
echo "$seconds s per row after $settle s; CPU % of one core from every thread's run time (schedstat); a row's"
echo "total is the program's CPU plus the wine server's during the row minus the server's idle floor"
echo "($floor_before % before the rows, $floor_after % after, $floor % their mean). Pad connect / select times"
echo "after the launch, median/max of $starts starts: connected $(median_max "${cs[@]}") ms, selected $(median_max "${ss[@]}") ms."
for d in "${details[@]}"; do echo "  $d"; done
