#!/usr/bin/env bash
# Real input on the program's own windows: ChromeHost (ChromeHost.cpp) shows a message box or a
# window with the title bar under Wine on the X display; this script moves and clicks with
# xdotool as a person would and checks what the program reports.
#   chrome-real-input.sh <wine> <ChromeHost.exe>
set -uo pipefail
wine=$1
host=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT

if ! command -v xdotool >/dev/null; then echo "xdotool missing (scripts/setup.sh installs it)"; exit 1; fi
if [ -z "${DISPLAY:-}" ]; then echo "no X display"; exit 1; fi

# Starts the host in the background and waits for the line that begins with $2.
start_host() {
  : >"$out"
  "$wine" "$host" "$1" </dev/null >"$out" 2>/dev/null &
  pid=$!
}
wait_line() {
  for _ in $(seq 1 300); do
    line=$(grep -a -m1 "^$1 " "$out" | tr -d '\r')
    if [ -n "$line" ]; then echo "$line"; return 0; fi
    sleep 0.1
  done
  echo "no '$1' line from the host; it wrote:" >&2
  cat "$out" >&2
  return 1
}

failed=0

# The message box: a real click on "Yes" answers 3.
start_host messagebox
if read -r _ x y < <(wait_line yes); then
  sleep 0.3
  xdotool mousemove "$x" "$y" click 1
  wait "$pid"
  rc=$?
  if [ "$rc" -eq 3 ] && grep -aq "^result 3" "$out"; then
    echo "message box: Yes gave 3"
  else
    echo "message box: exit $rc, output:"; cat "$out"; failed=1
  fi
else
  kill "$pid" 2>/dev/null; failed=1
fi

# The title bar: a drag moves the window by the dragged distance.
start_host drag
if read -r _ sx sy < <(wait_line start) && read -r _ gx gy < <(wait_line grab); then
  sleep 0.3
  dx=137
  dy=64
  xdotool mousemove "$gx" "$gy" mousedown 1
  for i in 1 2 3 4; do
    xdotool mousemove $((gx + dx * i / 4)) $((gy + dy * i / 4))
    sleep 0.05
  done
  xdotool mouseup 1
  wait "$pid"
  rc=$?
  moved=$(grep -a -m1 "^moved " "$out" | tr -d '\r')
  if [ "$rc" -eq 0 ] && [ "$moved" = "moved $((sx + dx)) $((sy + dy))" ]; then
    echo "title bar: dragged by $dx $dy"
  else
    echo "title bar: exit $rc, expected moved $((sx + dx)) $((sy + dy)), output:"; cat "$out"; failed=1
  fi
else
  kill "$pid" 2>/dev/null; failed=1
fi

exit $failed
