#!/usr/bin/env bash
# Runs a Windows program under Wine without a screen of its own: a private 32-bit prefix
# (made once, kept in /tmp/vsfx-wine-prefix), a virtual X server, a time limit.
# Usage: wine-run.sh FOLDER PROGRAM [ARGS...]  -- runs PROGRAM with FOLDER as current folder
# and exits with its exit status.
set -euo pipefail
folder=$1
shift
export WINEPREFIX=${VSFX_WINEPREFIX:-/tmp/vsfx-wine-prefix} WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/.vsfx-ready" ]; then
  rm -rf "$WINEPREFIX"
  reg=$(mktemp --suffix=.reg)
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n' > "$reg"
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    sh -c "wineboot -i > /dev/null 2>&1; wine regedit /S '$reg' > /dev/null 2>&1; wineserver -w"
  rm -f "$reg"
  touch "$WINEPREFIX/.vsfx-ready"
fi
cd "$folder"
status=0
timeout 120 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" wine "$@" > /dev/null 2>&1 || status=$?
wineserver -k > /dev/null 2>&1 || true
exit "$status"
