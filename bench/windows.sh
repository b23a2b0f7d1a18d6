#!/usr/bin/env bash
# The Windows program's whole unattended extraction (/S) under Wine, beside an NSIS installer
# of the same files, in one hyperfine run per payload: many small files (the cost around each
# file) and one large file (the cost of the data). Each run extracts into a fresh folder.
#
# On a machine that runs 32-bit code the 32-bit program is timed beside an x86-unicode NSIS
# installer too (scripts/wine-machine.sh decides, VSFX_WINE_BITS=32 or 64 picks one).
#   VSFX_BASE_STUB=<another build's vsfx.exe>  puts that stub in the same run, for the build
#                                               of its own machine (32- or 64-bit)
#   NSIS_SOLID=1    SetCompressor /SOLID zlib instead of plain zlib
#   RUNS=N          timed runs per program (default 5, after one warm-up)
#
# NSIS is Debian's nsis package (installed when missing), used as a black box. Its compressor
# is zlib, not solid by default: each file is its own deflate stream, as in a ZIP archive, so
# the two programs decode the same kind of data and differ in what they do around each file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
maker=${VSFX_MAKE:-$top/build/host/vsfx-make}
runs=${RUNS:-5}
solid=
[ "${NSIS_SOLID:-0}" = 1 ] && solid='/SOLID '

for tool in hyperfine Xvfb zip; do
  command -v "$tool" > /dev/null || { echo "windows.sh: $tool is missing" >&2; exit 1; }
done
if ! command -v makensis > /dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nsis > /dev/null
fi
[ -x "$maker" ] || { echo "windows.sh: $maker is not built (./build.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/vsfx-bench-windows-XXXXXX)
xvfb=
servers=()
clean_up() {
  for server in "${servers[@]}"; do
    WINEPREFIX=${server%%|*} "${server#*|}" -k > /dev/null 2>&1 || true
  done
  if [ -n "$xvfb" ]; then kill "$xvfb" 2> /dev/null || true; wait "$xvfb" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

# The payloads. Many files: every fourth file of 1 KB or more under /usr/share/doc and
# /usr/include, in name order (about 2,850 files and 77 MB on a Debian 12 build machine).
# One large file: the first 60 MB of the system's libraries, binary data that deflates to
# about a third.
mkdir -p "$work/many" "$work/large"
(cd / && find usr/share/doc usr/include -type f -size +1023c -print0 2>/dev/null) |
  LC_ALL=C sort -z | awk 'BEGIN { RS = ORS = "\0" } NR % 4 == 0' |
  (cd / && tar -cf - --null -T - 2>/dev/null) | tar -C "$work/many" -xf -
tar -C / -cf - usr/lib/x86_64-linux-gnu 2>/dev/null | head -c 60000000 > "$work/large/large.bin" || true
describe() { echo "$(find "$1" -type f | wc -l) files, $(du -sm "$1" | cut -f1) MB"; }
echo "many files: $(describe "$work/many"); large file: $(describe "$work/large")"

# The 32-bit program where the machine runs it, and the 64-bit one.
pe_bits() { # PROGRAM: 32 or 64, from the machine field of its PE header
  local pe machine
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' ')
  case $machine in 14c) echo 32 ;; 8664) echo 64 ;; *) echo 0 ;; esac
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "windows.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

for bits in $(bash "$top/scripts/wine-machine.sh" builds); do
  eval "$(bash "$top/scripts/wine-machine.sh" env "$bits" | sed 's/^/wm_/')"
  case $bits in 32) target=x86-unicode ;; 64) target=amd64-unicode ;; esac
  export WINEARCH=$wm_WINEARCH WINESERVER=$wm_WINESERVER WINEPREFIX=$work/prefix$bits
  if [ -n "$wm_WINELOADER" ]; then export WINELOADER=$wm_WINELOADER; else unset WINELOADER; fi
  servers+=("$WINEPREFIX|$WINESERVER")
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n' > "$work/prefix.reg"
  if ! { timeout 180 "$wm_WINE" wineboot.exe -i &&
         timeout 60 "$wm_WINE" regedit.exe /S "Z:${work//\//\\}\\prefix.reg" &&
         timeout 60 "$WINESERVER" -w; } > "$work/boot$bits.log" 2>&1; then
    echo "windows.sh: Wine could not make its prefix:" >&2
    tail -5 "$work/boot$bits.log" >&2
    exit 1
  fi
  # One server for the whole run, so that no run pays for starting it.
  "$WINESERVER" -p

  stubs=("vsfx|$wm_EXE")
  if [ -n "${VSFX_BASE_STUB:-}" ] && [ "$(pe_bits "$VSFX_BASE_STUB")" = "$bits" ]; then
    stubs+=("vsfx (base)|$VSFX_BASE_STUB")
  fi
  for payload in many large; do
    commands=()
    out=$work/out
    destination="Z:${out//\//\\}"
    for stub in "${stubs[@]}"; do
      program=$work/$payload-$bits-${#commands[@]}.exe
      "$maker" --stub "${stub#*|}" --silent -o "$program" "$work/$payload" > /dev/null
      commands+=(-n "${stub%%|*} $bits-bit" "$wm_WINE $program /S '/D=$destination'")
    done
    cat > "$work/$payload.nsi" << EOF
Unicode true
Target $target
SetCompressor ${solid}zlib
Name "bench"
OutFile "$work/$payload-$bits-nsis.exe"
SilentInstall silent
RequestExecutionLevel user
InstallDir "\$TEMP\\bench"
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/$payload/*"
SectionEnd
EOF
    makensis -V1 "$work/$payload.nsi" > /dev/null
    commands+=(-n "NSIS ${solid}zlib $target" "$wm_WINE $work/$payload-$bits-nsis.exe /S '/D=$destination'")

    # Each program once before it is timed: it must extract the payload exactly.
    for ((i = 2; i < ${#commands[@]}; i += 3)); do
      rm -rf "$out"
      sh -c "${commands[i]}" > /dev/null 2>&1 || { echo "windows.sh: ${commands[i]} failed" >&2; exit 1; }
      diff -rq "$work/$payload" "$out" > /dev/null ||
        { echo "windows.sh: ${commands[i - 1]} did not extract the payload exactly" >&2; exit 1; }
    done
    echo "== $payload: $(describe "$work/$payload"), $bits-bit programs under Wine, /S"
    hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $out" "${commands[@]}"
    # The timed runs went where the checked ones did: the last one's files are there.
    diff -rq "$work/$payload" "$out" > /dev/null ||
      { echo "windows.sh: the timed runs did not extract into $out" >&2; exit 1; }
    rm -rf "$out"
  done
  "$WINESERVER" -k > /dev/null 2>&1 || true
done
