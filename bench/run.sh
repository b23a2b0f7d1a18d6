#!/usr/bin/env bash
# Builds the benchmark (Release) and times our DEFLATE decoder against zlib and libdeflate on a
# text-like, a binary and an incompressible data set, each compressed by zlib at level 6 and by
# 7-Zip (-tzip -mx=9). The data sets are gathered once into $VSFX_BENCH_DATA (default
# /tmp/vsfx-bench) and reused. Build folder: $VSFX_BENCH_BUILD (default build/bench).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
data=${VSFX_BENCH_DATA:-/tmp/vsfx-bench}
build=${VSFX_BENCH_BUILD:-$repo/build/bench}
mkdir -p "$data"

# Up to $2 bytes of the files found under the given folders, decompressing .gz files.
gather() {
  local limit=$1; shift
  find "$@" -type f -size -20M -print0 2>/dev/null | sort -z |
    xargs -0 zcat -f -- 2>/dev/null | head -c "$limit" 2>/dev/null || true
}

make_sets() {
  [ -s "$data/text.bin" ] || {
    { gather 40000000 /usr/share/man; gather 40000000 /usr/share/doc; gather 40000000 /usr/include; } \
      > "$data/text.bin"
  }
  [ -s "$data/binary.bin" ] || {
    { find /usr/bin -type f -size -20M -print0 | sort -z | xargs -0 cat -- | head -c 60000000 || true
      find /usr/lib -type f -size -20M \( -name '*.so*' -o -name '*.a' \) -print0 | sort -z |
        xargs -0 cat -- | head -c 60000000 || true; } > "$data/binary.bin"
  }
  [ -s "$data/random.bin" ] || head -c 32000000 /dev/urandom > "$data/random.bin"
  for set in text binary random; do
    [ -s "$data/$set.z6" ] || python3 - "$data/$set.bin" "$data/$set.z6" <<'PY'
import sys, zlib
c = zlib.compressobj(6, zlib.DEFLATED, -15)
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(c.compress(data) + c.flush())
PY
    if [ ! -e "$data/$set.7z" ]; then
      rm -f "$data/$set.zip"
      (cd "$data" && 7z a -tzip -mx=9 "$set.zip" "$set.bin" >/dev/null)
      python3 - "$data/$set.zip" "$data/$set.7z" <<'PY'
import struct, sys, zipfile
info = zipfile.ZipFile(sys.argv[1]).infolist()[0]
raw = open(sys.argv[1], 'rb').read()
start = info.header_offset
name_length, extra_length = struct.unpack('<HH', raw[start + 26:start + 30])
begin = start + 30 + name_length + extra_length
# 7-Zip stores what does not shrink: then there is no DEFLATE stream to time (empty file).
stream = raw[begin:begin + info.compress_size] if info.compress_type == 8 else b''
open(sys.argv[2], 'wb').write(stream)
PY
    fi
  done
}

make_sets
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVSFX_TESTS=OFF >/dev/null
ninja -C "$build" vsfx_inflate_bench vsfx_lzma_bench_fast vsfx_lzma_bench_small >/dev/null

args=()
for set in text binary random; do
  args+=("$set, zlib -6" "$data/$set.z6" "$data/$set.bin")
  [ -s "$data/$set.7z" ] && args+=("$set, 7-Zip -mx=9" "$data/$set.7z" "$data/$set.bin")
done
echo "x86-64 host build ($(uname -m)), $(nproc) cores; best of ${VSFX_BENCH_REPS:-5} runs"
"$build/bench/vsfx_inflate_bench" "${args[@]}"
[ -s "$data/random.7z" ] || echo "(7-Zip stored the incompressible set: no stream to time)"

# LZMA: the text and binary sets as LZMA entries' data (liblzma's LZMA1 at preset 6, 8 MB
# dictionary, with the end marker), decoded by ours and by liblzma: as the Linux programs build
# the decoder, and as the Windows programs do (-Os, smaller).
for set in text binary; do
  [ -s "$data/$set.lzma-entry" ] || python3 - "$data/$set.bin" "$data/$set.lzma-entry" <<'PY'
import lzma, struct, sys
data = open(sys.argv[1], 'rb').read()
stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_LZMA1, 'preset': 6}])
props = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack('<I', 8 << 20)
open(sys.argv[2], 'wb').write(b'\x10\x04\x05\x00' + props + stream)
PY
done
lzma_args=()
for set in text binary; do lzma_args+=("$set, LZMA preset 6" "$data/$set.lzma-entry" "$data/$set.bin"); done
echo; echo "LZMA, the Linux programs' build:"
"$build/bench/vsfx_lzma_bench_fast" "${lzma_args[@]}"
echo "LZMA, the Windows programs' build (-Os):"
"$build/bench/vsfx_lzma_bench_small" "${lzma_args[@]}"

# The product is a 32-bit program: the same figures for an i686 build, when this host can link
# one (apt-get install g++-multilib zlib1g-dev:i386 libdeflate-dev:i386).
if echo 'int main(){return 0;}' | g++ -m32 -x c++ -o /dev/null - 2>/dev/null &&
   [ -e /usr/lib/i386-linux-gnu/libz.so ] && [ -e /usr/lib/i386-linux-gnu/libdeflate.so ]; then
  echo; echo "i686 build:"
  cmake -S "$repo" -B "$build-i686" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVSFX_TESTS=OFF \
    -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu >/dev/null &&
    ninja -C "$build-i686" vsfx_inflate_bench >/dev/null &&
    "$build-i686/bench/vsfx_inflate_bench" "${args[@]}"
else
  echo "i686 build skipped: no 32-bit toolchain and libraries (g++-multilib, zlib1g-dev:i386, libdeflate-dev:i386)"
fi
