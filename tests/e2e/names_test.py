"""Entry names end to end on the Linux self-extractor: archives made by real tools (Python's
zipfile, 7z, Info-ZIP zip, bsdtar, jar) with names from Latin-1 to CJK and an emoji, and
byte-built archives for what those tools do not write: an unflagged name in code page 437, the
Info-ZIP Unicode Path field (0x7075) with a matching and a stale CRC, bit 11 or the field in
the local header only (the central header holds), NTFS names of two archiver versions, and a
name that claims UTF-8 but is not."""
import os
import shutil
import struct
import subprocess
import unittest
import zipfile
import zlib

from stub_run import errors, extract, scratch, write_tree

NAMES = [
    "café-naïve.txt",       # Latin-1 range
    "Ελληνικά.txt",         # Greek
    "Кириллица.txt",        # Cyrillic
    "漢字テスト/中文.txt",   # CJK, in a folder
    "emoji-😀.txt",          # outside the Basic Multilingual Plane
    "╔═╗ box.txt",          # the box-drawing characters of code page 437
]

UTF8_FLAG = 0x0800


def stored_zip(entries):
    """A stored archive from (name bytes, data, host, central flags, local flags, central extra,
    local extra[, version made by]) tuples: the fields no real tool lets one choose."""
    body, central = bytearray(), bytearray()
    for name, data, host, cflags, lflags, cextra, lextra, *made in entries:
        crc = zlib.crc32(data)
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, lflags, 0, 0, 0x21, crc, len(data),
                            len(data), len(name), len(lextra)) + name + lextra + data
        central += struct.pack("<IBBHHHHHIIIHHHHHII", 0x02014B50, made[0] if made else 20, host, 20,
                               cflags, 0, 0, 0x21,
                               crc, len(data), len(data), len(name), len(cextra), 0, 0, 0, 0,
                               offset) + name + cextra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(body), 0)
    return bytes(body + central + end)


def unicode_path(header_name, utf8_name, crc=None):
    """The Info-ZIP Unicode Path extra field, version 1, for a header name."""
    crc = zlib.crc32(header_name) if crc is None else crc
    data = struct.pack("<BI", 1, crc) + utf8_name.encode("utf-8")
    return struct.pack("<HH", 0x7075, len(data)) + data


class NamesTest(unittest.TestCase):
    def setUp(self):
        self.work = scratch(self, "vsfx-names-")
        self.source = os.path.join(self.work, "source")
        self.dest = os.path.join(self.work, "dest")

    def write_source(self):
        shutil.rmtree(self.source, ignore_errors=True)
        write_tree(self.source, {name: name.encode("utf-8") for name in NAMES})

    def tool_archive(self, command):
        """Runs command (with {zip} for the archive) in the source folder; returns the bytes."""
        path = os.path.join(self.work, "tool.zip")
        if os.path.exists(path):
            os.remove(path)
        argv = [part.replace("{zip}", path) for part in command]
        env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        subprocess.run(argv, cwd=self.source, env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(path, "rb") as archive:
            return archive.read()

    def python_archive(self):
        path = os.path.join(self.work, "python.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            for name in NAMES:
                archive.write(os.path.join(self.source, name), name)
        with open(path, "rb") as archive:
            return archive.read()

    def run_stub(self, archive_bytes):
        """The archive run in a fresh destination below the scratch folder: (status, progress
        and error lines, files of the destination)."""
        return extract(self.work, archive_bytes)

    def test_names_from_real_tools(self):
        self.write_source()
        tops = sorted({name.split("/")[0] for name in NAMES})
        # (name, the program it needs or None, how the archive is made)
        tools = [
            ("Python zipfile (bit 11)", None, self.python_archive),
            ("7z (bit 11)", "7z", lambda: self.tool_archive(["7z", "a", "-tzip", "{zip}", *tops])),
            ("Info-ZIP zip, UTF-8 locale (host Unix, UTF-8 bytes)", "zip",
             lambda: self.tool_archive(["zip", "-q", "-r", "{zip}", *tops])),
            ("bsdtar (bit 11)", "bsdtar",
             lambda: self.tool_archive(["bsdtar", "--format", "zip", "-cf", "{zip}", *tops])),
            ("jar (bit 11 with host MS-DOS)", "jar", lambda: self.tool_archive(["jar", "cfM", "{zip}", *tops])),
        ]
        expected = {name: name.encode("utf-8") for name in NAMES}
        for tool, program, make in tools:
            with self.subTest(tool):
                if program and not shutil.which(program):
                    self.skipTest("%s is not installed" % program)
                status, lines, files = self.run_stub(make())
                self.assertEqual(errors(lines), [])
                self.assertEqual(files, expected)
                self.assertEqual(status, 0)

    def test_byte_built_names(self):
        box_oem = b"\xc9\xcd\xbb box.txt"  # the same name in code page 437
        greek = "Ελληνικά.txt".encode("utf-8")
        cases = [
            ("unflagged name from MS-DOS: code page 437",
             [(box_oem, b"1", 0, 0, 0, b"", b"")], 0, {"╔═╗ box.txt": b"1"}, []),
            ("unflagged name from Unix: as stored",
             [(greek, b"2", 3, 0, 0, b"", b"")], 0, {"Ελληνικά.txt": b"2"}, []),
            # The central header names the entry: its flags say how the name is read.
            ("bit 11 only in the local header: the central header's code page holds",
             [(greek, b"3", 0, 0, UTF8_FLAG, b"", b"")], 0, {greek.decode("cp437"): b"3"}, []),
            ("Unicode Path field only in the local header: ignored",
             [(b"oem name.txt", b"3", 0, 0, 0, b"", unicode_path(b"oem name.txt", "Ünïcode.txt"))],
             0, {"oem name.txt": b"3"}, []),
            ("Unicode Path field whose CRC matches the header name",
             [(b"oem name.txt", b"4", 0, 0, 0, unicode_path(b"oem name.txt", "Ünïcode.txt"),
               unicode_path(b"oem name.txt", "Ünïcode.txt"))], 0, {"Ünïcode.txt": b"4"}, []),
            ("Unicode Path field of an older name: the header name holds",
             [(box_oem, b"5", 0, 0, 0, unicode_path(b"other", "wrong.txt"),
               unicode_path(b"other", "wrong.txt"))], 0, {"╔═╗ box.txt": b"5"}, []),
            ("Unicode Path field that is not UTF-8: the header name holds",
             [(b"plain.txt", b"6", 0, 0, 0,
               struct.pack("<HHBI", 0x7075, 7, 1, zlib.crc32(b"plain.txt")) + b"\xff\xfe",
               b"")], 0, {"plain.txt": b"6"}, []),
            ("Unicode Path field with a separator that climbs out: refused",
             [(b"a.txt", b"7", 0, 0, 0, unicode_path(b"a.txt", "../a.txt"),
               unicode_path(b"a.txt", "../a.txt")), (b"b.txt", b"B", 0, 0, 0, b"", b"")],
             1, {"b.txt": b"B"}, ["! Unsafe name ../a.txt: not extracted"]),
            ("bit 11 on a name that is not UTF-8: unsafe, the run goes on",
             [(b"bad\xc3(.txt", b"8", 3, UTF8_FLAG, UTF8_FLAG, b"", b""),
              (b"good.txt", b"G", 3, UTF8_FLAG, UTF8_FLAG, b"", b"")],
             1, {"good.txt": b"G"}, ["! Unsafe name bad?(.txt: not extracted"]),
            # NTFS names are OEM when the archiver wrote version 5.0; each name is read with its
            # own header's version, whichever entry comes after it in the directory.
            ("NTFS 5.0 name, then an NTFS 6.3 one: code page 437 for the first",
             [(b"x\x81.txt", b"n", 11, 0, 0, b"", b"", 50), (b"y.txt", b"y", 11, 0, 0, b"", b"", 63)],
             0, {"x\u00fc.txt": b"n", "y.txt": b"y"}, []),
            ("NTFS 6.3 name, then an NTFS 5.0 one: code page 437 for the second",
             [(b"y.txt", b"y", 11, 0, 0, b"", b"", 63), (b"x\x81.txt", b"n", 11, 0, 0, b"", b"", 50)],
             0, {"x\u00fc.txt": b"n", "y.txt": b"y"}, []),
            ("bit 11 on a name with a control character: unsafe",
             [(b"bell\x07.txt", b"9", 3, UTF8_FLAG, UTF8_FLAG, b"", b"")],
             1, {}, ["! Unsafe name bell\\x07.txt: not extracted"]),
        ]
        for name, entries, status, files, expected_errors in cases:
            with self.subTest(name):
                got_status, lines, got_files = self.run_stub(stored_zip(entries))
                self.assertEqual(errors(lines), expected_errors)
                self.assertEqual(got_files, files)
                self.assertEqual(got_status, status)
                # Nothing lands beside the destination.
                self.assertEqual(sorted(os.listdir(self.work)), ["dest", "x.run"])


if __name__ == "__main__":
    unittest.main()
