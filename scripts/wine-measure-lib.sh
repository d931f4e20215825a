# The pieces the Wine measuring scripts (measure-wine.sh, soak-wine.sh, measure-keybinds-wine.sh)
# share inside their headless X server: starting a program of the prefix and waiting for it,
# and the project's stand-in XInput pad (tests/wine/xinput_stub) put into the prefix for
# Korvalin.exe alone and taken out again. Sourced after scripts/wine-env.sh; the caller
# defines fail() and sets work (its scratch folder) and build (the win32 build folder).

syswow="$WINEPREFIX/drive_c/windows/syswow64"
[ -d "$syswow" ] || syswow="$WINEPREFIX/drive_c/windows/system32"
override_key='HKCU\Software\Wine\AppDefaults\Korvalin.exe\DllOverrides'
program_pid="" holder_pid="" holder_in="" watcher_pid="" standin_backup=""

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
