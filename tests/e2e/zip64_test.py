"""ZIP64 archives end to end on the Linux self-extractor: Info-ZIP zip forced to ZIP64 (-fz),
written to a pipe (data descriptors with 8-byte sizes), Python's zipfile with more than 65,535
entries and with ZIP64 local headers; and damaged ZIP64 records, which end with the usual error
lines and write nothing outside the destination. Entries beyond 4 GB: tests/large/zip64_4gb.sh."""
import io
import os
import shutil
import struct
import subprocess
import unittest
import zipfile

from stub_run import Unseekable, errors, extract, scratch, write_tree

TREE = {
    "readme.txt": b"ZIP64 end to end\n",
    "empty.bin": b"",
    "docs/numbers.txt": b"".join(b"%d\n" % i for i in range(30000)),
    "docs/deep/pattern.bin": bytes((i * 7 + 3) % 256 for i in range(100000)),
}
DAMAGED = "! The archive either in unknown format or damaged"
MANY = 70000  # more than a 16-bit count holds


def zip64_end_fields(archive):
    """Offsets of the ZIP64 end record and its locator in an archive without a comment."""
    locator = len(archive) - 22 - 20
    assert archive[locator:locator + 4] == b"PK\x06\x07"
    record = struct.unpack_from("<Q", archive, locator + 8)[0]
    assert archive[record:record + 4] == b"PK\x06\x06"
    return record, locator


def patched(archive, offset, fmt, value):
    data = bytearray(archive)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


class Zip64Test(unittest.TestCase):
    def setUp(self):
        self.work = scratch(self, "vsfx-zip64-")
        self.source = os.path.join(self.work, "source")
        write_tree(self.source, TREE)

    def run_stub(self, archive_bytes):
        """The archive run in a fresh destination: (status, progress and error lines, files of
        the destination), once nothing was written beside the destination."""
        found = extract(self.work, archive_bytes, timeout=300)
        self.assertEqual(sorted(os.listdir(self.work)), ["dest", "source", "x.run"])
        return found

    def info_zip(self, *arguments, stdin=None):
        result = subprocess.run(["zip", "-q", *arguments], cwd=self.source, input=stdin,
                                stdout=subprocess.PIPE, check=True)
        return result.stdout

    def info_zip_file(self, *options):
        path = os.path.join(self.work, "info.zip")
        self.info_zip(*options, "-r", path, ".")
        with open(path, "rb") as archive:
            data = archive.read()
        os.remove(path)
        return data

    def python_zip(self, stream=None, force_zip64=True):
        target = stream if stream is not None else io.BytesIO()
        with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
            for name in sorted(TREE):
                with archive.open(name, "w", force_zip64=force_zip64) as entry:
                    entry.write(TREE[name])
        return bytes(target.data) if stream is not None else target.getvalue()

    def test_zip64_archives_from_real_tools_extract_byte_exact(self):
        if not shutil.which("zip"):
            self.skipTest("Info-ZIP zip is needed")
        cases = {
            "zip -fz (ZIP64 records on small files)": lambda: self.info_zip_file("-fz"),
            "zipfile with ZIP64 local headers": self.python_zip,
            "zipfile with ZIP64 local headers, to a pipe": lambda: self.python_zip(stream=Unseekable()),
        }
        for name, make in cases.items():
            with self.subTest(name):
                archive = make()
                self.assertTrue(b"PK\x06\x07" in archive or b"\x01\x00\x10\x00" in archive,
                                "the tool wrote no ZIP64 record")
                status, lines, files = self.run_stub(archive)
                self.assertEqual(errors(lines), [])
                self.assertEqual(files, TREE)
                self.assertEqual(status, 0)

    def test_standard_input_streamed_by_zip(self):
        """zip of its standard input to a pipe knows no size in advance: ZIP64 local header and a
        data descriptor with 8-byte sizes."""
        if not shutil.which("zip"):
            self.skipTest("Info-ZIP zip is needed")
        data = TREE["docs/numbers.txt"]
        archive = self.info_zip("-", "-", stdin=data)
        self.assertEqual(archive[4:6], b"\x2d\x00")  # version 4.5 needed: ZIP64
        status, lines, files = self.run_stub(archive)
        self.assertEqual((status, lines, files), (0, ["Extracting -"], {"-": data}))

    def test_more_than_65535_entries(self):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
            for i in range(MANY):
                archive.writestr("many/%03d/%05d" % (i // 1000, i), b"%d" % i)
        archive = buffer.getvalue()
        self.assertEqual(struct.unpack_from("<H", archive, len(archive) - 22 + 10)[0], 0xFFFF)
        status, lines, files = self.run_stub(archive)
        self.assertEqual(errors(lines), [])
        self.assertEqual(len(files), MANY)
        self.assertEqual(files["many/069/69999"], b"69999")
        self.assertEqual(files["many/000/00000"], b"0")
        self.assertEqual(status, 0)

    def test_damaged_zip64_records(self):
        if not shutil.which("zip"):
            self.skipTest("Info-ZIP zip is needed")
        good = self.info_zip_file("-fz")
        record, locator = zip64_end_fields(good)
        entries = len(TREE) + 2  # with the two folders
        cases = {
            "directory offset past the end of the file": patched(good, record + 48, "<Q", 1 << 40),
            "directory size past the end of the file": patched(good, record + 40, "<Q", 1 << 40),
            "count more than the directory can hold": patched(
                patched(good, record + 32, "<Q", 1 << 33), record + 24, "<Q", 1 << 33),
            "locator pointing at no ZIP64 end record": patched(
                patched(good, locator + 8, "<Q", 3), record, "<I", 0),
            "count contradicting the end record's own": patched(
                good, len(good) - 22 + 10, "<H", entries + 1),
            "count contradicting the directory's size": patched(
                patched(good, record + 32, "<Q", 1000), len(good) - 22 + 10, "<H", 0xFFFF),
        }
        for name, archive in cases.items():
            with self.subTest(name):
                status, lines, files = self.run_stub(archive)
                self.assertEqual(lines, [DAMAGED])
                self.assertEqual(files, {})
                self.assertEqual(status, 1)

    def test_count_beyond_the_directory_extracts_nothing(self):
        """The end records' count must be the directory's: one more is damage, found before
        anything is written."""
        if not shutil.which("zip"):
            self.skipTest("Info-ZIP zip is needed")
        good = self.info_zip_file("-fz")
        record, _ = zip64_end_fields(good)
        count = len(TREE) + 2 + 1  # one more than the files and the two folders
        archive = patched(patched(good, record + 32, "<Q", count), record + 24, "<Q", count)
        end = len(archive) - 22
        archive = patched(patched(archive, end + 8, "<H", count), end + 10, "<H", count)
        status, lines, files = self.run_stub(archive)
        self.assertEqual(lines, [DAMAGED])
        self.assertEqual(files, {})
        self.assertEqual(status, 1)

    def test_locator_look_alike_in_a_plain_archive(self):
        """The 20 bytes before a plain end record may look like a ZIP64 locator (here, the last
        entry's comment): the end record holds all its values, so the archive is read as it is."""
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
            for key in sorted(TREE):
                archive.writestr(key, TREE[key])
            archive.infolist()[-1].comment = b"PK\x06\x07" + bytes(4) + struct.pack("<Q", 0) + bytes(4)
        status, lines, files = self.run_stub(buffer.getvalue())
        self.assertEqual(errors(lines), [])
        self.assertEqual(files, TREE)
        self.assertEqual(status, 0)

    def test_zip64_field_pointing_outside_the_file(self):
        """A central header whose local header offset, given in its ZIP64 field, lies beyond the
        file: that header is broken, and nothing is written for it."""
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
            for key in sorted(TREE):
                archive.writestr(key, TREE[key])
        data = bytearray(buffer.getvalue())
        at = data.find(b"PK\x01\x02")
        name_length, extra_length = struct.unpack_from("<HH", data, at + 28)
        self.assertEqual(extra_length, 0)
        first = bytes(data[at + 46:at + 46 + name_length]).decode()
        field = struct.pack("<HHQ", 1, 8, 1 << 40)
        struct.pack_into("<I", data, at + 42, 0xFFFFFFFF)
        struct.pack_into("<H", data, at + 30, len(field))
        data[at + 46 + name_length:at + 46 + name_length] = field
        end = len(data) - 22
        struct.pack_into("<I", data, end + 12, struct.unpack_from("<I", data, end + 12)[0] + len(field))
        status, lines, files = self.run_stub(bytes(data))
        self.assertEqual(lines, ['! File "%s" header broken' % first])
        self.assertEqual(files, {})
        self.assertEqual(status, 1)

if __name__ == "__main__":
    unittest.main()
