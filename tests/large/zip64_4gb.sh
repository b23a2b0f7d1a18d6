#!/bin/bash
# Entries and archives beyond 4 GB, end to end on the Linux self-extractor (not run in CI: it
# writes about 9 GB and takes minutes). The archive, appended to the stub, holds a deflated entry
# of 4.5 GB (its sizes only fit the ZIP64 field), a stored entry of 4.1 GB (so that what follows
# it lies beyond 4 GB) and a small entry after it; each file extracted must have the size and
# CRC-32 that Python computed while writing it.
#   usage: tests/large/zip64_4gb.sh [stub]     (default: build/host/vsfx; VSFX_STUB also works)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stub=${1:-${VSFX_STUB:-$here/../../build/host/vsfx}}
[ -x "$stub" ] || { echo "no stub at $stub" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vsfx-4gb-XXXXXX")
trap 'rm -rf "$work"' EXIT

start=$(date +%s)
python3 - "$stub" "$work/x.run" "$work/expected.txt" <<'PY'
import shutil, sys, zipfile, zlib
stub, program, expected = sys.argv[1:]
shutil.copyfile(stub, program)
chunk = bytes(range(256)) * 4096  # 1 MB that does not compress
entries = [("zeros.bin", zipfile.ZIP_DEFLATED, b"\0" * len(chunk), 4608),  # 4.5 GB
           ("big/stored.bin", zipfile.ZIP_STORED, chunk, 4200),             # 4.1 GB
           ("after.txt", zipfile.ZIP_STORED, b"beyond 4 GB\n", 1)]
with open(expected, "w") as out, zipfile.ZipFile(program, "a", allowZip64=True) as archive:
    for name, method, piece, count in entries:
        info = zipfile.ZipInfo(name, (2024, 1, 1, 12, 0, 0))
        info.compress_type = method
        crc = 0
        with archive.open(info, "w", force_zip64=True) as entry:
            for _ in range(count):
                entry.write(piece)
                crc = zlib.crc32(piece, crc)
        out.write("%s %d %08x\n" % (name, len(piece) * count, crc))
PY
chmod +x "$work/x.run"
made=$(date +%s)
mkdir "$work/dest"
(cd "$work/dest" && "$work/x.run" </dev/null)
done_at=$(date +%s)
python3 - "$work/dest" "$work/expected.txt" <<'PY'
import os, sys, zlib
dest, expected = sys.argv[1:]
for line in open(expected):
    name, size, crc = line.split()
    path = os.path.join(dest, name)
    got, length = 0, 0
    with open(path, "rb") as data:
        while True:
            piece = data.read(1 << 24)
            if not piece:
                break
            got = zlib.crc32(piece, got)
            length += len(piece)
    assert (length, "%08x" % got) == (int(size), crc), (name, length, got)
    print("ok %s %d bytes crc %s" % (name, length, crc))
PY
echo "archive made in $((made - start)) s, extracted in $((done_at - made)) s"
