#!/usr/bin/env bash
# The UI host's demo scene as a real window under Wine on the Xvfb display: a real click
# (xdotool) on its live button prints "clicked", and Alt+F4 closes the window and ends the
# program. Needs DISPLAY and the Wine prefix of scripts/wine-env.sh (run inside
# scripts/test.sh's X server, or scripts/screenshots.sh's).
#   uihost-click-test.sh <korvalin_uihost.exe>
set -uo pipefail
exe=$1
out=$(mktemp)
host=
cleanup() {
  [ -n "$host" ] && kill "$host" 2>/dev/null
  rm -f "$out"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  echo "--- what the host printed:"
  lines
  exit 1
}
# The host's lines so far (Wine's console ends them with CR LF).
lines() { tr -d '\r' <"$out"; }
# Waits up to $2 tenths of a second for a line matching $1 in the host's output.
wait_for() {
  for _ in $(seq "$2"); do
    lines | grep -q "$1" && return 0
    sleep 0.1
  done
  return 1
}

wine "$exe" kit-demo Dark Blue </dev/null >"$out" 2>&1 &
host=$!
wait_for '^ready kit-demo' 300 || fail "the host did not show the scene"
read -r _ _ x y w h < <(lines | grep '^element demo-button ') || fail "no demo-button in the scene"
cx=$((x + w / 2))
cy=$((y + h / 2))

# A click on a disabled button beside it reports nothing; the live one reports once.
read -r _ _ dx dy dw dh < <(lines | grep '^element accent-Disabled ') || fail "no disabled button"
xdotool mousemove $((dx + dw / 2)) $((dy + dh / 2)) click 1
xdotool mousemove "$cx" "$cy" click 1
wait_for '^clicked$' 100 || fail "the click on the demo button at $cx,$cy was not reported"
sleep 0.3
[ "$(lines | grep -c '^clicked$')" -eq 1 ] || fail "one click reported more than once (or the disabled button clicked)"

xdotool key alt+F4
wait_for '^closed$' 100 || fail "Alt+F4 did not close the window"
for _ in $(seq 100); do
  kill -0 "$host" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$host" 2>/dev/null && fail "the host did not end after its window closed"
wait "$host"
rc=$?
host=
[ "$rc" -eq 0 ] || fail "the host ended with $rc"
echo "ok: clicked, closed, ended"
