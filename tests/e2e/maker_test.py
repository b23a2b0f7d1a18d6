"""vsfx-make end to end: self-extracting files from folders and from archives made by other
tools, read back by unzip, zipfile and the stub itself; and every refusal, with nothing left
at the output path."""
import os
import pty
import re
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile
import zlib
import xml.etree.ElementTree as ElementTree

import check_exe
from encrypted_zip import passes_check

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("VSFX_BUILD", os.path.join(SOURCE, "build", "host"))
MAKER = os.path.join(BUILD, "vsfx-make")
# The Windows programs the maker finds beside itself (build/<kind>/vsfx.exe next to its build).
WINDOWS_STUBS = {kind: os.path.join(os.path.dirname(BUILD), kind, "vsfx.exe") for kind in ("win32", "win64")}
INVOKER_SLOT = b'level="asInvoker"' + b" " * 12

TREE = {
    "readme.txt": b"made by vsfx-make\n",
    "empty.bin": b"",
    "docs/text.txt": b"some words repeat, some words repeat\n" * 4000,
    "docs/deep/noise.bin": os.urandom(70000),
    "caf\u00e9 cr\u00e8me.txt": b"code page 437 name\n",
}


def run(args, cwd, stdin=subprocess.DEVNULL, timeout=120):
    return subprocess.run(args, cwd=cwd, stdin=stdin, capture_output=True, timeout=timeout)


def end_record(script, comment_length=None):
    """An end-of-central-directory record with script as its comment. Its fields hold no NUL
    byte (the stub never reads them; blank lines lengthen the script), so that an archive
    comment can carry it."""
    while comment_length is None and not (len(script) & 0xFF and len(script) >> 8):
        script += b"\n"
    length = len(script) if comment_length is None else comment_length
    return b"PK\x05\x06" + struct.pack("<HHHHIIH", 0x0101, 0x0101, 0x0101, 0x0101,
                                         0x01010101, 0x01010101, length) + script


def python_zip(path, comment=b"", last_comment=b""):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", b"read me\n")
        last = zipfile.ZipInfo("last.txt", (2020, 1, 1, 0, 0, 0))
        last.comment = last_comment
        z.writestr(last, b"last\n")
        z.comment = comment


def fake_pe(*manifests):
    """The smallest file the maker takes for a Windows stub ("MZ", and "PE\\0\\0" where it
    points), holding the given manifest texts: enough to see how --admin treats them."""
    head = bytearray(b"MZ" + bytes(62))
    struct.pack_into("<I", head, 0x3C, 64)
    return bytes(head) + b"PE\0\0" + bytes(60) + b"".join(manifests)


def manifest_of(program):
    with open(program, "rb") as f:
        return check_exe.Image(f.read()).resources()[(check_exe.RT_MANIFEST, 1)]


def execution_level(manifest):
    found = ElementTree.fromstring(manifest).findall(".//{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
    return [(level.get("level"), level.get("uiAccess")) for level in found]


def tree_of(folder, follow_links=False):
    files = {}
    for root, _, names in os.walk(folder, followlinks=follow_links):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def end_fields(data):
    """The end record's fields of an archive without a comment, and its ZIP64 end record's
    (found through the locator just before it), or None."""
    at = len(data) - 22
    assert data[at:at + 4] == b"PK\x05\x06"
    _, _, _, count, size, offset, _ = struct.unpack_from("<HHHHIIH", data, at + 4)
    fields = {"count": count, "central_size": size, "central_offset": offset, "zip64": None}
    if data[at - 20:at - 16] == b"PK\x06\x07":
        record = struct.unpack_from("<Q", data, at - 12)[0]
        assert record == at - 20 - 56 and data[record:record + 4] == b"PK\x06\x06"
        count, _, size, offset = struct.unpack_from("<QQQQ", data, record + 24)
        fields["zip64"] = {"count": count, "size": size, "offset": offset}
    return fields


def zip64_field(extra):
    """The data of the ZIP64 extra field (0x0001), or None."""
    at = 0
    while at + 4 <= len(extra):
        kind, size = struct.unpack_from("<HH", extra, at)
        if kind == 1:
            return extra[at + 4:at + 4 + size]
        at += 4 + size
    return None


def offsets_in_zip64_fields(data):
    """A plain archive (no comment, no extra fields) rewritten so that every local header offset
    and the end record's count, size and offset are left to ZIP64 records."""
    end = len(data) - 22
    _, _, _, count, size, offset, _ = struct.unpack_from("<HHHHIIH", data, end + 4)
    central, at = b"", offset
    for _ in range(count):
        header = bytearray(data[at:at + 46])
        names = sum(struct.unpack_from("<HHH", header, 28))
        local = struct.unpack_from("<I", header, 42)[0]
        struct.pack_into("<H", header, 6, 45)
        struct.pack_into("<H", header, 30, 12)
        struct.pack_into("<I", header, 42, 0xFFFFFFFF)
        central += bytes(header) + data[at + 46:at + 46 + names] + struct.pack("<HHQ", 1, 8, local)
        at += 46 + names
    record = offset + len(central)
    return (data[:offset] + central +
            b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, count, count, len(central), offset) +
            b"PK\x06\x07" + struct.pack("<IQI", 0, record, 1) +
            b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))


class MakerTest(unittest.TestCase):
    def setUp(self):
        if not os.access(MAKER, os.X_OK):
            self.skipTest("vsfx-make is not built")
        self.work = tempfile.mkdtemp(prefix="vsfx-maker-")
        self.src = os.path.join(self.work, "src")
        for name, data in TREE.items():
            path = os.path.join(self.src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(self.src, "empty folder"))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def make(self, *args):
        return run([MAKER, *args], cwd=self.work)

    def assert_refused(self, made, message, output="out.run"):
        self.assertEqual(made.returncode, 1, made.stdout)
        self.assertIn(message, made.stderr.decode())
        leftovers = [n for n in os.listdir(self.work) if n.startswith(output)]
        self.assertEqual(leftovers, [])

    def extract(self, program, stdin=subprocess.DEVNULL):
        dest = tempfile.mkdtemp(dir=self.work, prefix="out-")
        result = run([os.path.join(self.work, program)], cwd=dest, stdin=stdin)
        return dest, result

    def test_from_folder_extracts_exactly_and_reads_back_with_other_tools(self):
        made = self.make("-o", "app.run", "--title", "App", "--text", "100% ready", "src")
        self.assertEqual(made.returncode, 0, made.stderr)
        dest, result = self.extract("app.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(tree_of(dest), tree_of(self.src))
        self.assertTrue(os.path.isdir(os.path.join(dest, "empty folder")))
        out = result.stdout.decode()
        self.assertIn("App\n===\n100% ready\n", out)
        test = run(["unzip", "-t", "app.run"], cwd=self.work)
        self.assertEqual(test.returncode, 0, test.stdout)
        with zipfile.ZipFile(os.path.join(self.work, "app.run")) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.comment, b"Title=App\r\nText=100% ready\r\n")
            methods = {i.filename: i.compress_type for i in z.infolist()}
            self.assertEqual(methods["docs/text.txt"], zipfile.ZIP_DEFLATED)
            self.assertEqual(methods["docs/deep/noise.bin"], zipfile.ZIP_STORED)

    def test_many_small_files_extract_exactly(self):
        # Many entries of a few hundred bytes in nested folders: the stub extracts exactly the
        # tree, and unzip finds every entry intact.
        many = os.path.join(self.work, "many")
        for i in range(300):
            path = os.path.join(many, "d%d" % (i % 7), "s%d" % (i % 3), "f%03d.txt" % i)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write((b"line %d of a small file\n" % i) * (i % 40 + 4))
        made = self.make("-o", "many.run", "many")
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn(b"many.run: 328 entries", made.stdout)  # 300 files in 28 folders
        dest, result = self.extract("many.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(tree_of(dest), tree_of(many))
        test = run(["unzip", "-t", "many.run"], cwd=self.work)
        self.assertEqual(test.returncode, 0, test.stdout)
        self.assertIn(b"No errors detected", test.stdout)

    def test_check_refuses_an_archive_the_stub_would_fault(self):
        # The check reads the result in memory, as the stub's --check does, and still meets
        # what an extraction would report: damaged data, a name the stub refuses, and a file
        # that another entry needs as a folder.
        cases = [
            ("damaged data", [("data.txt", b"some words repeat " * 100)], "the stub reports \"CRC failed in data.txt"),
            ("unsafe name", [("ok.txt", b"fine\n"), ("../evil.txt", b"evil\n")],
             "the stub reports \"Unsafe name ../evil.txt"),
            ("zero-width space, a folder that reads as a climb", [("a\u200b/..\u200b/x.txt", b"x\n")],
             "the stub reports \"Unsafe name a\\xe2\\x80\\x8b/..\\xe2\\x80\\x8b/x.txt"),
            ("file and folder", [("a", b"file\n"), ("a/b", b"below\n")], "a is a file and also a folder"),
        ]
        for label, entries, message in cases:
            with self.subTest(label):
                archive = os.path.join(self.work, "fault.zip")
                with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
                    for name, data in entries:
                        z.writestr(zipfile.ZipInfo(name), data)
                if label == "damaged data":  # a byte of the stored data flipped
                    with open(archive, "r+b") as f:
                        f.seek(30 + len("data.txt") + 10)
                        byte = f.read(1)
                        f.seek(-1, os.SEEK_CUR)
                        f.write(bytes([byte[0] ^ 0x55]))
                self.assert_refused(self.make("-o", "out.run", archive), "check failed: " + message)

    def test_version_and_quiet(self):
        with open(os.path.join(SOURCE, "core", "version.h")) as f:
            version = re.search(r'#define VSFX_VERSION "([^"]+)"', f.read()).group(1)
        # (arguments, status, standard output, what the terminal shows on stderr)
        cases = [
            (["--version"], 0, "vsfx-make %s\n" % version, ""),
            # Meant to set a text: never a success that wrote nothing.
            (["-o", "out.run", "--version", "src"], 2, "", "--version takes KEY=VALUE, not \"src\""),
            (["-o", "out.run", "--version", "ProductName", "App", "src"], 2, "",
             "--version takes KEY=VALUE, not \"ProductName\""),
            (["-o", "out.run", "--version", "", "src"], 2, "", "--version takes KEY=VALUE, not \"\""),
            (["-o", "out.run", "src", "--version"], 2, "", "--version at the end takes no KEY=VALUE"),
            (["-q", "-o", "q.run", "src"], 0, "", ""),
            (["--quiet", "-o", "q.exe", "--stub", "linux", "src"], 0, "", ""),
            (["-q", "-o", "q.run", "missing"], 1, "", "vsfx-make: missing does not exist"),
            (["--version", "ProductName=App"], 1, "", "no output file"),  # a setting, not the print
        ]
        for args, status, out, shown in cases:
            with self.subTest(" ".join(args)):
                made, terminal = self.make_on_terminal(*args)
                self.assertEqual(made.returncode, status, terminal)
                self.assertEqual(made.stdout.decode(), out)
                if shown:
                    self.assertIn(shown, terminal.decode())
                else:
                    self.assertEqual(terminal, b"")
        self.assertFalse(os.path.exists(os.path.join(self.work, "out.run")))
        dest, result = self.extract("q.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(tree_of(dest), tree_of(self.src))

    def test_read_only_and_times_are_kept(self):
        path = os.path.join(self.src, "readme.txt")
        os.chmod(path, 0o444)
        os.utime(path, (1_000_000_000, 1_000_000_000))
        self.assertEqual(self.make("-o", "app.run", "src").returncode, 0)
        dest, result = self.extract("app.run")
        self.assertEqual(result.returncode, 0)
        out = os.path.join(dest, "readme.txt")
        self.assertFalse(os.stat(out).st_mode & 0o222)
        self.assertEqual(int(os.stat(out).st_mtime), 1_000_000_000)

    def test_password_encrypts_and_the_stub_asks(self):
        made = self.make("-o", "secret.run", "--password", "p\u00e4ss w", "--encryption", "zipcrypto", "src")
        self.assertEqual(made.returncode, 0, made.stderr)
        with zipfile.ZipFile(os.path.join(self.work, "secret.run")) as z:
            self.assertTrue(all(i.flag_bits & 1 for i in z.infolist() if not i.is_dir()))
            z.setpassword("p\u00e4ss w".encode("cp437"))
            self.assertIsNone(z.testzip())
        dest = tempfile.mkdtemp(dir=self.work)
        result = subprocess.run([os.path.join(self.work, "secret.run")], cwd=dest,
                                input="p\u00e4ss w\n".encode(), capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(tree_of(dest), tree_of(self.src))
        self.assertEqual(result.stdout.decode().count("Password for"), 1)

    def test_password_forms_typed_before_the_key_fail_every_header_check(self):
        # A typed form that passed an entry's check (one header in 256) would be taken and end
        # in a CRC error; over 1000 entries at least one would, unless the maker prevents it.
        many = os.path.join(self.work, "many")
        os.mkdir(many)
        for i in range(1000):
            with open(os.path.join(many, "%04d.txt" % i), "wb") as f:
                f.write(b"entry %d\n" % i)
        made = self.make("-o", "many.run", "--password", "\u00e9t\u00e9", "--encryption", "zipcrypto", "many")
        self.assertEqual(made.returncode, 0, made.stderr)
        program = os.path.join(self.work, "many.run")
        self.assertTrue(passes_check(program, "\u00e9t\u00e9".encode("cp437")))
        for form in ("utf-8", "latin-1"):
            with self.subTest(form):
                self.assertFalse(passes_check(program, "\u00e9t\u00e9".encode(form)))

    def test_from_archives_of_other_tools(self):
        makers = {
            "zip": ["zip", "-q", "-r", "-X"],
            "7z": ["7z", "a", "-tzip", "-mx=9", "-bd", "-bso0"],
            "bsdtar": ["bsdtar", "--format", "zip", "-cf"],
        }
        for tool, command in makers.items():
            if shutil.which(command[0]) is None:
                continue
            with self.subTest(tool=tool):
                archive = os.path.join(self.work, tool + ".zip")
                made = run(command + [archive, "."], cwd=self.src)
                self.assertEqual(made.returncode, 0, made.stderr)
                made = self.make("-o", tool + ".run", "--overwrite", archive)
                self.assertEqual(made.returncode, 0, made.stderr)
                dest, result = self.extract(tool + ".run")
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(tree_of(dest), tree_of(self.src))
        archive = os.path.join(self.work, "py.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in TREE.items():
                z.writestr(name, data)
            z.comment = b"Text=from the archive"
        made = self.make("-o", "py.run", "--title", "Added", archive)
        self.assertEqual(made.returncode, 0, made.stderr)
        with zipfile.ZipFile(os.path.join(self.work, "py.run")) as z:
            self.assertEqual(z.comment, b"Text=from the archive\r\nTitle=Added\r\n")
        dest, result = self.extract("py.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(tree_of(dest), TREE)

    def test_refusals_leave_nothing_at_the_output(self):
        long_value = "x" * 260
        cases = [
            ("line break", ["--title", "one\ntwo", "src"], "line break"),
            ("long setup", ["--setup", long_value, "src"], "longer than 259"),
            ("long path", ["--path", long_value, "src"], "longer than 259"),
            ("script past a comment's size", [*sum((["--text", "t" * 4000] for _ in range(17)), []), "src"],
             "65,535"),
            ("line past 4095 bytes", ["--text", "t" * 4091, "src"], "4095 bytes"),
            ("long path in characters", ["--path", "\u00e9" * 260, "src"], "longer than 259"),
            ("missing input", ["nothing-here"], "nothing-here does not exist"),
            ("not an archive", ["src/readme.txt"], "not a ZIP archive"),
            ("unknown option", ["--colour", "src"], "unknown option"),
            ("password too long", ["--password", "p" * 81, "src"], "1 to 80"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                made = self.make("-o", "out.run", *args)
                self.assertNotEqual(made.returncode, 0)
                self.assertIn(message, made.stderr.decode())
                self.assertEqual(sorted(os.listdir(self.work)), ["src"])

        # A name that is no UTF-8 text cannot be stored as UTF-8.
        with open(os.path.join(self.src.encode(), b"bad\xff.txt"), "wb") as f:
            f.write(b"x")
        made = self.make("-o", "out.run", "src")
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("not UTF-8", made.stderr.decode(errors="replace"))
        self.assertEqual(sorted(os.listdir(self.work)), ["src"])

    def test_script_in_utf8_where_code_page_437_lacks_a_character(self):
        # Values may hold "=": the stub reads such a line from the key's "=" on.
        cases = [  # title, the script's first bytes
            ("Caf\u00e9 =", b"Title=Caf\x82 =\r\n"),
            ("\u65e5\u672c\u8a9e", b"\xef\xbb\xbfTitle=\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\r\n"),
        ]
        for title, script in cases:
            with self.subTest(title):
                made = self.make("-o", "t.run", "--title", title, "--text", "x=1, y=2",
                                 "--setup", "./setup.sh --prefix=/opt/x", "src")
                self.assertEqual(made.returncode, 0, made.stderr)
                with zipfile.ZipFile(os.path.join(self.work, "t.run")) as z:
                    self.assertTrue(z.comment.startswith(script), z.comment)
                result = run([os.path.join(self.work, "t.run"), "--noexec", "--target", "out-" + title], cwd=self.work)
                self.assertEqual(result.returncode, 0, result.stdout)
                shown = result.stdout.decode().splitlines()
                self.assertEqual(shown[0], title)
                self.assertIn("x=1, y=2", shown)
                self.assertIn("Not run (--noexec): ./setup.sh --prefix=/opt/x", shown)

        # A comment of MS-DOS origin is carried over into the UTF-8 script as the stub read it.
        archive = os.path.join(self.work, "dos.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("a.txt", b"a")
            z.comment = b"Text=\x81ber"
        made = self.make("-o", "t.run", "--title", "\u65e5\u672c", archive)
        self.assertEqual(made.returncode, 0, made.stderr)
        with zipfile.ZipFile(os.path.join(self.work, "t.run")) as z:
            self.assertEqual(z.comment, "\ufeffText=\u00fcber\r\nTitle=\u65e5\u672c\r\n".encode())

    def test_setup_with_an_unquoted_path_holding_a_space_is_refused(self):
        # The program is the first word: an unquoted path with a space would start another one.
        os.makedirs(os.path.join(self.src, "My App"))
        with open(os.path.join(self.src, "My App", "setup.exe"), "wb") as f:
            f.write(b"x")
        cases = [  # setup command, the program the message names (None: accepted)
            ("My App\\setup.exe /q", "My App\\setup.exe"),
            ("./My App/setup.exe", "./My App/setup.exe"),
            ("C:\\Program Files\\My App\\setup.exe /quiet", "C:\\Program Files\\My App\\setup.exe"),
            ('"My App\\setup.exe" /q', None),
            ("C:\\Tools\\run.exe /dir C:\\x y", None),
            ("msiexec /i app.msi", None),
            ("sh My App/setup.exe", None),
        ]
        for setup, program in cases:
            with self.subTest(setup):
                made = self.make("-o", "out.exe", "--setup", setup, "src")
                if program is None:
                    self.assertEqual(made.returncode, 0, made.stderr)
                    os.remove(os.path.join(self.work, "out.exe"))
                else:
                    self.assert_refused(made, 'not "%s": put the program in double quotes: "%s"' % (program, program),
                                        "out.exe")

    def test_names_outside_ascii_are_stored_in_utf8(self):
        # ASCII names stay as every unzip reads them (no flag; made on Unix, whose names are
        # read as they are); any other name, in code page 437 or not, goes in UTF-8 with
        # bit 11, from a folder or kept from an archive.
        names = {"\u65e5\u672c/\u8a9e.txt": b"japanese\n", "\u0394\u03b5\u03bb\u03c4\u03b1.txt": b"greek\n",
                 "emoji \U0001F600.txt": b"astral\n"}
        for name, data in names.items():
            path = os.path.join(self.src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        made = self.make("-o", "names.run", "src")
        self.assertEqual(made.returncode, 0, made.stderr)
        with zipfile.ZipFile(os.path.join(self.work, "names.run")) as z:
            self.assertIsNone(z.testzip())
            for info in z.infolist():
                with self.subTest(info.filename):
                    self.assertEqual(info.create_system, 3)
                    self.assertEqual(bool(info.flag_bits & 0x800), not info.filename.isascii())
            self.assertIn("caf\u00e9 cr\u00e8me.txt", z.namelist())
            self.assertIn("\u65e5\u672c/\u8a9e.txt", z.namelist())
        dest, result = self.extract("names.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(tree_of(dest), tree_of(self.src))

        archive = os.path.join(self.work, "names.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in names.items():
                z.writestr(name, data)
        made = self.make("-o", "kept.run", archive)
        self.assertEqual(made.returncode, 0, made.stderr)
        dest, result = self.extract("kept.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(tree_of(dest), {os.path.normpath(k): v for k, v in names.items()})

    def test_inputs_the_stub_cannot_take_are_named(self):
        # Each refused before anything is written, with the reason rather than a failed check.
        encrypted = os.path.join(self.work, "encrypted.zip")
        run(["zip", "-q", "-r", "-P", "secret", encrypted, "."], cwd=self.src)
        aes = os.path.join(self.work, "aes.zip")
        python_zip(aes)
        with open(aes, "r+b") as f:
            data = f.read()
            central = data.rindex(b"PK\x01\x02")
            f.seek(central + 10)
            f.write(struct.pack("<H", 99))
        not_stub = os.path.join(self.work, "notzip.txt")
        with open(not_stub, "wb") as f:
            f.write(b"MZ not a program at all, only text" * 4)
        cases = [
            ("encrypted without --password", [encrypted], "encrypted"),
            ("AES entry", ["--password", "x", aes], "AES"),
            ("a stub that is no program", ["--stub", not_stub, "src"], "not a program"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                made = self.make("-o", "out.run", *args)
                self.assert_refused(made, message)
        self.assertIn("--password", self.make("-o", "out.run", encrypted).stderr.decode())
        made = self.make("-o", "out.run", "--password", "secret", encrypted)
        self.assertEqual(made.returncode, 0, made.stderr)
        made = self.make("-o", "-", "src")
        self.assertEqual(made.returncode, 1)
        self.assertIn("-o -", made.stderr.decode())
        self.assertEqual(made.stdout, b"")

    def test_output_that_is_the_input_is_refused_and_the_input_kept(self):
        archive = os.path.join(self.work, "same.zip")
        python_zip(archive)
        with open(archive, "rb") as f:
            before = f.read()
        os.symlink("same.zip", os.path.join(self.work, "link.zip"))
        os.link(archive, os.path.join(self.work, "hard.zip"))
        os.mkdir(os.path.join(self.work, "sub"))
        for output in ("same.zip", "sub/../same.zip", os.path.abspath(archive), "link.zip", "hard.zip"):
            with self.subTest(output):
                made = self.make("-o", output, "same.zip")
                self.assertEqual(made.returncode, 1)
                self.assertIn("is the input", made.stderr.decode())
                with open(archive, "rb") as f:
                    self.assertEqual(f.read(), before)
        made = self.make("-o", "src/docs/app.run", "src")
        self.assertEqual(made.returncode, 1)
        self.assertIn("lies in the folder", made.stderr.decode())
        self.assertEqual(tree_of(self.src), {k.replace("/", os.sep): v for k, v in TREE.items()})

    def test_zip64_records_only_where_needed(self):
        # A small folder: classic records only, every entry version 2.0 without a ZIP64 field.
        self.assertEqual(self.make("-o", "small.run", "src").returncode, 0)
        with open(os.path.join(self.work, "small.run"), "rb") as f:
            data = f.read()
        end = end_fields(data)
        self.assertNotIn(b"PK\x06\x06", data[end["central_offset"]:])
        self.assertNotIn(b"PK\x06\x07", data[end["central_offset"]:])
        with zipfile.ZipFile(os.path.join(self.work, "small.run")) as z:
            self.assertEqual(end["count"], len(z.infolist()))
            for info in z.infolist():
                self.assertEqual((info.extract_version, zip64_field(info.extra)), (20, None), info.filename)

    @unittest.skipIf(os.environ.get("VSFX_SANITIZED") == "1",
                     "65,664 files take minutes under the sanitizers: the plain build runs this")
    def test_more_than_65535_entries(self):
        # Tiny files in folders: the count alone needs the ZIP64 end record, and nothing else.
        # The stub reads every entry back with --check, which writes nothing (zip64_e2e extracts
        # such an archive file by file); the CRCs stand for the files' bytes.
        files = {"d%02d/%04d" % (folder, i): b"%d/%d\n" % (folder, i) for folder in range(64) for i in range(1025)}
        many = os.path.join(self.work, "many")
        for folder in range(64):
            os.makedirs(os.path.join(many, "d%02d" % folder))
        for name, data in files.items():
            with open(os.path.join(many, name), "wb") as f:
                f.write(data)
        entries = 64 + len(files)
        made = self.make("-o", "many.run", "many")
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(os.path.join(self.work, "many.run"), "rb") as f:
            data = f.read()
        end = end_fields(data)
        self.assertEqual(end["count"], 0xFFFF)
        self.assertEqual(end["zip64"], {"count": entries, "size": end["central_size"],
                                        "offset": end["central_offset"]})
        with zipfile.ZipFile(os.path.join(self.work, "many.run")) as z:
            self.assertEqual(len(z.infolist()), entries)
            self.assertEqual({i.extract_version for i in z.infolist()}, {20})
            self.assertEqual({i.filename: i.CRC for i in z.infolist() if not i.is_dir()},
                             {name: zlib.crc32(data) for name, data in files.items()})
        checked = run([os.path.join(self.work, "many.run"), "--check"], cwd=self.work)
        self.assertEqual(checked.returncode, 0, checked.stdout[-500:] + checked.stderr[-500:])
        out = checked.stdout.decode().splitlines()
        self.assertEqual(out[-1], "No errors: every entry is intact.")
        folders = {"d%02d/" % folder for folder in range(64)}
        self.assertEqual({line[len("Checking "):] for line in out if line.startswith("Checking ")},
                         set(files) | folders)

    def test_zip64_archives_are_kept_and_extract(self):
        # Info-ZIP forced to ZIP64, and one whose every local header offset is in its ZIP64
        # field, with a ZIP64 end record that holds the count and the directory's place: the
        # entries are kept byte for byte, only their offsets move by the stub's size.
        inputs = {}
        if shutil.which("zip"):
            inputs["zip -fz"] = os.path.join(self.work, "fz.zip")
            made = run(["zip", "-q", "-r", "-X", "-fz", inputs["zip -fz"], "."], cwd=self.src)
            self.assertEqual(made.returncode, 0, made.stderr)
        plain = os.path.join(self.work, "plain.zip")
        with zipfile.ZipFile(plain, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in TREE.items():
                z.writestr(name, data)
        inputs["offsets in ZIP64 fields"] = os.path.join(self.work, "offsets64.zip")
        with open(plain, "rb") as f, open(inputs["offsets in ZIP64 fields"], "wb") as out:
            out.write(offsets_in_zip64_fields(f.read()))
        for name, archive in inputs.items():
            with self.subTest(name):
                made = self.make("-o", "kept.run", archive)
                self.assertEqual(made.returncode, 0, made.stderr)
                program = os.path.join(self.work, "kept.run")
                with zipfile.ZipFile(archive) as before, zipfile.ZipFile(program) as after:
                    shift = {a.header_offset - b.header_offset
                             for a, b in zip(after.infolist(), before.infolist())}
                    self.assertEqual(len(shift), 1)
                    for a, b in zip(after.infolist(), before.infolist()):
                        self.assertEqual((a.filename, a.CRC, a.compress_size, a.file_size),
                                         (b.filename, b.CRC, b.compress_size, b.file_size))
                        if name == "offsets in ZIP64 fields":
                            self.assertEqual(zip64_field(a.extra), struct.pack("<Q", a.header_offset))
                        else:
                            self.assertEqual(a.extra, b.extra)
                    self.assertIsNone(after.testzip())
                    entries_end = before.start_dir
                with open(archive, "rb") as f, open(program, "rb") as g:
                    g.seek(shift.pop())
                    self.assertEqual(g.read(entries_end), f.read(entries_end))
                dest, result = self.extract("kept.run")
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(tree_of(dest), tree_of(self.src))
        # The end record leaves its values to a ZIP64 end record that is not there.
        with open(plain, "rb") as f:
            data = bytearray(f.read())
        struct.pack_into("<HH", data, len(data) - 22 + 8, 0xFFFF, 0xFFFF)
        with open(os.path.join(self.work, "lacking.zip"), "wb") as f:
            f.write(data)
        self.assert_refused(self.make("-o", "out.run", "lacking.zip"), "ZIP64 end record")
        # A locator's lookalike ending the last entry's comment, with no record before it: the
        # end record is read as it stands, by the stub as by the maker.
        python_zip(os.path.join(self.work, "lookalike.zip"), last_comment=b"PK\x06\x07" + bytes(16))
        made = self.make("-o", "lookalike.run", "lookalike.zip")
        self.assertEqual(made.returncode, 0, made.stderr)
        dest, result = self.extract("lookalike.run")
        self.assertEqual((result.returncode, sorted(os.listdir(dest))), (0, ["last.txt", "readme.txt"]))

    def test_large_files_in_pieces_same_bytes_for_any_thread_count(self):
        # Files past the whole-file limit are compressed in pieces joined into one deflate
        # stream; one that deflate cannot shrink is written again stored.
        words = b"".join(b"line %d of a long text that repeats a little\n" % i for i in range(250000))
        with open(os.path.join(self.src, "large.txt"), "wb") as f:
            f.write(words)
        with open(os.path.join(self.src, "large.bin"), "wb") as f:
            f.write(os.urandom(6 << 20) + words[:4 << 20])
        with open(os.path.join(self.src, "noise.bin"), "wb") as f:
            f.write(os.urandom(9 << 20))
        outputs = []
        for threads in ("1", "3"):
            made = self.make("-o", "t%s.run" % threads, "--threads", threads, "src")
            self.assertEqual(made.returncode, 0, made.stderr)
            with open(os.path.join(self.work, "t%s.run" % threads), "rb") as f:
                outputs.append(f.read())
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(run(["unzip", "-t", "t1.run"], cwd=self.work).returncode, 0)
        with zipfile.ZipFile(os.path.join(self.work, "t1.run")) as z:
            self.assertIsNone(z.testzip())
            methods = {i.filename: i.compress_type for i in z.infolist()}
        self.assertEqual(methods["large.txt"], zipfile.ZIP_DEFLATED)
        self.assertEqual(methods["large.bin"], zipfile.ZIP_DEFLATED)
        self.assertEqual(methods["noise.bin"], zipfile.ZIP_STORED)
        dest, result = self.extract("t1.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(tree_of(dest), tree_of(self.src))

        made = self.make("-o", "secret.run", "--password", "pw", "--encryption", "zipcrypto", "src")
        self.assertEqual(made.returncode, 0, made.stderr)
        # Info-ZIP's check: Python's zipfile decrypts under a megabyte a second.
        self.assertEqual(run(["unzip", "-t", "-P", "pw", "secret.run"], cwd=self.work).returncode, 0)
        dest = tempfile.mkdtemp(dir=self.work)
        result = subprocess.run([os.path.join(self.work, "secret.run")], cwd=dest, input=b"pw\n",
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(tree_of(dest), tree_of(self.src))

    def test_failed_write_leaves_nothing(self):
        # A file-size limit stops the writing half-way, while the workers still compress.
        with open(os.path.join(self.src, "large.bin"), "wb") as f:
            f.write(os.urandom(3 << 20) + b"some words repeat " * (400 << 10))
        made = run(["bash", "-c", 'ulimit -f 2048 && exec "$0" "$@"', MAKER, "-o", "out.run", "src"],
                   cwd=self.work)
        self.assert_refused(made, "cannot write")

    def make_on_terminal(self, *args):
        """The maker run with its stderr on a terminal: the result and what the terminal got."""
        leader, follower = pty.openpty()
        try:
            made = subprocess.run([MAKER, *args], cwd=self.work, stderr=follower,
                                  stdout=subprocess.PIPE, timeout=120)
            os.close(follower)
            follower = None
            shown = b""
            while True:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if follower is not None:
                os.close(follower)
            os.close(leader)
        return made, shown

    def test_progress_line_only_on_a_terminal(self):
        quiet = self.make("-o", "quiet.run", "src")
        self.assertEqual(quiet.returncode, 0, quiet.stderr)
        self.assertEqual(quiet.stderr, b"")
        shown, line = self.make_on_terminal("-o", "shown.run", "src")
        self.assertEqual(shown.returncode, 0)
        files = sum(1 for v in TREE.values())
        self.assertIn(b"\r", line)
        self.assertIn(b"of %d files" % files, line)
        self.assertIn(b"checking the result", line)
        self.assertTrue(line.endswith(b"\r\x1b[K"), line)

    def test_archive_comment_with_a_nul_is_refused(self):
        # The stub stops reading its script at the NUL: the maker's Silent line would be lost.
        archive = os.path.join(self.work, "nul.zip")
        python_zip(archive, comment=b"Text=before\x00after\r\n")
        self.assert_refused(self.make("-o", "out.run", "--silent", archive), "NUL")

    def test_end_records_hidden_in_the_archive_are_refused(self):
        # The maker takes the end record whose comment reaches the end of the file; the stub
        # takes the signature nearest to the end (for its extraction and its script alike),
        # even one that no comment byte follows.
        hidden = b"Setup=touch hidden-setup-ran\r\n"
        cases = [
            ("in the archive's comment",
             {"comment": b"Text=shown\r\n" + end_record(hidden) + b"Text=more\r\n"}, "check failed"),
            ("ending the archive's comment",
             {"comment": b"Text=shown\r\n" + end_record(b"", comment_length=0x0101)}, "end record at"),
        ]
        for name, where, message in cases:
            with self.subTest(name):
                archive = os.path.join(self.work, "hidden.zip")
                python_zip(archive, **where)
                self.assert_refused(self.make("-o", "out.run", archive), message)

        # One in the last entry's comment, before the record written, is never the stub's: no
        # script runs.
        python_zip(archive, last_comment=end_record(hidden))
        made = self.make("-o", "plain.run", archive)
        self.assertEqual(made.returncode, 0, made.stderr)
        dest, result = self.extract("plain.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(os.listdir(dest)), ["last.txt", "readme.txt"])

        # With a script of its own the stub reads the record written, never the hidden one.
        made = self.make("-o", "titled.run", "--title", "Titled", archive)
        self.assertEqual(made.returncode, 0, made.stderr)
        dest, result = self.extract("titled.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(os.listdir(dest)), ["last.txt", "readme.txt"])

    def test_tempmode_needs_a_setup_command(self):
        # Read as the stub reads the whole script: keys in any case, a bare key, later lines
        # replacing earlier ones, a Setup value too long for the stub having no effect.
        cases = [
            ("option alone", b"", ["--tempmode"], False),
            ("comment line", b"TempMode=1", [], False),
            ("bare key in lower case", b"tempmode\r\n", [], False),
            ("setup emptied by a later line", b"Setup=run.sh\r\nSETUP=", ["--tempmode"], False),
            ("setup too long for the stub", b"Setup=" + b"x" * 260, ["--tempmode"], False),
            ("setup option", b"", ["--tempmode", "--setup", "true"], True),
            ("setup in the comment", b"Setup=true\r\n", ["--tempmode"], True),
            # Outside code page 437 the script is UTF-8 after a byte-order mark, its Setup line
            # first: read as the stub reads it, the mark is no part of that line's key.
            ("setup option outside code page 437", b"", ["--tempmode", "--setup", "true # \u2713"], True),
        ]
        for name, comment, options, accepted in cases:
            with self.subTest(name):
                archive = os.path.join(self.work, "temp.zip")
                python_zip(archive, comment=comment)
                made = self.make("-o", "out.run", *options, archive)
                if accepted:
                    self.assertEqual(made.returncode, 0, made.stderr)
                    os.remove(os.path.join(self.work, "out.run"))
                else:
                    self.assert_refused(made, "TempMode but no Setup")

    def test_interrupted_maker_leaves_nothing(self):
        # Caught while its file beside OUT exists (the check writes nothing, in $TMPDIR
        # neither): stopped there, then sent the signal.
        with open(os.path.join(self.src, "big.bin"), "wb") as f:
            f.write(os.urandom(24 << 20))
        temp = os.path.join(self.work, "tmp")
        os.mkdir(temp)
        env = dict(os.environ, TMPDIR=temp)

        def beside():
            return [n for n in os.listdir(self.work) if n.startswith("out.run.")]
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                maker = subprocess.Popen([MAKER, "-o", "out.run", "src"], cwd=self.work, env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                try:
                    while maker.poll() is None and not beside():
                        time.sleep(0.001)
                    maker.send_signal(signal.SIGSTOP)
                    self.assertIsNone(maker.poll(), "the maker ended before it was stopped")
                    self.assertEqual(len(beside()), 1)
                    maker.send_signal(number)
                    maker.send_signal(signal.SIGCONT)
                    maker.wait(timeout=60)
                finally:
                    if maker.poll() is None:
                        maker.kill()
                        maker.wait()
                    maker.stderr.close()
                self.assertEqual(maker.returncode, -number)
                self.assertEqual(os.listdir(temp), [])
                self.assertEqual(sorted(os.listdir(self.work)), ["src", "tmp"])

    def test_stub_choice_and_help(self):
        helped = self.make("--help")
        self.assertEqual(helped.returncode, 0)
        for option in ("--stub", "--title", "--text", "--path", "--silent", "--overwrite",
                       "--setup", "--tempmode", "--password", "--dereference", "--admin"):
            self.assertIn(option, helped.stdout.decode())
        self.assertEqual(self.make("-o", "x.run", "--stub", "linux", "src").returncode, 0)
        with open(os.path.join(self.work, "x.run"), "rb") as f:
            self.assertEqual(f.read(4), b"\x7fELF")
        # .exe defaults to the 32-bit program; win64 names the x86-64 one.
        for name, options in (("win32", ()), ("win64", ("--stub", "win64"))):
            stub = os.path.join(SOURCE, "build", name, "vsfx.exe")
            if not os.path.exists(stub):
                continue
            with self.subTest(name):
                made = self.make("-o", name + ".exe", *options, "src")
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertIn(stub, made.stdout.decode())
                with open(os.path.join(self.work, name + ".exe"), "rb") as f, open(stub, "rb") as g:
                    self.assertEqual(f.read(os.path.getsize(stub)), g.read())

    def add_links(self, links):
        for name, target in links.items():
            os.symlink(target, os.path.join(self.src, name))

    def remove_links(self, links):
        for name in links:
            if os.path.islink(os.path.join(self.src, name)):
                os.remove(os.path.join(self.src, name))

    def stored(self, program):
        """{name: (host system, type and mode bits, data)} of every entry."""
        with zipfile.ZipFile(os.path.join(self.work, program)) as z:
            z.setpassword(b"pw")  # the password of the encrypted cases
            return {i.filename: (i.create_system, i.external_attr >> 16, z.read(i)) for i in z.infolist()}

    def test_symbolic_links_kept_as_links_or_followed(self):
        # Inside the folder: to a file, to a folder, to nothing; and one climbing out of it to
        # a file beside it, which the Linux stub would refuse as an unsafe name.
        with open(os.path.join(self.work, "outside.txt"), "wb") as f:
            f.write(b"outside the folder\n")
        inside = {"docs/to-text": "text.txt", "to-docs": "docs", "to-deep-noise": "docs/deep/noise.bin",
                  "dangling": "nowhere"}
        climbing = {"climbing": "../outside.txt"}
        cases = [
            # (what, options, the links in the folder, refusal or None)
            ("a link leading out", [], {**inside, **climbing}, "outside the folder"),
            ("links as links", [], inside, None),
            # unzip and zipfile read the traditional cipher only.
            ("links as links, encrypted", ["--password", "pw", "--encryption", "zipcrypto"], inside, None),
            ("followed, one leading nowhere", ["--dereference"], {**inside, **climbing}, "dangling leads to nothing"),
            ("followed", ["--dereference"], {**inside, **climbing, "dangling": "to-docs/deep"}, None),
        ]
        for what, options, links, refusal in cases:
            with self.subTest(what):
                self.remove_links({**inside, **climbing})
                self.add_links(links)
                made = self.make("-o", "out.run", *options, "src")
                if refusal:
                    self.assert_refused(made, refusal)
                    continue
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertEqual(made.stderr, b"")
                stored = self.stored("out.run")
                self.assertEqual(run(["unzip", "-tq", "-P", "pw", "out.run"], cwd=self.work).returncode, 0)
                with open(os.path.join(self.work, "answers"), "w+b") as answers:
                    answers.write(b"pw\n" * 20)
                    answers.seek(0)
                    dest, result = self.extract("out.run", stdin=answers)
                self.assertEqual(result.returncode, 0, result.stdout)
                if "--dereference" in options:
                    # Only files and folders: what the links led to, under the links' names.
                    for name, (_, mode, _) in stored.items():
                        self.assertIn(stat.S_IFMT(mode), (stat.S_IFREG, stat.S_IFDIR), name)
                    with open(os.path.join(dest, "climbing"), "rb") as f:
                        self.assertEqual(f.read(), b"outside the folder\n")
                    self.assertFalse(os.path.islink(os.path.join(dest, "climbing")))
                    self.assertEqual(tree_of(dest), tree_of(self.src, follow_links=True))
                else:
                    for name, target in inside.items():
                        self.assertEqual(stored[name], (3, stat.S_IFLNK | 0o777, target.encode()), name)
                        self.assertEqual(os.readlink(os.path.join(dest, name)), target, name)
                    with open(os.path.join(dest, "docs", "to-text"), "rb") as f:
                        self.assertEqual(f.read(), TREE["docs/text.txt"])
                    self.assertEqual(sorted(os.listdir(os.path.join(dest, "to-docs"))), ["deep", "text.txt", "to-text"])
                    self.assertFalse(os.path.lexists(os.path.join(dest, "nowhere")))
                os.remove(os.path.join(self.work, "out.run"))

    def test_followed_links_that_loop_are_refused(self):
        cases = [
            ("a folder link to a folder above it", {"docs/deep/up": ".."}, "leads back to a folder"),
            ("links leading to each other", {"ping": "pong", "pong": "ping"}, "loop of links"),
        ]
        for what, links, message in cases:
            with self.subTest(what):
                self.add_links(links)
                self.assert_refused(self.make("-o", "out.run", "--dereference", "src"), message)
                for name in links:
                    os.remove(os.path.join(self.src, name))

    def test_links_in_a_windows_self_extractor_are_named(self):
        # The Windows program writes a link entry as a small file holding its target: made,
        # with a warning that says so. A link leading out is no danger there.
        with open(os.path.join(self.work, "stub.exe"), "wb") as f:
            f.write(fake_pe())
        self.add_links({"to-readme": "readme.txt", "climbing": "../../etc/passwd"})
        made = self.make("-o", "out.exe", "--stub", "stub.exe", "src")
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("2 symbolic links", made.stderr.decode())
        self.assertIn("small file holding its target", made.stderr.decode())
        self.assertEqual(self.stored("out.exe")["climbing"], (3, stat.S_IFLNK | 0o777, b"../../etc/passwd"))

    def test_names_windows_cannot_hold_are_warned_of_for_an_exe_only(self):
        with open(os.path.join(self.work, "stub.exe"), "wb") as f:
            f.write(fake_pe())
        names = ["nul.txt", "sub/aux.c", "a.", "q?.txt", "c. . ", "fine.txt", "console.txt"]
        warned = ["nul.txt", "sub/aux.c", "a.", "q?.txt", "c. . "]
        folder = os.path.join(self.work, "win")
        for name in names:
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"x")
        archive = os.path.join(self.work, "win.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for name in ["con .txt", "h./i", "COM1.log", "ok.txt", "sub/LPT\u00b2.log", "COM\u00b2x"]:
                z.writestr(name, b"x")
        cases = [  # name, arguments, names warned of
            ("folder into an .exe", ["-o", "out.exe", "--stub", "stub.exe", "win"], warned),
            ("archive into an .exe", ["-o", "out2.exe", "--stub", "stub.exe", "win.zip"],
             ["con .txt", "h./i", "COM1.log", "sub/LPT\u00b2.log"]),
            ("folder into a .run", ["-o", "out.run", "win"], []),
        ]
        for name, args, expected in cases:
            with self.subTest(name):
                made = self.make(*args)
                self.assertEqual(made.returncode, 0, made.stderr)
                lines = [line for line in made.stderr.decode().splitlines() if "Windows cannot hold" in line]
                self.assertEqual(sorted(lines), sorted(
                    "vsfx-make: warning: %s is a name Windows cannot hold; the Windows program will refuse "
                    "it as an unsafe name" % n for n in expected))

    def test_control_bytes_in_names_are_shown_escaped(self):
        self.add_links({"\x1b]0;owned\x07evil": "../../etc/passwd"})
        cases = [  # name, arguments, shown in the message
            ("input that does not exist", ["-o", "out.run", "missing\x1b[2J\u202etxt.sh"],
             "missing\\x1b[2J\\xe2\\x80\\xaetxt.sh does not exist"),
            ("link leading out", ["-o", "out.run", "src"], "\\x1b]0;owned\\x07evil"),
        ]
        for name, args, shown in cases:
            with self.subTest(name):
                made = self.make(*args)
                self.assertEqual(made.returncode, 1, made.stderr)
                message = made.stderr.decode()
                self.assertIn(shown, message)
                self.assertNotRegex(message, "[\x00-\x09\x0b-\x1f\x7f\u202e]")

    def test_modes_of_files_and_folders_are_stored(self):
        # The permission bits only: set-user-id, set-group-id and sticky are dropped.
        cases = [
            ("tool.sh", 0o754, stat.S_IFREG | 0o754),
            ("private", 0o600, stat.S_IFREG | 0o600),
            ("setuid", 0o4755, stat.S_IFREG | 0o755),
            ("shared/", 0o2770, stat.S_IFDIR | 0o770),
            ("locked/", 0o750, stat.S_IFDIR | 0o750),
            ("sticky/", 0o1777, stat.S_IFDIR | 0o777),
        ]
        for name, mode, _ in cases:
            path = os.path.join(self.src, name)
            if name.endswith("/"):
                os.mkdir(path)
            else:
                with open(path, "wb") as f:
                    f.write(b"#!/bin/sh\n")
            os.chmod(path, mode)
        made = self.make("-o", "modes.run", "src")
        self.assertEqual(made.returncode, 0, made.stderr)
        stored = self.stored("modes.run")
        dest, result = self.extract("modes.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        for name, mode, expected in cases:
            with self.subTest(name):
                self.assertEqual(stored[name][:2], (3, expected))
                # The Linux stub gives a new file or folder the bits stored.
                self.assertEqual(os.stat(os.path.join(dest, name)).st_mode & 0o7777, expected & 0o777)
        # The MS-DOS attributes stay in the low byte, for the Windows program.
        with zipfile.ZipFile(os.path.join(self.work, "modes.run")) as z:
            self.assertEqual(z.getinfo("locked/").external_attr & 0xFF, 0x10)
            self.assertEqual(z.getinfo("tool.sh").external_attr & 0xFF, 0x20)

    def test_admin_raises_the_manifest_level_in_place(self):
        stubs = {kind: path for kind, path in WINDOWS_STUBS.items() if os.path.exists(path)}
        if not stubs:
            self.skipTest("no Windows program built beside " + BUILD)
        for kind, stub in stubs.items():
            with self.subTest(kind):
                self.assertEqual(execution_level(manifest_of(stub)), [("asInvoker", "false")])
                for options, level in (([], "asInvoker"), (["--admin"], "requireAdministrator")):
                    made = self.make("-o", "out.exe", "--stub", kind, *options, "src")
                    self.assertEqual(made.returncode, 0, made.stderr)
                    program = os.path.join(self.work, "out.exe")
                    manifest = manifest_of(program)
                    self.assertEqual(execution_level(manifest), [(level, "false")])
                    self.assertEqual(len(manifest), len(manifest_of(stub)))
                    # Nothing else in the program moved or changed.
                    with open(stub, "rb") as f, open(program, "rb") as g:
                        original, made_stub = f.read(), g.read(os.path.getsize(stub))
                    at = original.index(INVOKER_SLOT)
                    self.assertEqual(made_stub[:at] + made_stub[at + len(INVOKER_SLOT):],
                                     original[:at] + original[at + len(INVOKER_SLOT):])
                    with zipfile.ZipFile(program) as z:
                        self.assertIsNone(z.testzip())
                    os.remove(program)

    def test_admin_refused_where_the_stub_cannot_be_raised(self):
        slot = b'<requestedExecutionLevel ' + INVOKER_SLOT + b'uiAccess="false"/>'
        stubs = {"none.exe": fake_pe(b'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'),
                 "twice.exe": fake_pe(slot, slot), "once.exe": fake_pe(slot)}
        for name, data in stubs.items():
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(data)
        cases = [
            ("the Linux stub", ["--stub", "linux"], 2, "no Windows program"),
            ("a manifest without room", ["--stub", "none.exe"], 1, "the stub's manifest cannot be raised"),
            ("the level twice", ["--stub", "twice.exe"], 1, "the stub's manifest cannot be raised"),
        ]
        for what, options, status, message in cases:
            with self.subTest(what):
                made = self.make("-o", "out.exe", "--admin", *options, "src")
                self.assertEqual((made.returncode, made.stdout), (status, b""))
                self.assertIn(message, made.stderr.decode())
                self.assertFalse([n for n in os.listdir(self.work) if n.startswith("out.exe")])
        made = self.make("-o", "out.exe", "--admin", "--stub", "once.exe", "src")
        self.assertEqual(made.returncode, 0, made.stderr)
        raised = fake_pe(b'<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>')
        with open(os.path.join(self.work, "out.exe"), "rb") as f:
            self.assertEqual(f.read(len(raised)), raised)

    def test_installed_maker_finds_its_stubs(self):
        prefix = os.path.join(self.work, "prefix")
        installed = run(["cmake", "--install", BUILD, "--prefix", prefix], cwd=self.work)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        maker = os.path.join(prefix, "bin", "vsfx-make")
        made = run([maker, "-o", "installed.run", "src"], cwd=self.work)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn(os.path.join(prefix, "lib", "vsfx", "vsfx"), made.stdout.decode())
        if os.path.exists(os.path.join(SOURCE, "build", "win64", "vsfx.exe")):
            made64 = run([maker, "-o", "installed.exe", "--stub", "win64", "src"], cwd=self.work)
            self.assertEqual(made64.returncode, 0, made64.stderr)
            self.assertIn(os.path.join(prefix, "lib", "vsfx", "vsfx64.exe"), made64.stdout.decode())
        dest, result = self.extract("installed.run")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(tree_of(dest), tree_of(self.src))

    def test_each_windows_stub_name_takes_its_own_machine_in_both_layouts(self):
        missing = [path for path in WINDOWS_STUBS.values() if not os.path.exists(path)]
        if missing:
            self.skipTest("the Windows programs are not built: %s" % ", ".join(missing))
        prefix = os.path.join(self.work, "prefix")
        installed = run(["cmake", "--install", BUILD, "--prefix", prefix], cwd=self.work)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        for layout, maker in [("build tree", MAKER), ("installed", os.path.join(prefix, "bin", "vsfx-make"))]:
            for stub, machine in [("win32", 0x14C), ("win64", 0x8664)]:
                with self.subTest(layout=layout, stub=stub):
                    out = "%s-%s.exe" % (layout.replace(" ", "-"), stub)
                    made = run([maker, "-o", out, "--stub", stub, "src"], cwd=self.work)
                    self.assertEqual(made.returncode, 0, made.stderr)
                    with open(os.path.join(self.work, out), "rb") as f:
                        self.assertEqual(check_exe.Image(f.read()).machine, machine)
        # A file of the other machine where a name is looked for is refused, never taken.
        shutil.copy(WINDOWS_STUBS["win32"], os.path.join(prefix, "lib", "vsfx", "vsfx64.exe"))
        made = run([os.path.join(prefix, "bin", "vsfx-make"), "-o", "wrong.exe", "--stub", "win64", "src"],
                   cwd=self.work)
        self.assertEqual(made.returncode, 1, made.stdout)
        self.assertIn("is not the x86-64 Windows program", made.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(self.work, "wrong.exe")))


if __name__ == "__main__":
    unittest.main()
