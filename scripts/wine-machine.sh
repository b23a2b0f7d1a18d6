#!/usr/bin/env bash
# Which builds of the Windows program this machine can run under Wine, and how to run each.
# The one place that knows it: scripts/wine-run.sh, the demo and the Wine test suite ask here.
#
#   wine-machine.sh builds      the builds to test, one line: "32 64", or "64" on a machine
#                               whose kernel runs no 32-bit x86 code (then a note goes to
#                               stderr). VSFX_WINE_BITS=32 or 64 picks one build by hand.
#   wine-machine.sh env BITS    how to run that build, as NAME=VALUE lines: WINE (the loader
#                               to run programs and wineboot.exe, regedit.exe, winepath.exe
#                               through), WINESERVER, WINEARCH, WINELOADER (empty: leave it
#                               unset), CC (the mingw C compiler for helpers), EXE (the program)
#
# Debian's /usr/bin/wine always takes the i386 loader when wine32 is installed, so the 64-bit
# build is run through /usr/lib/wine/wine64 itself, with WINELOADER pointing at it so that the
# programs it starts get the 64-bit loader too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# Executes a minimal static i386 ELF (exit(42) through int 0x80). A kernel without 32-bit
# support refuses it with "Exec format error"; asking the kernel is the only sure answer.
runs_32bit_code() {
  local folder probe status=0
  folder=$(mktemp -d)
  probe=$folder/probe
  {
    # ELF header: 32-bit, little-endian, executable, i386, entry 0x08048054, one program header
    printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000'
    printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000'
    printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000'
    # program header: the whole file loaded at 0x08048000, readable and executable
    printf '\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010'
    printf '\140\000\000\000\140\000\000\000\005\000\000\000\000\020\000\000'
    # mov eax, 1; mov ebx, 42; int 0x80
    printf '\270\001\000\000\000\273\052\000\000\000\315\200'
  } > "$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null || status=$?
  rm -rf "$folder"
  [ "$status" -eq 42 ]
}

case ${1:-} in
  builds)
    case ${VSFX_WINE_BITS:-} in
      32 | 64) echo "$VSFX_WINE_BITS" ;;
      '')
        if runs_32bit_code; then
          echo "32 64"
        else
          echo "32-bit programs cannot run on this machine: the 64-bit build is tested instead" >&2
          echo "64"
        fi
        ;;
      *) echo "VSFX_WINE_BITS must be 32 or 64, not $VSFX_WINE_BITS" >&2; exit 2 ;;
    esac
    ;;
  env)
    case ${2:-} in
      32)
        echo "WINE=/usr/bin/wine"
        echo "WINESERVER=/usr/bin/wineserver"
        echo "WINEARCH=win32"
        echo "WINELOADER="
        echo "CC=i686-w64-mingw32-gcc"
        echo "EXE=$top/build/win32/vsfx.exe"
        ;;
      64)
        echo "WINE=/usr/lib/wine/wine64"
        echo "WINESERVER=/usr/lib/wine/wineserver64"
        echo "WINEARCH=win64"
        echo "WINELOADER=/usr/lib/wine/wine64"
        echo "CC=x86_64-w64-mingw32-gcc"
        echo "EXE=$top/build/win64/vsfx.exe"
        ;;
      *) echo "usage: wine-machine.sh env 32|64" >&2; exit 2 ;;
    esac
    ;;
  *)
    echo "usage: wine-machine.sh builds | env 32|64" >&2
    exit 2
    ;;
esac
