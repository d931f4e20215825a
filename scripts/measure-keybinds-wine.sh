#!/usr/bin/env bash
# Starts the real Korvalin.exe under Wine in a headless X server with a valid "keybinds.json" of
# 4,000, 40,000 and 400,000 bindings (in the program's own format, cycling over the buttons,
# custom bindings on) and prints, per size and mode:
#   desktop  the milliseconds from the launch to the window titled "Korvalin" showing drawn
#            content (bench/wine/WindowShown.c), then to the bindings' load logged, and the peak
#            resident memory (VmHWM) and the anonymous resident memory (RssAnon) once started
#   console  (-nogui) the milliseconds to the bindings' load logged, and the same memory figures
# A size whose start fails shows the exit code and the log's last lines instead.
#
#   scripts/measure-keybinds-wine.sh [--build DIR] [SIZE ...]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
script="$repo/scripts/measure-keybinds-wine.sh"

build="" inner=0 sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --inner) inner=1; shift ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(4000 40000 400000)
fail() { echo "measure-keybinds-wine: $*" >&2; exit 1; }

source "$repo/scripts/wine-measure-lib.sh"

if [ "$inner" -eq 0 ]; then
  measure_build_folder Korvalin.exe:Korvalin
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  build_window_watcher "$work/window_shown"
  run_in_x_server bash "$script" --inner --build "$build" "${sizes[@]}"
  exit $?
fi

source "$repo/scripts/wine-env.sh"
set +e
work=$MEASURE_WORK
trap measure_cleanup EXIT
korvalin_boot_wine

# A bindings file as the program writes it: indented, CR LF line ends.
bindings_file() {  # bindings_file <count> <path>
  awk -v n="$1" 'BEGIN {
    printf "{\r\n  \"Bindings\": [\r\n"
    for (i = 0; i < n; i++) {
      printf "    {\r\n      \"BindType\": %d,\r\n      \"Key\": %d\r\n    }%s\r\n", 1 + i % 30, 65 + i % 26, (i + 1 < n ? "," : "")
    }
    printf "  ]\r\n}"
  }' >"$2"
}
ms_since() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "") print "-"; else printf "%.0f", (b - a) * 1000 }'; }
mem() { awk '/^VmHWM:/ {h = $2} /^RssAnon:/ {r = $2} END {printf "peak %.1f MB, RssAnon %.1f MB", h / 1024, r / 1024}' "/proc/$1/status" 2>/dev/null; }
# The wall-clock time of the first output line matching the pattern, waiting up to N seconds.
line_time() {  # line_time <log> <pattern> <seconds>
  local tries=$(($3 * 20))
  until grep -qE "$2" "$1" 2>/dev/null; do
    sleep 0.05
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
  done
  awk -v p="$2" '$0 ~ p {print $1; exit}' "$1"
}
launch() {  # launch <folder> [args...]: Korvalin.exe, its output time-stamped into <folder>/output.log
  launch_in "$1" "$build/Korvalin.exe" "${@:2}"
}
settings=$'{\r\n  "CustomBindings": true\r\n}'
loaded='Keybinds: [0-9]+ bindings|Error loading keybinds'

for n in "${sizes[@]}"; do
  for mode in desktop console; do
    folder=$(mktemp -d -p "$work")
    bindings_file "$n" "$folder/keybinds.json"
    printf '%s' "$settings" >"$folder/settings.json"
    size=$(du -k "$folder/keybinds.json" | cut -f1)
    if [ "$mode" = desktop ]; then
      "$work/window_shown" Korvalin 300 >"$work/shown.txt" &
      watcher=$!
      until grep -q ready "$work/shown.txt" 2>/dev/null; do sleep 0.01; done
      launch "$folder"
    else
      launch "$folder" -nogui
    fi
    wait_for_program Korvalin.exe || { echo "$n $mode: Korvalin.exe did not start"; continue; }
    drawn="-"
    if [ "$mode" = desktop ]; then
      wait "$watcher"
      drawn=$(ms_since "$launched" "$(awk '$1 == "drawn" {print $2}' "$work/shown.txt")")
    fi
    at=$(line_time "$folder/output.log" "$loaded" 300)
    sleep 2  # the pages built after the load
    if [ -d "/proc/$program_pid" ]; then
      echo "$n bindings ($size kB), $mode: window drawn $drawn ms, bindings loaded $(ms_since "$launched" "$at") ms, $(mem "$program_pid")"
      grep -E "$loaded" "$folder/output.log" | head -1 | cut -d' ' -f2- | sed 's/^/    /'
    else
      wait "$program_pid"
      echo "$n bindings ($size kB), $mode: ended with exit code $?; log: $(tail -3 "$folder/output.log" | cut -d' ' -f2- | tr '\n' ' ')"
    fi
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
    program_pid=""
    sleep 1
  done
done
