#!/usr/bin/env bash
# Renders every window and page of the desktop UI (each scene of the UI gallery) to PNG
# files through the Windows build's own GDI+ drawing, under Wine:
#   <scene>-dark.png, <scene>-light.png, <scene>-light-amber.png, and the first scene at
#   150 % display scale as <scene>-dark-150.png.
#
#   bash scripts/screenshots.sh [out-dir] [scene ...]     (default out-dir: build/screenshots)
#
# No X server is needed. With KORVALIN_SCREENS_WINDOWS=1 it also shows each scene as a real
# window in a headless X server and captures it (<scene>-window.png), to compare real windows
# with the off-screen pictures (Xvfb has no compositor: a transparent window shows black where it is see-through).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
out=${1:-build/screenshots}
shift || true
mkdir -p "$out"
out=$(cd "$out" && pwd)

bash scripts/setup.sh
if [ ! -x build/win32/tests/gallery/Korvalin_Screens.exe ] || [ ! -x build/win32/tests/gallery/korvalin_uihost.exe ] ||
   [ -n "$(find ui app native Controllers cmake tests/gallery -newer build/win32/tests/gallery/Korvalin_Screens.exe \
            -type f -print -quit 2>/dev/null)" ]; then
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "$(nproc)" --target Korvalin_Screens korvalin_uihost
fi

source scripts/wine-env.sh
korvalin_make_prefix
# Off-screen drawing needs no display: the pictures come from GDI+ alone, identical with or
# without an X server.
korvalin_boot_wine
set +e
# shellcheck disable=SC2068
wine build/win32/tests/gallery/Korvalin_Screens.exe "$(winepath -w "$out")" $@ </dev/null 2>&1 | tr -d '\r' | grep -v '^$'
rc=${PIPESTATUS[0]}
set -e
wineserver -k || true
[ "$rc" -eq 0 ] || exit "$rc"
[ "${KORVALIN_SCREENS_WINDOWS:-0}" = 1 ] || exit 0

# Real windows, each shown by the UI host in a headless X server and cut out of the screen.
export KORVALIN_SCREENS_OUT=$out
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
  set -uo pipefail
  source scripts/wine-env.sh
  korvalin_boot_wine
  for png in "$KORVALIN_SCREENS_OUT"/*-dark.png; do
    scene=$(basename "$png" -dark.png)
    log=$(mktemp)
    wine build/win32/tests/gallery/korvalin_uihost.exe "$scene" Dark </dev/null >"$log" 2>&1 &
    host=$!
    for _ in $(seq 200); do grep -q "^ready" "$log" && break; sleep 0.1; done
    sleep 0.5  # the first paint
    size=$(identify -format "%wx%h" "$png")
    # The window is centred on the work area, which is the whole screen here.
    w=${size%x*}; h=${size#*x}
    import -window root -crop "${size}+$(((1280 - w) / 2))+$(((1024 - h) / 2))" +repage \
      "$KORVALIN_SCREENS_OUT/$scene-window.png" && echo "wrote $scene-window.png"
    kill "$host" 2>/dev/null; wait "$host" 2>/dev/null
    rm -f "$log"
  done
  wineserver -k || true'
