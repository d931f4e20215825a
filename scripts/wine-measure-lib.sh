# The pieces the Wine measuring scripts (measure-wine.sh, soak-wine.sh, measure-keybinds-wine.sh)
# share. Outside the X server: the build folder, the measurement's own programs, the prefix and
# the headless X server the script runs itself again in. Inside it (once scripts/wine-env.sh
# is sourced): starting a program of the prefix and waiting for it, and the project's stand-in
# XInput pad (tests/wine/xinput_stub) put into the prefix for Korvalin.exe alone and taken out
# again. The caller defines fail() and sets repo, build and, once made, work (its scratch
# folder).

# The win32 build folder: $build if given, else build/win32 of this checkout with the given
# targets built unless their files are there; made absolute in $build.
measure_build_folder() {  # measure_build_folder <file>:<target> ...
  local wanted needed="" targets=()
  if [ -z "$build" ]; then
    build="$repo/build/win32"
    for wanted in "$@"; do
      targets+=(--target "${wanted#*:}")
      [ -f "$build/${wanted%%:*}" ] || needed=1
    done
    if [ -n "$needed" ]; then
      (cd "$repo" && cmake --preset win32 >/dev/null && cmake --build --preset win32 -j 4 "${targets[@]}") ||
        fail "cannot build $build"
    fi
  fi
  build=$(cd "$build" && pwd) || fail "no build folder $build"
}

# The program that holds the stand-in pad's slot 0 connected (Windows).
build_pad_holder() {  # build_pad_holder <exe>
  i686-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -static -DUNICODE -D_UNICODE \
    -I"$repo/tests/wine/xinput_stub" "$repo/bench/wine/StubPad.cpp" -o "$1" ||
    fail "cannot build the stand-in pad holder"
}

# The X client that reports when a window appears and first shows drawn content (Linux).
build_window_watcher() {  # build_window_watcher <program>
  cc -O2 -Wall -Wextra "$repo/bench/wine/WindowShown.c" -o "$1" -lX11 ||
    fail "cannot build the window watcher (needs libx11-dev)"
}

# Makes the prefix of scripts/wine-env.sh and runs the command in a headless X server, $work
# handed on as MEASURE_WORK.
run_in_x_server() {  # run_in_x_server <command...>
  (source "$repo/scripts/wine-env.sh" && korvalin_make_prefix) || fail "cannot make the Wine prefix"
  MEASURE_WORK="$work" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
}

override_key='HKCU\Software\Wine\AppDefaults\Korvalin.exe\DllOverrides'
program_pid="" holder_pid="" holder_in="" watcher_pid="" standin_backup="" syswow=""

# Ends what the script started and gives the prefix back as it was: the trap of every script.
measure_cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$watcher_pid" ] && kill "$watcher_pid" 2>/dev/null
  if [ -n "$holder_pid" ]; then
    [ -n "$holder_in" ] && exec {holder_in}>&-  # its input ends: the holder exits
    sleep 0.5
    kill "$holder_pid" 2>/dev/null
  fi
  if [ -n "$standin_backup" ]; then
    for name in xinput1_4.dll xinput1_3.dll; do
      [ -f "$syswow/$name.$standin_backup" ] && mv -f "$syswow/$name.$standin_backup" "$syswow/$name"
    done
    wine reg delete "$override_key" /f </dev/null >/dev/null 2>&1
  fi
  wineserver -k 2>/dev/null
}

# The stand-in pad: its library in the prefix's 32-bit system folder (Wine's own moved aside
# to <name>.<backup suffix>), chosen over Wine's own for Korvalin.exe alone, its slot 0 held
# connected and at rest for <seconds> by the holder program <holder exe> started first.
install_standin_pad() {  # install_standin_pad <backup suffix> <holder exe> <seconds>
  local lib waited=0 holder_fifo="$work/holder.in"
  syswow="$WINEPREFIX/drive_c/windows/syswow64"
  [ -d "$syswow" ] || syswow="$WINEPREFIX/drive_c/windows/system32"
  standin_backup=$1
  for lib in xinput1_4.dll xinput1_3.dll; do
    [ -f "$syswow/$lib" ] && [ ! -f "$syswow/$lib.$standin_backup" ] && mv "$syswow/$lib" "$syswow/$lib.$standin_backup"
    cp "$build/tests/wine/xinput_stub/xinput1_4.dll" "$syswow/$lib" || fail "cannot install the stand-in library"
  done
  for lib in xinput1_4 xinput1_3; do
    wine reg add "$override_key" /v "$lib" /t REG_SZ /d native /f </dev/null >/dev/null 2>&1 || fail "cannot set the DLL override"
  done
  mkfifo "$holder_fifo"
  wine "$2" "$3" <"$holder_fifo" >"$work/holder.out" 2>&1 &
  holder_pid=$!
  exec {holder_in}>"$holder_fifo"
  until grep -q ready "$work/holder.out" 2>/dev/null; do
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -lt 400 ] || fail "the stand-in pad holder did not start ($(cat "$work/holder.out"))"
  done
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;xinput1_4,xinput1_3=n"
}

# Starts a program of the prefix in <folder>, its output time-stamped line by line into
# <folder>/output.log; sets program_pid, log and launched.
launch_in() {  # launch_in <folder> <exe> [args...]
  local folder=$1
  shift
  log="$folder/output.log"
  launched=$EPOCHREALTIME
  (cd "$folder" && exec wine "$@") </dev/null \
    > >(while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$log") 2>&1 &
  program_pid=$!
}

# Waits until the program's process is the Windows program (comm is its file name).
wait_for_program() {  # wait_for_program <file name>
  local tries=3000
  until [ "$(cat "/proc/$program_pid/comm" 2>/dev/null)" = "${1:0:15}" ]; do
    sleep 0.01
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
  done
}
