#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (-fsanitize=fuzzer,address,undefined) in their own
# build folder, replays the kept crashers under tests/fuzz/regressions/, then runs each target
# for a bounded time. Fails on any finding; a new crasher is copied into regressions/ to keep.
# Usage: tests/fuzz/run.sh [seconds per target, default 60]
# Build folder: $VSFX_FUZZ_BUILD (default build/fuzz).
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${VSFX_FUZZ_BUILD:-$repo/build/fuzz}
build=$(mkdir -p "$build" && cd "$build" && pwd)

# Quiet when it works; the whole log when it does not. Niced: it may build beside other
# suites whose dialogs are waited for with time limits.
if ! { CC=clang CXX=clang++ nice -n 10 cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DVSFX_FUZZ=ON -DVSFX_BENCH=OFF &&
       nice -n 10 ninja -C "$build" -j2 vsfx_fuzz_inflate vsfx_fuzz_inflate_word32 vsfx_fuzz_archive vsfx_fuzz_lzma vsfx_fuzz_aes; } >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  echo "building the fuzzers failed"
  exit 1
fi

# Seeds: raw DEFLATE streams and small ZIP files made by zlib and Python's zipfile.
seeds="$build/seeds"
rm -rf "$seeds" && mkdir -p "$seeds/inflate" "$seeds/archive" "$seeds/lzma" "$seeds/aes"
python3 - "$seeds" <<'PY'
import io, os, struct, sys, zipfile, zlib
seeds = sys.argv[1]
import random
words = [b'alpha', b'beta', b'gamma', b'delta', b'window', b'entry', b'\n', b'  ', b'0x1F']
rng = random.Random(7)
# The last sample compresses to more than one 8 KB input block.
samples = [b'', b'a', b'hello hello hello hello', bytes(range(256)) * 3,
           b'the quick brown fox jumps over the lazy dog\n' * 40, bytes(3000),
           b' '.join(rng.choice(words) for _ in range(12000)) + bytes(rng.randrange(256) for _ in range(6000))]
for i, data in enumerate(samples):
    for level, strategy in ((1, zlib.Z_DEFAULT_STRATEGY), (6, zlib.Z_DEFAULT_STRATEGY),
                            (9, zlib.Z_FIXED), (6, zlib.Z_HUFFMAN_ONLY), (0, zlib.Z_DEFAULT_STRATEGY)):
        c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
        open(os.path.join(seeds, 'inflate', f'{i}-{level}-{strategy}'), 'wb').write(c.compress(data) + c.flush())
for i, data in enumerate(samples):
    for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, 'w', method) as z:
            z.writestr('dir/', b'')
            z.writestr('dir/file.txt', data)
            z.writestr('second.bin', data[::-1])
            z.comment = b'Title=Seed\r\nPath=out\r\n'
        open(os.path.join(seeds, 'archive', f'{i}-{method}.zip'), 'wb').write(buffer.getvalue())
# ZIP64 records (end record, locator, the extended information field) and names in UTF-8, with
# bit 11 and in the Unicode Path field beside a code page 437 name.
zipfile.ZIP_FILECOUNT_LIMIT = 1  # zipfile then writes the ZIP64 end record for any count
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in (('d/ünïcode.txt', samples[4]), ('漢字.bin', samples[3])):
        with z.open(name, 'w', force_zip64=True) as entry:
            entry.write(data)
    info = zipfile.ZipInfo('oem.txt')
    utf8 = 'ØEM.txt'.encode('utf-8')
    info.extra = struct.pack('<HHBI', 0x7075, 5 + len(utf8), 1, zlib.crc32(b'oem.txt')) + utf8
    z.writestr(info, samples[2])
open(os.path.join(seeds, 'archive', 'zip64-utf8.zip'), 'wb').write(buffer.getvalue())
# LZMA entries: the fuzzer's prefix (declared size, end marker bit), the entry's header and
# properties, the raw stream (liblzma's always ends with the marker), with several lc/lp/pb;
# and archives holding LZMA entries for the whole run.
import lzma
for i, data in enumerate(samples):
    for lc, lp, pb, dictionary in ((3, 0, 2, 1 << 16), (0, 2, 0, 4096), (4, 0, 4, 1 << 20), (1, 3, 1, 1 << 12)):
        props = bytes([(pb * 5 + lp) * 9 + lc]) + struct.pack('<I', dictionary)
        stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[
            {'id': lzma.FILTER_LZMA1, 'lc': lc, 'lp': lp, 'pb': pb, 'dict_size': dictionary}])
        prefix = struct.pack('<I', len(data))[:3] + b'\x01'
        open(os.path.join(seeds, 'lzma', f'{i}-{lc}{lp}{pb}'), 'wb').write(prefix + b'\x10\x04\x05\x00' + props + stream)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_LZMA) as z:
        z.writestr('dir/file.txt', data)
        z.writestr('second.bin', data[::-1], zipfile.ZIP_DEFLATED)
    open(os.path.join(seeds, 'archive', f'{i}-lzma.zip'), 'wb').write(buffer.getvalue())
# AES entries: an options byte (key length, method, AE version, damage...), an amount, then
# the entry's data before encryption: the samples stored and deflated, with each option.
for i, data in enumerate(samples[:5]):
    deflated = zlib.compressobj(6, zlib.DEFLATED, -15)
    packed = deflated.compress(data) + deflated.flush()
    for options in (0x01, 0x02, 0x03, 0x0B, 0x93, 0x23, 0x43):
        open(os.path.join(seeds, 'aes', f'{i}-stored-{options:02x}'), 'wb').write(bytes([options, 5]) + data)
        open(os.path.join(seeds, 'aes', f'{i}-deflated-{options:02x}'), 'wb').write(bytes([options | 4, 5]) + packed)
PY

status=0
# inflate_word32: the decoder as the 32-bit Windows program runs it, on the decoder's seeds.
for target in inflate inflate_word32 archive lzma aes; do
  binary="$build/tests/fuzz/vsfx_fuzz_$target"
  kind=${target%_word32}
  kept=("$here/regressions/$kind"/*)
  if [ -e "${kept[0]}" ]; then
    echo "== $target: replaying ${#kept[@]} kept crasher(s)"
    "$binary" "${kept[@]}" >"$build/$target-replay.log" 2>&1 || { echo "replay failed: $build/$target-replay.log"; status=1; }
  fi
  echo "== $target: fuzzing for $seconds s"
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  max_len=20000  # long enough to cross 8 KB input blocks
  if ! "$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$seeds/$kind" \
      >"$build/$target.log" 2>&1; then
    echo "finding in $target: see $build/$target.log"
    for crash in "$artifacts"/*; do
      [ -e "$crash" ] && mkdir -p "$here/regressions/$kind" && cp "$crash" "$here/regressions/$kind/" && echo "kept $(basename "$crash")"
    done
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss' "$build/$target.log" || true
done
exit $status
