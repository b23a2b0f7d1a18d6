#!/bin/sh
# Runs once inside the i386 guest while its image is built (from the data disk, as /data/run.sh):
# makes the 32-bit Wine prefix that every later boot uses, with the two registry values the
# tests rely on. What the guest writes here stays in the image.
set -u
now() { cut -d' ' -f1 /proc/uptime; }
export HOME=/root WINEPREFIX=/root/.wine WINEARCH=win32 WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
echo "STEP guest $(uname -m) kernel $(uname -r), $(wine --version)"
t=$(now)
WINEDEBUG=err+all timeout 3000 wine wineboot.exe -i > /data/wineboot.log 2>&1
status=$?
# Wine waits 5 minutes at most for the prefix's own wineboot --init: under emulation it may take
# longer, and the program started (wineboot -i here) then fails to load kernel32.dll (exit
# status 53). Waiting for the server to end lets the prefix be finished anyway.
timeout 3000 wineserver -w
# No window manager: unmanaged windows (else every hidden window waits 2 s). No crash dialog: a
# crash ends the program with its backtrace on stdout instead of a window that waits forever.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n' > /tmp/prefix.reg
timeout 900 wine regedit.exe /S 'Z:\tmp\prefix.reg' >> /data/wineboot.log 2>&1
regedit=$?
timeout 900 wineserver -w
echo "STEP wineboot status $status, regedit status $regedit, time $(awk -v a="$t" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }') s"
if [ "$regedit" = 0 ] && [ -f "$WINEPREFIX/system.reg" ]; then echo "STEP prefix ready"; else tail -20 /data/wineboot.log; fi
