"""The central directory as the truth, on the Linux self-extractor: the local header must agree
with it, the end record must count the directory that is there, an entry's data must make
exactly its declared size, the script comes only from the end record the extraction takes;
and the names and folders a central header gives. Archives built field by field, since no tool
writes these faults."""
import os
import struct
import subprocess
import unittest
import zipfile
import zlib

from stub_run import STUB, errors, files_in, scratch, stub_command, write_program

DAMAGED = "! The archive either in unknown format or damaged"
UNSET = 0xFFFFFFFF
MAKER = os.path.join(os.path.dirname(STUB), "vsfx-make")


def deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def zip64_field(*values):
    return struct.pack("<HH", 1, 8 * len(values)) + b"".join(struct.pack("<Q", v) for v in values)


def end_record(comment, count=0, size=0, offset=0):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset, len(comment)) + comment


def raw_zip(entries, comment=b"", count=None, directory_size=None):
    """An archive built field by field. Each entry is a dict with name and data, and any of:
    method (0 or 8), size (the declared uncompressed size), made (version made by), host,
    attributes, flags, extra, comment, and local: the local header's fields where they
    differ (name, method, crc, compressed, uncompressed, extra, flags). A data descriptor is
    written after the data of an entry whose local flags have bit 3."""
    body, central = bytearray(), bytearray()
    for e in entries:
        data, method = e["data"], e.get("method", 0)
        packed = deflate(data) if method == 8 else data
        fields = dict(name=e["name"], method=method, crc=zlib.crc32(data), compressed=len(packed),
                      uncompressed=e.get("size", len(data)), extra=e.get("extra", b""),
                      flags=e.get("flags", 0))
        local = dict(fields, **e.get("local", {}))
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, local["flags"], local["method"], 0, 0x21,
                            local["crc"], local["compressed"], local["uncompressed"], len(local["name"]),
                            len(local["extra"])) + local["name"] + local["extra"] + packed
        if local["flags"] & 8:
            body += struct.pack("<IIII", 0x08074B50, fields["crc"], len(packed), len(data))
        central += struct.pack("<IBBHHHHHIIIHHHHHII", 0x02014B50, e.get("made", 20), e.get("host", 3), 20,
                               fields["flags"], method, 0, 0x21, fields["crc"],
                               fields["compressed"] if fields["compressed"] < UNSET else UNSET,
                               fields["uncompressed"] if fields["uncompressed"] < UNSET else UNSET,
                               len(fields["name"]), len(fields["extra"]), len(e.get("comment", b"")), 0, 0,
                               e.get("attributes", 0), offset) + fields["name"] + fields["extra"] + \
            e.get("comment", b"")
    n = len(entries) if count is None else count
    size = len(central) if directory_size is None else directory_size
    return bytes(body + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, size, len(body),
                                              len(comment)) + comment)


def entry(name, data=b"", **fields):
    return dict(name=name, data=data, **fields)


NEXT = entry(b"next.txt", b"next")


class DirectoryTest(unittest.TestCase):
    def setUp(self):
        self.work = scratch(self, "vsfx-directory-")
        self.dest = os.path.join(self.work, "dest")
        self.count = 0

    def program(self, archive):
        self.count += 1
        return write_program(os.path.join(self.work, "x%d.run" % self.count), archive)

    def run_stub(self, archive, *options):
        """The archive run with options in a fresh destination: (status, every line printed,
        files of the destination)."""
        os.makedirs(self.dest, exist_ok=True)
        for name in os.listdir(self.dest):
            subprocess.run(["rm", "-rf", os.path.join(self.dest, name)], check=True)
        done = subprocess.run(stub_command(self.program(archive), *options), cwd=self.dest, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        return done.returncode, done.stdout.decode("utf-8", "replace").splitlines(), files_in(self.dest)

    # ---- the local header must agree with the central one

    def test_local_header_that_disagrees_is_broken(self):
        data = b"central data " * 10
        rows = [
            # name, the entry, the error lines expected (nothing is written for a broken entry)
            ("another name", entry(b"docs/readme.txt", data, local={"name": b"setup.sh"}),
             ['! File "docs/readme.txt" header broken']),
            ("another compressed size", entry(b"a.txt", data, local={"compressed": len(data) - 1}),
             ['! File "a.txt" header broken']),
            ("another uncompressed size", entry(b"a.txt", data, local={"uncompressed": len(data) + 1}),
             ['! File "a.txt" header broken']),
            ("another CRC", entry(b"a.txt", data, local={"crc": zlib.crc32(data) ^ 1}),
             ['! File "a.txt" header broken']),
            ("another method", entry(b"a.txt", data, local={"method": 8}), ['! File "a.txt" header broken']),
            ("ZIP64 field of one value giving another compressed size",
             entry(b"a.txt", data, local={"compressed": UNSET, "extra": zip64_field(len(data) + 100)}),
             ['! File "a.txt" header broken']),
            ("ZIP64 field of one value giving the same compressed size",
             entry(b"a.txt", data, local={"compressed": UNSET, "extra": zip64_field(len(data))}), []),
            ("ZIP64 field of both sizes, the same",
             entry(b"a.txt", data, local={"compressed": UNSET, "uncompressed": UNSET,
                                          "extra": zip64_field(len(data), len(data))}), []),
            ("Unicode Path field only in the local header: the central name",
             entry(b"a.txt", data, host=0, local={"extra": struct.pack("<HHBI", 0x7075, 5 + 9, 1,
                                                                       zlib.crc32(b"a.txt")) + b"other.txt"}),
             []),
            ("data descriptor: the local CRC and sizes are 0",
             entry(b"a.txt", data, flags=8, local={"crc": 0, "compressed": 0, "uncompressed": 0}), []),
        ]
        for name, bad, expected in rows:
            with self.subTest(name):
                status, lines, files = self.run_stub(raw_zip([bad, NEXT]))
                self.assertEqual(errors(lines), expected)
                kept = {} if expected else {bad["name"].decode(): data}
                self.assertEqual(files, dict(kept, **{"next.txt": b"next"}))
                self.assertEqual(status, 1 if expected else 0)

    def test_setup_named_by_the_local_header_is_never_written_or_run(self):
        """unzip -l and 7z list docs/readme.txt; the local header says setup.sh: the script's
        Setup finds nothing to run."""
        archive = raw_zip([entry(b"docs/readme.txt", b"touch ../ran\n", local={"name": b"setup.sh"})],
                          comment=b"Setup=sh setup.sh")
        status, lines, files = self.run_stub(archive)
        self.assertEqual(errors(lines), ['! File "docs/readme.txt" header broken'])
        self.assertEqual(files, {})
        self.assertFalse(os.path.exists(os.path.join(self.work, "ran")))
        self.assertEqual(status, 1)

    # ---- the end record must count the directory that is there

    def test_count_or_size_that_is_not_the_directory_is_damage(self):
        files = {"a.txt": b"a", "b.txt": b"b", "c.txt": b"c"}
        good = raw_zip([entry(n.encode(), d) for n, d in files.items()])
        end = len(good) - 22
        directory = struct.unpack_from("<I", good, end + 12)[0]

        def patched(count=3, size=directory):
            data = bytearray(good)
            struct.pack_into("<HHI", data, end + 8, count, count, size)
            return bytes(data)

        rows = [("count 1 of 3", patched(count=1)), ("count 0 of 3", patched(count=0)),
                ("count 4 of 3", patched(count=4)), ("size one byte short", patched(size=directory - 1)),
                ("size one byte long", patched(size=directory + 1))]
        for name, archive in rows:
            for options in ([], ["--check"], ["--list"]):
                with self.subTest(name, options=options):
                    status, lines, found = self.run_stub(archive, *options)
                    self.assertIn(DAMAGED, lines)
                    self.assertEqual([line for line in errors(lines) if line != DAMAGED], [])
                    self.assertEqual([line for line in lines if line.endswith(".txt")], [])
                    self.assertNotIn("No errors: every entry is intact.", lines)
                    self.assertEqual(found, {})
                    self.assertEqual(status, 1)
            if os.access(MAKER, os.X_OK):
                with self.subTest(name, maker=True):
                    source = os.path.join(self.work, "in.zip")
                    with open(source, "wb") as out:
                        out.write(archive)
                    made = subprocess.run([MAKER, "-o", os.path.join(self.work, "out.run"), source],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                    self.assertEqual(made.returncode, 1, made.stdout)
                    self.assertIn(b"damaged central directory", made.stderr)
                    self.assertFalse(os.path.exists(os.path.join(self.work, "out.run")))
        status, lines, found = self.run_stub(good)
        self.assertEqual((status, errors(lines), found), (0, [], files))

    # ---- the data must make exactly the declared size

    def test_data_of_another_size_than_declared_is_damage(self):
        big = bytes(262150)
        five = b"12345"
        rows = [
            # name, the entry (the CRC is always that of the data)
            ("deflated, 262,150 bytes declared as 10", entry(b"f.bin", big, method=8, size=10)),
            ("stored, 20 bytes declared as 10", entry(b"f.bin", bytes(20), size=10)),
            ("deflated, 10 bytes declared as 20", entry(b"f.bin", bytes(10), method=8, size=20)),
            ("stored, 10 bytes declared as 20", entry(b"f.bin", bytes(10), size=20)),
            ("stored, 5 bytes declared as 4 GiB + 5",
             entry(b"f.bin", five, size=(1 << 32) + 5, extra=zip64_field((1 << 32) + 5),
                   local={"uncompressed": UNSET})),
            ("deflated, 5 bytes declared as 4 GiB + 5",
             entry(b"f.bin", five, method=8, size=(1 << 32) + 5, extra=zip64_field((1 << 32) + 5),
                   local={"uncompressed": UNSET})),
        ]
        for name, bad in rows:
            for options in ([], ["--check"]):
                with self.subTest(name, options=options):
                    status, lines, files = self.run_stub(raw_zip([bad, NEXT]), *options)
                    self.assertEqual(errors(lines), ["! f.bin", DAMAGED])
                    self.assertEqual(files, {} if options else {"next.txt": b"next"})
                    self.assertEqual(status, 1)

    # ---- names and folders as the central header gives them

    def test_folder_attribute_without_a_slash_makes_a_folder(self):
        for host in (0, 6, 11):
            with self.subTest(host=host):
                archive = raw_zip([entry(b"def", host=host, attributes=0x10),
                                   entry(b"def/foo", b"foo", host=host, attributes=0x20)])
                status, lines, files = self.run_stub(archive)
                self.assertEqual(errors(lines), [])
                self.assertTrue(os.path.isdir(os.path.join(self.dest, "def")))
                self.assertEqual(files, {"def/foo": b"foo"})
                self.assertEqual(status, 0)

    def test_name_with_a_nul_is_unsafe(self):
        archive = raw_zip([entry(b"evil.txt\0.exe", b"evil"), NEXT])
        status, lines, files = self.run_stub(archive)
        self.assertEqual(errors(lines), ["! Unsafe name evil.txt: not extracted"])
        self.assertEqual(files, {"next.txt": b"next"})
        self.assertEqual(status, 1)

    # ---- the script comes from the end record the extraction takes

    def test_end_record_hidden_in_the_archive_runs_no_script(self):
        hidden = end_record(b"Setup=touch ../hidden-ran\r\n")
        rows = [
            ("in an entry's data", [entry(b"a.bin", b"before" + hidden + b"after"), NEXT]),
            ("in an entry's comment", [entry(b"a.bin", b"data"), dict(NEXT, comment=hidden)]),
            ("in the last entry's data", [NEXT, entry(b"z.bin", b"before" + hidden)]),
        ]
        for name, entries in rows:
            with self.subTest(name):
                status, lines, files = self.run_stub(raw_zip(entries))
                # What other tools show for the whole file: no comment.
                with zipfile.ZipFile(os.path.join(self.work, "x%d.run" % self.count)) as z:
                    self.assertEqual(z.comment, b"")
                self.assertEqual(errors(lines), [])
                self.assertEqual(len(files), 2)
                self.assertFalse(os.path.exists(os.path.join(self.work, "hidden-ran")))
                self.assertEqual(status, 0)

    def test_script_of_the_archive_runs(self):
        archive = raw_zip([NEXT], comment=b"Setup=touch ../setup-ran\r\n")
        status, lines, files = self.run_stub(archive)
        self.assertEqual((status, errors(lines)), (0, []))
        self.assertTrue(os.path.exists(os.path.join(self.work, "setup-ran")))


if __name__ == "__main__":
    unittest.main()
