#!/usr/bin/env bash
# Builds the Windows program and starts Korvalin.exe under Wine: the desktop application with
# its window and tray icon; other arguments are passed through (scripts/run.sh -nogui for the
# console mode, scripts/run.sh -h for the options).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target Korvalin -j "$(nproc)"
source scripts/wine-env.sh
korvalin_make_prefix
args=("$@")
cd build/win32
if [ -n "${DISPLAY:-}" ]; then
  exec wine ./Korvalin.exe "${args[@]}"
else
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" wine ./Korvalin.exe "${args[@]}"
fi
