"""LZMA entries (method 14) from other writers, end to end on the Linux self-extractor: Python's
zipfile (with the end marker), 7z at two levels and two dictionary sizes, without the end
marker, with other lc/lp/pb, traditionally encrypted, mixed with stored and deflated entries;
each tree must come out exact. Then the entry whose dictionary the system cannot give: "Not
enough memory" for it, and the run goes on to the next entry."""
import os
import shutil
import struct
import subprocess
import unittest
import zipfile
import zlib

from stub_run import errors, extract, extraction_lines, files_in, run_program, scratch, write_program, \
    write_tree

# Text that packs well and noise that does not, and a few MB so that a 64 KB dictionary and
# the output window wrap many times.
TREE = {
    "readme.txt": b"vsfx LZMA test\n",
    "empty.bin": b"",
    "docs/guide.txt": b"".join(b"line %d of the guide\n" % (i % 1013) for i in range(20000)),
    "docs/noise.bin": bytes((i * 2654435761 >> 13) & 0xFF for i in range(70000)),
    "large/big.txt": b"".join(b"record %07d %s\n" % (i, b"xyz" * (i % 17)) for i in range(110000)),
}

HAVE_7Z = shutil.which("7z") is not None


def local_entries(path):
    """{name: (method, flags, the first 9 bytes of the data)} read from the local headers."""
    found = {}
    with zipfile.ZipFile(path) as archive, open(path, "rb") as raw:
        data = raw.read()
        for info in archive.infolist():
            at = info.header_offset
            flags, method = struct.unpack_from("<HH", data, at + 6)
            name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
            start = at + 30 + name_length + extra_length
            found[info.filename] = (method, flags, data[start:start + 9])
    return found


class LzmaTest(unittest.TestCase):
    def setUp(self):
        self.work = scratch(self, "vsfx-lzma-")
        self.source = os.path.join(self.work, "source")
        write_tree(self.source, TREE)

    def seven_zip(self, name, *options, password=None):
        path = os.path.join(self.work, name)
        command = ["7z", "a", "-tzip", "-bd", "-bso0", *options]
        if password:
            command += ["-p" + password, "-mem=ZipCrypto"]
        made = subprocess.run(command + [path, "."], cwd=self.source, capture_output=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        return path

    def python_zip(self, name):
        path = os.path.join(self.work, name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_LZMA) as archive:
            for entry in sorted(TREE):
                archive.write(os.path.join(self.source, entry), entry)
        return path

    def assert_exact(self, path, answers=None):
        dest = os.path.join(self.work, "dest")
        shutil.rmtree(dest, ignore_errors=True)
        os.mkdir(dest)
        program = write_program(os.path.join(self.work, "x.run"), path)
        status, output = run_program(program, dest, answers)
        self.assertEqual(errors(output), [])
        self.assertEqual(status, 0, output)
        self.assertEqual(files_in(dest), TREE)

    def test_writers(self):
        """Each writer's archive, its LZMA entries checked to be what the row says."""
        # name, maker, end marker (general-purpose bit 1), properties byte or None
        rows = [("zipfile", lambda: self.python_zip("py.zip"), True, None)]
        if HAVE_7Z:
            rows += [
                ("7z -mx=1", lambda: self.seven_zip("7z1.zip", "-mm=LZMA", "-mx=1"), True, None),
                ("7z -mx=9", lambda: self.seven_zip("7z9.zip", "-mm=LZMA", "-mx=9"), True, None),
                ("7z 64 KB dictionary", lambda: self.seven_zip("7zd.zip", "-mm=LZMA:d=64k"), True, None),
                ("7z without end marker", lambda: self.seven_zip("7zn.zip", "-mm=LZMA:eos=off"), False, None),
                ("7z lc=0 lp=2 pb=0", lambda: self.seven_zip("7zp.zip", "-mm=LZMA:lc=0:lp=2:pb=0"), True,
                 (0 * 5 + 2) * 9 + 0),
                ("7z lc=8 lp=4 pb=4", lambda: self.seven_zip("7zl.zip", "-mm=LZMA:lc=8:lp=4:pb=4"), True,
                 (4 * 5 + 4) * 9 + 8),
            ]
        else:
            print("7z is not installed: its archives are skipped")
        for name, make, marker, properties in rows:
            with self.subTest(name):
                path = make()
                lzma_entries = [e for e in local_entries(path).values() if e[0] == 14]
                self.assertTrue(lzma_entries)
                for _, flags, head in lzma_entries:
                    self.assertEqual(bool(flags & 2), marker)
                    self.assertEqual(head[2:4], b"\x05\x00")
                    if properties is not None:
                        self.assertEqual(head[4], properties)
                self.assert_exact(path)

    @unittest.skipUnless(HAVE_7Z, "7z is not installed")
    def test_encrypted_and_mixed(self):
        with self.subTest("7z ZipCrypto LZMA"):
            path = self.seven_zip("enc.zip", "-mm=LZMA", password="sesame")
            self.assertTrue(all(e[1] & 1 for e in local_entries(path).values() if e[0] == 14))
            self.assert_exact(path, b"sesame\n")
        with self.subTest("stored, deflated and LZMA in one archive"):
            path = os.path.join(self.work, "mixed.zip")
            names = sorted(TREE)
            methods = [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_LZMA]
            with zipfile.ZipFile(path, "w") as archive:
                for i, entry in enumerate(names):
                    archive.write(os.path.join(self.source, entry), entry, methods[i % 3])
            self.assertEqual({e[0] for e in local_entries(path).values()}, {0, 8, 14})
            self.assert_exact(path)

    @unittest.skipIf(os.environ.get("VSFX_SANITIZED") == "1",
                     "an address-space limit stops a sanitized program before it starts (the "
                     "sanitizers reserve terabytes of it): the plain build runs this")
    def test_dictionary_the_system_cannot_give(self):
        """A 4 GB dictionary and a 3 GB entry under a 1 GB address-space limit: the entry says
        "Not enough memory" and keeps nothing; the next entry is extracted."""
        stream = bytes([0x5D]) + struct.pack("<I", 0xFFFFFFFF)  # lc 3, lp 0, pb 2
        data = b"\x10\x04\x05\x00" + stream + b"\x00" * 64
        size = 3 << 30
        archive = build_zip([("huge.bin", 14, 2, data, size, 0x12345678), ("after.txt", 0, 0, b"after", 5,
                                                                            zlib.crc32(b"after"))])
        dest = os.path.join(self.work, "dest")
        os.mkdir(dest)
        program = write_program(os.path.join(self.work, "x.run"), archive)
        done = subprocess.run(["bash", "-c", 'ulimit -v 1000000 && exec "$0"', program], cwd=dest,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                              timeout=60)
        lines = extraction_lines(done.stdout.decode("utf-8", "replace").splitlines())
        self.assertEqual(lines, ["Extracting huge.bin", "! huge.bin", "! Not enough memory", "Extracting after.txt"])
        self.assertEqual(done.returncode, 1)
        self.assertEqual(files_in(dest), {"after.txt": b"after"})


def build_zip(entries):
    """A ZIP archive of (name, method, flags, data, declared size, CRC-32) entries, version
    needed 6.3, with every field as given: sizes the data does not make are the point."""
    local, central = b"", b""
    for name, method, flags, data, size, crc in entries:
        name = name.encode()
        header = struct.pack("<HHHHHIIIHH", 63, flags, method, 0, 0x5821, crc, len(data), size, len(name), 0)
        central += b"PK\x01\x02" + struct.pack("<H", 0x033F) + header + struct.pack("<HHHII", 0, 0, 0, 0o100644 << 16,
                                                                                 len(local)) + name
        local += b"PK\x03\x04" + header + name + data
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(central), len(local), 0)
    return local + central + end


if __name__ == "__main__":
    unittest.main()
