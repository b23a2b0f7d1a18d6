#!/usr/bin/env bash
# Whole extraction of a large deflated archive (a few hundred MB of output) by the Linux
# self-extractor against `unzip -o -q` and `bsdtar -xf`, in one hyperfine run.
# VSFX_BENCH_METHOD=lzma makes the archive's entries LZMA (7-Zip's -mm=LZMA, level 6) and runs
# `7z x` instead of unzip, which reads no LZMA.
# VSFX_BASE_STUB=<another build's build/host/vsfx> adds that stub to the same run, to compare
# a change with the program before it side by side.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stub=${VSFX_STUB:-$top/build/host/vsfx}
work=$(mktemp -d /tmp/vsfx-bench-extract-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Text-like and binary files from the system, about 300 MB in all; links are followed, as zip
# follows them (7-Zip would store them as links, which lead out of the folder).
mkdir data
copy() { # FOLDER MEGABYTES: the first MEGABYTES of the folder (the last one may come out cut)
  tar -C / -chf - "$1" 2>/dev/null | head -c "${2}000000" | tar -C data -xf - 2>/dev/null || true
}
copy usr/share/doc 100
copy usr/include 60
copy usr/lib/x86_64-linux-gnu 150
method=${VSFX_BENCH_METHOD:-deflate}
if [ "$method" = lzma ]; then
  (cd data && 7z a -tzip -mm=LZMA -mx=6 -bd -bso0 ../big.zip .)
  peer=(-n '7z x' 'cd out && 7z x -y -bd -bso0 ../big.zip')
else
  (cd data && zip -q -r -6 ../big.zip .)
  peer=(-n 'unzip -o -q' 'cd out && unzip -o -q ../big.zip')
fi
cat "$stub" big.zip > big.run
chmod +x big.run
base=()
if [ -n "${VSFX_BASE_STUB:-}" ]; then
  cat "$VSFX_BASE_STUB" big.zip > base.run
  chmod +x base.run
  base=(-n 'vsfx (base)' 'cd out && ../base.run < /dev/null > /dev/null')
fi
echo "archive: $(du -m big.zip | cut -f1) MB, output: $(du -sm data | cut -f1) MB, $(find data -type f | wc -l) files"

hyperfine --warmup 1 --runs 5 \
  --prepare 'rm -rf out && mkdir out' \
  -n vsfx 'cd out && ../big.run < /dev/null > /dev/null' "${base[@]}" \
  "${peer[@]}" \
  -n 'bsdtar -xf' 'cd out && bsdtar -xf ../big.zip'
