#!/usr/bin/env bash
# vsfx-make against `zip -r -6`, side by side in hyperfine: a text set and a binary set taken
# from /usr (as bench/extract.sh takes them), and sets of many small files (1,000 and 20,000
# text files of 100-900 bytes in a tree of folders, made the same on every run); then the
# maker's peak memory on a large input. vsfx-make also checks its result (in memory, as the
# stub's --check reads it), which zip does not do.
#   VSFX_BUILD       build folder with vsfx-make and vsfx (default build/host)
#   VSFX_BASE_MAKER  another build's vsfx-make, timed beside this one in the same runs (it is
#                    given this build's stub, so it need not sit in a build tree)
#   SETS             the sets to time (default "text binary small1000 small20000"; "" for none)
#   BIG_MB           size of the input for the memory figure (default 1000; 0 skips it)
# A quick run: SETS="small1000 small20000" BIG_MB=0 bash bench/maker.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VSFX_BUILD:-$top/build/host}
maker=$build/vsfx-make
stub=$build/vsfx
base=${VSFX_BASE_MAKER:-}
sets=${SETS-text binary small1000 small20000}
big_mb=${BIG_MB:-1000}
work=$(mktemp -d /tmp/vsfx-bench-maker-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

copy() { # FOLDER MEGABYTES TARGET: the first MEGABYTES of the folder (the last file may come out cut)
  mkdir -p "$3"
  tar -C / -cf - "$1" 2>/dev/null | head -c "${2}000000" | tar -C "$3" -xf - 2>/dev/null || true
}

small() { # COUNT FOLDER: COUNT text files of 100-900 bytes, 50 to a folder in five subfolders
  python3 - "$1" "$2" <<'EOF'
import os, random, sys
count, root = int(sys.argv[1]), sys.argv[2]
rng = random.Random(count)
words = ["alpha", "beta", "gamma", "delta", "file", "data", "value", "the", "of", "and",
         "small", "text", "line", "config", "option", "setting"]
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 50), "s%d" % (i % 5))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(100, 900)
    text = ""
    while len(text) < size:
        text += (rng.choice(words) if rng.random() < 0.8 else str(rng.randint(0, 99999))) + " "
    with open(os.path.join(folder, "f%05d.txt" % i), "w") as f:
        f.write(text[:size])
EOF
}

wanted() { [[ " $sets " == *" $1 "* ]]; }
if wanted text || [ "$big_mb" -gt 0 ]; then
  copy usr/share/doc 100 text
  copy usr/include 60 text
fi
if wanted binary || [ "$big_mb" -gt 0 ]; then copy usr/lib/x86_64-linux-gnu 150 binary; fi
# Links go: many here lead out of the folder (the maker refuses those, since the stub would
# not make them) and zip -r would follow the rest, so both tools get the same plain files.
for set in text binary; do [ -d $set ] && find $set -type l -delete; done
for set in $sets; do
  case $set in
    text | binary) ;;
    small*) small "${set#small}" "$set" ;;
    *) echo "unknown set $set (text, binary, small<COUNT>)" >&2; exit 2 ;;
  esac
  echo "$set: $(du -sm "$set" | cut -f1) MB in $(find "$set" -type f | wc -l) files"
done

for set in $sets; do
  runs=5
  case $set in small*) runs=10 ;; esac
  base_runs=()
  if [ -n "$base" ]; then
    base_runs=(-n "vsfx-make (base) $set" "$base --stub $stub -o $set.run $set > /dev/null")
  fi
  hyperfine --warmup 1 --runs $runs \
    --prepare "rm -f $set.run $set.zip" \
    -n "vsfx-make $set" "$maker --stub $stub -o $set.run $set > /dev/null" \
    "${base_runs[@]}" \
    -n "vsfx-make --threads 1 $set" "$maker --stub $stub --threads 1 -o $set.run $set > /dev/null" \
    -n "zip -r -6 $set" "zip -q -r -6 $set.zip $set"
  "$maker" --stub "$stub" -o $set.run $set > /dev/null
  zip -q -r -6 $set.zip $set
  echo "$set sizes: vsfx-make $(stat -c %s $set.run) (stub $(stat -c %s "$stub") included), zip -6 $(stat -c %s $set.zip)"
  rm -f $set.run $set.zip
done

if [ "$big_mb" -gt 0 ]; then
  # Half text, half binary, with files of up to hundreds of MB: memory must not grow with them.
  mkdir big
  for i in $(seq 1 $((big_mb / 300 + 1))); do
    find text -type f -print0 | xargs -0 cat 2>/dev/null | head -c 150000000 > big/text$i.txt || true
    find binary -type f -print0 | xargs -0 cat 2>/dev/null | head -c 150000000 > big/binary$i.bin || true
  done
  echo "big: $(du -sm big | cut -f1) MB"
  for program in "$maker" $base; do
    /usr/bin/time -v "$program" --stub "$stub" -o big.run big 2> time.txt > /dev/null
    echo "$program: $(grep -E 'Maximum resident' time.txt | xargs), $(grep -E 'Elapsed' time.txt | xargs)"
    rm -f big.run
  done
  /usr/bin/time -v zip -q -r -6 big.zip big 2> time.txt
  echo "zip -6: $(grep -E 'Elapsed' time.txt | xargs)"
  rm -rf big big.zip
fi
