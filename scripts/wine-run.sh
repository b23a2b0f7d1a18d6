#!/usr/bin/env bash
# Runs a Windows program (32-bit or 64-bit) under Wine without a screen of its own: a virtual X
# server, a time limit, and a Wine prefix of the program's kind -- $WINEPREFIX when it is set,
# else a private one made for this run and removed after it. Nothing is left running.
# Usage: wine-run.sh FOLDER PROGRAM [ARGS...]  -- runs PROGRAM with FOLDER as current folder
# and exits with its exit status.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$1
program=$(realpath "$2")
shift 2

# The program's machine, from its PE header: 0x14c is i386, 0x8664 is x86-64.
pe=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$program" | tr -d ' ')
case $machine in
  14c) bits=32 ;;
  8664) bits=64 ;;
  *) echo "wine-run.sh: $program is not a 32-bit or 64-bit x86 Windows program" >&2; exit 2 ;;
esac
if ! [[ " $(VSFX_WINE_BITS= bash "$here/wine-machine.sh" builds 2>/dev/null) " == *" $bits "* ]]; then
  echo "wine-run.sh: $program is a 32-bit program, and this machine runs no 32-bit code" >&2
  exit 2
fi
eval "$(bash "$here/wine-machine.sh" env $bits | sed 's/^/wm_/')"
export WINEARCH=$wm_WINEARCH WINEDEBUG=-all WINESERVER=$wm_WINESERVER
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -n "$wm_WINELOADER" ]; then export WINELOADER=$wm_WINELOADER; fi

work=$(mktemp -d)
own_prefix=0
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$work/prefix
  own_prefix=1
fi
xvfb=
clean_up() {
  "$WINESERVER" -k > /dev/null 2>&1 || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2> /dev/null || true; wait "$xvfb" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

# The X server picks a free display and writes its number to the file.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "wine-run.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

if [ "$own_prefix" = 1 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
  # No window manager: unmanaged windows, or each hidden window waits for a timeout.
  # No crash dialog: a crash ends the program with a backtrace instead of waiting.
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n' > "$work/prefix.reg"
  if ! { timeout 180 "$wm_WINE" wineboot.exe -i &&
         timeout 60 "$wm_WINE" regedit.exe /S "Z:${work//\//\\}\\prefix.reg" &&
         timeout 60 "$WINESERVER" -w; } > "$work/boot.log" 2>&1; then
    echo "wine-run.sh: Wine could not make its prefix in $WINEPREFIX:" >&2
    tail -5 "$work/boot.log" >&2
    exit 1
  fi
fi

cd "$folder"
status=0
timeout 120 "$wm_WINE" "$program" "$@" > /dev/null 2>&1 || status=$?
exit "$status"
