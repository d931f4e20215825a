#!/usr/bin/env bash
# What one toast costs the in-game overlay under Wine, at a game size (default 1920 x 1080):
# runs tests/win32/OverlayCost.cpp's program in a headless X server a little larger than that,
# with a compositor (xcompmgr) when one is installed, once with the overlay shown over the
# stand-in game and once hidden behind another window. For 7 s without a toast and then the
# 7 s of one toast's whole life it prints the CPU milliseconds of the program, of the prefix's
# Wine server and of the X server (utime + stime from /proc/<pid>/stat, in 10 ms ticks).
#
#   scripts/measure-overlay-wine.sh [--build DIR] [WIDTH HEIGHT]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build/win32"
if [ "${1:-}" = "--build" ]; then build=$2; shift 2; fi
width=${1:-1920} height=${2:-1080}
screen="$((width + 64))x$((height + 64))x24"

if [ "${MEASURE_INNER:-0}" != 1 ]; then
  [ -f "$build/tests/win32/korvalin_overlay_cost.exe" ] ||
    (cd "$repo" && cmake --preset win32 >/dev/null && cmake --build --preset win32 --target korvalin_overlay_cost)
  (source "$repo/scripts/wine-env.sh" && korvalin_make_prefix)
  MEASURE_INNER=1 exec xvfb-run -a -s "-screen 0 $screen -nolisten tcp" bash "$0" --build "$build" "$width" "$height"
fi

source "$repo/scripts/wine-env.sh"
set +e
korvalin_boot_wine
ticks=$(getconf CLK_TCK)
# The prefix's Wine server, and the X server of this display (the one of this screen size
# whose display number is ours).
server=""
for p in /proc/[0-9]*; do
  case "$(cat "$p/comm" 2>/dev/null)" in wineserver*) ;; *) continue ;; esac
  tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && server=${p#/proc/}
done
xserver=$(pgrep -f "^Xvfb ${DISPLAY} " | head -1)
ms() { [ -n "$1" ] && awk -v t="$ticks" '{ print int(($14 + $15) * 1000 / t) }' "/proc/$1/stat" 2>/dev/null || echo 0; }
compositor=""
if command -v xcompmgr >/dev/null; then
  xcompmgr >/dev/null 2>&1 &
  compositor=$!
fi
for mode in shown hidden; do
  flag=""
  [ "$mode" = hidden ] && flag=--hidden
  program=""
  while IFS= read -r line; do
    line=${line%$'\r'}
    case "$line" in
      "phase idle")
        for p in /proc/[0-9]*; do
          [ "$(cat "$p/comm" 2>/dev/null)" = korvalin_overla ] || continue
          tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && program=${p#/proc/}
        done
        p0=$(ms "$program") s0=$(ms "$server") x0=$(ms "$xserver") ;;
      "phase toast") p1=$(ms "$program") s1=$(ms "$server") x1=$(ms "$xserver") ;;
      "phase done") p2=$(ms "$program") s2=$(ms "$server") x2=$(ms "$xserver") ;;
      size=*)
        echo "$mode: $line"
        echo "$mode: program    toast_cpu_ms=$((p2 - p1)) idle_cpu_ms=$((p1 - p0))"
        echo "$mode: wineserver toast_cpu_ms=$((s2 - s1)) idle_cpu_ms=$((s1 - s0))"
        echo "$mode: X server   toast_cpu_ms=$((x2 - x1)) idle_cpu_ms=$((x1 - x0))" ;;
      overlay*) echo "$mode: $line" ;;
    esac
  done < <(wine "$build/tests/win32/korvalin_overlay_cost.exe" "$width" "$height" $flag 2>/dev/null)
done
[ -n "$compositor" ] && kill "$compositor" 2>/dev/null
wineserver -k 2>/dev/null
exit 0
