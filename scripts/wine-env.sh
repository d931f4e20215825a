#!/usr/bin/env bash
# Sourced by the run and test scripts: a private Wine prefix for Korvalin, made once.
#   KORVALIN_WINEPREFIX  where it lives (default: <repo>/.wine-test)
set -euo pipefail
repo=${repo:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${KORVALIN_WINEPREFIX:-$repo/.wine-test}
export WINEDEBUG=-all
# Wine turns a Unix program's arguments into UTF-16 through the Unix locale: a UTF-8 locale
# makes non-ASCII arguments arrive as a player's would.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

korvalin_make_prefix() {
  if [ -f "$WINEPREFIX/.korvalin-ready" ]; then return 0; fi
  echo "wine: creating prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w
  # A crash must not open a dialog (a headless run would hang), and without a window
  # manager every hide or close would wait 2 s.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
  wineserver -w
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  for f in /usr/share/wine/fonts/*.ttf; do [ -e "$f" ] && ln -sf "$f" "$fonts/"; done
  touch "$WINEPREFIX/.korvalin-ready"
}

# Starts the wine server and boots the session once with harmless stdio, so the services
# it starts do not inherit (and hold open) a test's output.
korvalin_boot_wine() {
  wineserver -p 2>/dev/null || true  # already running is fine
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
