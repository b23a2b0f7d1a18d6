#!/usr/bin/env bash
# vsfx-make against `zip -r -6` on a text set and a binary set taken from /usr (as
# bench/extract.sh takes them), side by side in hyperfine, then the maker's peak memory on a
# large input. vsfx-make also checks its result by extracting it, which zip does not do.
#   VSFX_BUILD   build folder with vsfx-make and vsfx (default build/host)
#   BIG_MB       size of the input for the memory figure (default 1000; 0 skips it)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VSFX_BUILD:-$top/build/host}
maker=$build/vsfx-make
big_mb=${BIG_MB:-1000}
work=$(mktemp -d /tmp/vsfx-bench-maker-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

copy() { # FOLDER MEGABYTES TARGET: the first MEGABYTES of the folder (the last file may come out cut)
  mkdir -p "$3"
  tar -C / -cf - "$1" 2>/dev/null | head -c "${2}000000" | tar -C "$3" -xf - 2>/dev/null || true
}
copy usr/share/doc 100 text
copy usr/include 60 text
copy usr/lib/x86_64-linux-gnu 150 binary
# Links go: many here lead out of the folder (the maker refuses those, since the stub would
# not make them) and zip -r would follow the rest, so both tools get the same plain files.
find text binary -type l -delete
for set in text binary; do
  echo "$set: $(du -sm $set | cut -f1) MB in $(find $set -type f | wc -l) files"
done

for set in text binary; do
  hyperfine --warmup 1 --runs 5 \
    --prepare "rm -f $set.run $set.zip" \
    -n "vsfx-make $set" "$maker -o $set.run $set > /dev/null" \
    -n "vsfx-make --threads 1 $set" "$maker --threads 1 -o $set.run $set > /dev/null" \
    -n "zip -r -6 $set" "zip -q -r -6 $set.zip $set"
  "$maker" -o $set.run $set > /dev/null
  zip -q -r -6 $set.zip $set
  echo "$set sizes: vsfx-make $(stat -c %s $set.run) (stub $(stat -c %s "$build/vsfx") included), zip -6 $(stat -c %s $set.zip)"
done

if [ "$big_mb" -gt 0 ]; then
  # Half text, half binary, with files of up to hundreds of MB: memory must not grow with them.
  mkdir big
  for i in $(seq 1 $((big_mb / 300 + 1))); do
    find text -type f -print0 | xargs -0 cat 2>/dev/null | head -c 150000000 > big/text$i.txt || true
    find binary -type f -print0 | xargs -0 cat 2>/dev/null | head -c 150000000 > big/binary$i.bin || true
  done
  echo "big: $(du -sm big | cut -f1) MB"
  /usr/bin/time -v "$maker" -o big.run big 2> time.txt > /dev/null
  grep -E "Maximum resident|Elapsed" time.txt
  /usr/bin/time -v zip -q -r -6 big.zip big 2> time.txt
  echo "zip -6: $(grep -E 'Elapsed' time.txt)"
  rm -rf big big.run big.zip
fi
