#!/bin/bash
# Self-extractors beyond 4 GB made by vsfx-make, end to end on the Linux self-extractor (not run
# in CI: it writes about 30 GB in all and takes minutes). Two cases:
#  - a folder with an incompressible file of 4.2 GB (its sizes only fit the ZIP64 field, its
#    local header is rewritten in the room kept for them) and a small file after it (whose local
#    header lies beyond 4 GB);
#  - a Python zipfile archive without any ZIP64 record whose last entry starts just below 4 GB:
#    behind the stub it starts beyond, and the maker must give it a ZIP64 offset.
# Each result is checked by the maker itself, then extracted by the stub and compared, and read
# by Python's zipfile. Time and peak memory of each maker run are printed.
#   usage: tests/large/maker_4gb.sh [build folder]   (default: build/host; VSFX_BUILD also works)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${VSFX_BUILD:-$here/../../build/host}}
maker=$build/vsfx-make
[ -x "$maker" ] || { echo "no vsfx-make in $build" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vsfx-maker-4gb-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs the maker under /usr/bin/time: its wall time and peak memory.
make_sfx() {
  /usr/bin/time -f "  maker: %e s, peak memory %M KB" "$maker" --silent --path ./out "$@"
}

# Extracts the program into a fresh folder and compares it with the source folder.
check() {
  local program=$1 source=$2
  rm -rf "$work/run" && mkdir "$work/run"
  (cd "$work/run" && "$program" </dev/null >/dev/null)
  cmp "$source/big.bin" "$work/run/out/big.bin"
  cmp "$source/tail.txt" "$work/run/out/tail.txt"
  python3 - "$program" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        print("  %-10s %12d bytes at %12d" % (info.filename, info.file_size, info.header_offset))
    assert z.read("tail.txt").startswith(b"after"), "the last entry does not read back"
PY
  rm -rf "$work/run"
}

echo "folder with a 4.2 GB file:"
mkdir "$work/src"
python3 - "$work/src" <<'PY'
import os, sys
chunk = os.urandom(1 << 20)  # repeated beyond deflate's 32 KB window: it does not compress
with open(os.path.join(sys.argv[1], "big.bin"), "wb") as out:
    for _ in range(4300):
        out.write(chunk)
with open(os.path.join(sys.argv[1], "tail.txt"), "wb") as out:
    out.write(b"after the big one\n")
PY
make_sfx -o "$work/folder.run" "$work/src"
python3 - "$work/folder.run" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()[-200:]
assert b"PK\x06\x06" in data and b"PK\x06\x07" in data, "no ZIP64 end record"
PY
check "$work/folder.run" "$work/src"
rm -f "$work/folder.run"

echo "archive whose last entry starts just below 4 GB:"
# Built byte by byte: Python's zipfile would give an offset beyond 2 GB a ZIP64 field already.
python3 - "$work/src" "$work/input.zip" <<'PY'
import os, struct, sys, zlib
source, archive = sys.argv[1:]
entries = []
with open(archive, "wb") as out:
    for name, size in ((b"big.bin", 0xFFFFFFFF - 1000 - 30 - 7), (b"tail.txt", None)):
        path = os.path.join(source, name.decode())
        size = os.path.getsize(path) if size is None else size
        at = out.tell()
        header = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, 0, 0, 0x21, 0, size, size, len(name), 0)
        out.write(header + name)
        crc, left = 0, size
        with open(path, "rb") as data:
            while left:
                piece = data.read(min(left, 1 << 20))
                crc = zlib.crc32(piece, crc)
                out.write(piece)
                left -= len(piece)
        out.seek(at + 14)
        out.write(struct.pack("<I", crc))
        out.seek(0, os.SEEK_END)
        entries.append((name, size, crc, at))
    central = out.tell()
    for name, size, crc, at in entries:
        out.write(struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, 0, 0, 0x21, crc, size,
                              size, len(name), 0, 0, 0, 0, 0x20, at) + name)
    out.write(struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 2, 2, out.tell() - central, central, 0))
    assert entries[-1][3] == 0xFFFFFFFF - 1000
PY
head -c $((0xFFFFFFFF - 1000 - 30 - 7)) "$work/src/big.bin" > "$work/src/big.part"
mv "$work/src/big.part" "$work/src/big.bin"
make_sfx -o "$work/archive.run" "$work/input.zip"
check "$work/archive.run" "$work/src"
echo "maker_4gb: all passed"
