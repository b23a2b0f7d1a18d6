#!/usr/bin/env bash
# Installer sizes for the binary set of bench/maker.sh (the first MB megabytes of the system's
# libraries): vsfx-make --method lzma against its deflate (the goal: 0.85x or less), against
# NSIS installers of the same files with `SetCompressor lzma` and `SetCompressor /SOLID lzma`
# (Debian's nsis package, installed when missing, used as a black box), with the time and peak
# memory of each maker. Then what other LZMA settings would give on the same files: the sum of
# raw LZMA1 streams of each file, as the maker writes them (lc/lp/pb 3/0/2, the dictionary
# capped at the file's size), made by xz (the same liblzma 5.4.1) at preset 6, 9, 6 with
# nice_len 273, and 6e.
#   VSFX_BUILD  build folder with vsfx-make (default build/host); the Windows stub is taken
#               from build/win32 beside it, so that the sizes are those of an installer
#   MB          size of the binary set (default 150)
#   PRESETS=0   skips the comparison of settings
# Example: MB=60 bash bench/maker_lzma.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VSFX_BUILD:-$top/build/host}
maker=$build/vsfx-make
stub=$(dirname "$build")/win32/vsfx.exe
mb=${MB:-150}
[ -x "$maker" ] || { echo "maker_lzma.sh: $maker is not built (./build.sh)" >&2; exit 1; }
[ -f "$stub" ] || { echo "maker_lzma.sh: $stub is not built (./build.sh)" >&2; exit 1; }
if ! command -v makensis > /dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nsis > /dev/null
fi
work=$(mktemp -d /tmp/vsfx-bench-lzma-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# As bench/maker.sh takes it: the libraries' first MB megabytes, links left out.
mkdir binary
tar -C / -cf - usr/lib/x86_64-linux-gnu 2>/dev/null | head -c "${mb}000000" | tar -C binary -xf - 2>/dev/null || true
find binary -type l -delete
total=$(du -sb binary | cut -f1)
echo "binary: $total bytes in $(find binary -type f | wc -l) files"

measure() { # NAME OUTPUT COMMAND...: the size of OUTPUT, the time and peak memory of COMMAND
  local name=$1 output=$2
  shift 2
  /usr/bin/time -f '%e s, %M KB' -o time.txt "$@" > /dev/null
  printf '%-28s %11d bytes  %.3fx of the input  (%s)\n' "$name" "$(stat -c %s "$output")" \
    "$(echo "$(stat -c %s "$output") / $total" | bc -l)" "$(cat time.txt)"
}

echo "== installers (the 32-bit Windows stub included)"
measure "vsfx-make deflate" deflate.exe "$maker" --stub "$stub" --method deflate -o deflate.exe binary
measure "vsfx-make lzma" lzma.exe "$maker" --stub "$stub" --method lzma -o lzma.exe binary
for solid in "" "/SOLID "; do
  cat > nsis.nsi << EOF
Unicode true
SetCompressor ${solid}lzma
Name "bench"
OutFile "$work/nsis.exe"
SilentInstall silent
RequestExecutionLevel user
InstallDir "\$TEMP\\bench"
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/binary/*"
SectionEnd
EOF
  measure "NSIS ${solid}lzma" nsis.exe makensis -V1 nsis.nsi
done
echo "lzma / deflate: $(echo "$(stat -c %s lzma.exe) / $(stat -c %s deflate.exe)" | bc -l | cut -c1-5)"

[ "${PRESETS:-1}" = 0 ] && exit 0
echo "== raw LZMA1 streams of every file (xz, liblzma $(xz --version | head -1 | awk '{print $NF}')), summed"
for setting in 6 9 "6,nice=273" 6e; do
  sum=0
  while IFS= read -r -d '' file; do
    size=$(stat -c %s "$file")
    dict=$(( size < 4096 ? 4096 : size ))
    preset=${setting%%,*}
    extra=${setting#"$preset"}
    # The preset's dictionary (8 MB at 6, 64 MB at 9) capped at the file's size.
    case $preset in 9*) cap=$((64 << 20)) ;; *) cap=$((8 << 20)) ;; esac
    [ "$dict" -gt "$cap" ] && dict=$cap
    out=$(xz --format=raw --lzma1="preset=$preset,lc=3,lp=0,pb=2,dict=$dict$extra" -c "$file" | wc -c)
    sum=$((sum + (out < size ? out : size)))
  done < <(find binary -type f -print0)
  printf 'preset %-12s %11d bytes\n' "$setting" "$sum"
done
