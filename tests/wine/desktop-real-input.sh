#!/usr/bin/env bash
# The real Korvalin.exe under Wine on the Xvfb display, driven with real X input (xdotool) as
# a player would: a drag of the main window by its title bar moves it by the dragged
# distance, a click on the title bar's settings image slides to the other page and a second
# click back, and the close box ends the program with exit code 0 (not in the background).
# Needs DISPLAY and the Wine prefix of scripts/wine-env.sh.
#   desktop-real-input.sh <wine> <Korvalin.exe>
set -uo pipefail
wine=$1
exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  [ -f "$work/log.txt" ] && { echo "--- log.txt:"; tr -d '\r' <"$work/log.txt"; }
  exit 1
}
if ! command -v xdotool >/dev/null; then fail "xdotool missing (scripts/setup.sh installs it)"; fi
if [ -z "${DISPLAY:-}" ]; then fail "no X display"; fi

# The main window's X window and its position on the screen: sets win, wx, wy.
find_window() {
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name '^Korvalin$' 2>/dev/null | head -n1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || return 1
  where
}
where() {
  eval "$(xdotool getwindowgeometry --shell "$win" | grep -E '^(X|Y)=')"
  wx=$X
  wy=$Y
}
# The page area below the title bar, as a picture.
page_shot() { import -window root -crop "280x60+$((wx + 10))+$((wy + 40))" +repage "$work/$1.png"; }
differs() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" != 0 ]; }

(cd "$work" && exec "$wine" "$exe" </dev/null >"$work/stdout.txt" 2>&1) &
pid=$!
find_window || fail "no main window appeared"
sleep 0.5  # the first paint

# The drag: pressed between the title and the settings image, moved in steps, released.
x0=$wx
y0=$wy
gx=$((wx + 130))
gy=$((wy + 12))
dx=137
dy=64
xdotool mousemove "$gx" "$gy" mousedown 1
for i in 1 2 3 4; do
  xdotool mousemove $((gx + dx * i / 4)) $((gy + dy * i / 4))
  sleep 0.05
done
xdotool mouseup 1
sleep 0.3
where
[ "$wx" -eq $((x0 + dx)) ] && [ "$wy" -eq $((y0 + dy)) ] ||
  fail "dragged by $dx $dy from $x0 $y0, the window is at $wx $wy"
echo "title bar: dragged by $dx $dy"

# The settings image (16 x 20 DIPs, 5 left of the divider before the minimise button).
sx=$((wx + 184))
sy=$((wy + 15))
page_shot status
xdotool mousemove "$sx" "$sy" click 1
sleep 0.8  # the 250 ms slide
page_shot settings
differs status settings || fail "the settings image did not change the page"
xdotool mousemove "$sx" "$sy" click 1
sleep 0.8
page_shot back
differs back status && fail "a second click did not bring the status page back"
where
[ "$wx" -eq $((x0 + dx)) ] && [ "$wy" -eq $((y0 + dy)) ] || fail "the settings clicks moved the window"
echo "settings image: toggled the page and back"

# The close box ends the program (RunInBackground is off by default).
xdotool mousemove $((wx + 277)) $((wy + 15)) click 1
for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the close box did not end the program"
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after the close box"
[ -f "$work/settings.json" ] || fail "no settings.json after the exit"
echo "close box: ended with 0"
