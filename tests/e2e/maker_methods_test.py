"""vsfx-make's compression methods and encryptions, end to end: --method lzma, store and
deflate read back by 7z, bsdtar and Python's zipfile and extracted by the Linux stub; LZMA
entries as the ZIP format holds them (the properties, the end marker and its flag, version 6.3);
the same bytes for any thread count; files that do not shrink stored; --password as AES-256
(AE-2) opened by 7z with the password and refused with a wrong one, and --encryption zipcrypto
opened by unzip -P; archives with LZMA and AES entries made by 7z taken as they are."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("VSFX_BUILD", os.path.join(SOURCE, "build", "host"))
MAKER = os.path.join(BUILD, "vsfx-make")
PASSWORD = "s\u00e9same 42"

TEXT = b"".join(b"line %d of a text that repeats a little\n" % i for i in range(3000))
TREE = {
    "readme.txt": b"made by vsfx-make\n",  # stored: a few bytes that no method shrinks
    "empty.bin": b"",
    "tiny.txt": b"ab",
    "docs/text.txt": TEXT,
    "docs/deep/noise.bin": os.urandom(70000),  # does not shrink: stored
    "bin/program": bytes(range(256)) * 300 + TEXT[:20000],
}
METHOD_IDS = {"store": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED, "lzma": zipfile.ZIP_LZMA}
AES_EXTRA = 0x9901


def run(args, cwd, stdin=subprocess.DEVNULL, timeout=300):
    return subprocess.run(args, cwd=cwd, stdin=stdin, capture_output=True, timeout=timeout)


def tree_of(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def extra_fields(extra):
    """{id: data} of an extra field."""
    fields, at = {}, 0
    while at + 4 <= len(extra):
        field_id, size = struct.unpack_from("<HH", extra, at)
        fields[field_id] = extra[at + 4:at + 4 + size]
        at += 4 + size
    return fields


def local_data(path, info):
    """The bytes of an entry's data as stored, and its local header's fields."""
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_length, extra_length = struct.unpack_from("<HH", header, 26)
        extra = f.read(name_length + extra_length)[name_length:]
        return f.read(info.compress_size), header, extra


def expected_method(name, data, method):
    """What the maker writes for a file: stored where the method would not make it smaller."""
    if method == "store" or name in ("empty.bin", "tiny.txt", "readme.txt", "docs/deep/noise.bin"):
        return zipfile.ZIP_STORED
    return METHOD_IDS[method]


class MakerMethodsTest(unittest.TestCase):
    def setUp(self):
        if not os.access(MAKER, os.X_OK):
            self.skipTest("vsfx-make is not built")
        self.work = tempfile.mkdtemp(prefix="vsfx-methods-")
        self.src = self.write_tree("src", TREE)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def write_tree(self, name, files):
        root = os.path.join(self.work, name)
        for entry, data in files.items():
            path = os.path.join(root, entry)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return root

    def make(self, output, *args, folder="src"):
        made = run([MAKER, "-q", "-o", output, *args, folder], cwd=self.work)
        self.assertEqual(made.returncode, 0, made.stderr)
        return os.path.join(self.work, output)

    def extract(self, program, answer=None):
        """The tree the Linux stub extracts, answer typed at its password prompt."""
        dest = tempfile.mkdtemp(dir=self.work, prefix="out-")
        if answer is None:
            result = run([program], cwd=dest)
        else:
            result = subprocess.run([program], cwd=dest, input=answer.encode() + b"\n", capture_output=True,
                                    timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return tree_of(dest)

    def assert_other_tools_read(self, program, password=None, tree=TREE):
        """7z tests it, bsdtar and Python's zipfile (where they can decrypt it) extract it."""
        if shutil.which("7z"):
            tested = run(["7z", "t"] + (["-p" + password] if password else []) + [program], cwd=self.work)
            self.assertEqual(tested.returncode, 0, tested.stdout)
            self.assertIn(b"Everything is Ok", tested.stdout)
        if password:
            return
        if shutil.which("bsdtar"):
            dest = tempfile.mkdtemp(dir=self.work, prefix="bsdtar-")
            done = run(["bsdtar", "-xf", program, "-C", dest], cwd=self.work)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(tree_of(dest), tree)
        with zipfile.ZipFile(program) as z:
            self.assertEqual({i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}, tree)

    def test_each_method_is_read_by_other_tools_and_the_stub(self):
        for method in ("lzma", "store", "deflate"):
            with self.subTest(method):
                program = self.make(method + ".run", "--method", method)
                with zipfile.ZipFile(program) as z:
                    infos = {i.filename: i for i in z.infolist() if not i.is_dir()}
                for name, data in TREE.items():
                    info = infos[name]
                    method_id = expected_method(name, data, method)
                    self.assertEqual(info.compress_type, method_id, name)
                    # LZMA: version 6.3 needed, and bit 1 for the end marker the stream ends with.
                    self.assertEqual(info.extract_version, 63 if method_id == zipfile.ZIP_LZMA else 20, name)
                    self.assertEqual(bool(info.flag_bits & 2), method_id == zipfile.ZIP_LZMA, name)
                    if method_id == zipfile.ZIP_STORED:
                        self.assertEqual(info.compress_size, len(data), name)
                self.assert_other_tools_read(program)
                self.assertEqual(self.extract(program), TREE)

    def test_lzma_entry_layout(self):
        # Version bytes, a properties size of 5, lc/lp/pb 3/0/2, a dictionary no larger than
        # the entry (and no smaller than 4096), then the stream.
        program = self.make("lzma.run", "--method", "lzma")
        with zipfile.ZipFile(program) as z:
            for name in ("docs/text.txt", "bin/program"):
                with self.subTest(name):
                    data, _, _ = local_data(program, z.getinfo(name))
                    properties_size, lclppb, dictionary = struct.unpack_from("<HBI", data, 2)
                    self.assertEqual(properties_size, 5)
                    self.assertEqual(lclppb, (2 * 5 + 0) * 9 + 3)
                    self.assertEqual(dictionary, max(4096, len(TREE[name])))

    def test_lzma_same_bytes_for_any_thread_count_large_files_included(self):
        # Past 8 MB a file is one stream compressed as it is read; one that does not shrink is
        # written again stored.
        with open(os.path.join(self.src, "large.txt"), "wb") as f:
            f.write(b"".join(b"record %d of a long log\n" % i for i in range(400000)))
        with open(os.path.join(self.src, "noise-large.bin"), "wb") as f:
            f.write(os.urandom(9 << 20))
        outputs = []
        for threads in ("1", "2"):
            with open(self.make("t%s.run" % threads, "--method", "lzma", "--threads", threads), "rb") as f:
                outputs.append(f.read())
        self.assertEqual(outputs[0], outputs[1])
        program = os.path.join(self.work, "t1.run")
        with zipfile.ZipFile(program) as z:
            methods = {i.filename: i.compress_type for i in z.infolist()}
            self.assertIsNone(z.testzip())
        self.assertEqual(methods["large.txt"], zipfile.ZIP_LZMA)
        self.assertEqual(methods["noise-large.bin"], zipfile.ZIP_STORED)
        self.assertEqual(self.extract(program), tree_of(self.src))

    def test_lzma_is_smaller_than_deflate_on_programs(self):
        # The maker itself stands for a program to install.
        programs = self.write_tree("programs", {"vsfx-make": open(MAKER, "rb").read()})
        sizes = {m: os.path.getsize(self.make(m + ".run", "--method", m, folder=programs))
                 for m in ("deflate", "lzma")}
        self.assertLess(sizes["lzma"], sizes["deflate"])

    def test_aes_password(self):
        # AES-256 by default: method 99, the AE-2 extra field in both headers with the method
        # inside, CRC 0, version 5.1 (6.3 with LZMA), a 16-byte salt, a 2-byte verifier, the
        # data and a 10-byte authentication code. 7z opens it with the password only.
        for method in ("deflate", "lzma"):
            with self.subTest(method):
                program = self.make(method + "-aes.run", "--method", method, "--password", PASSWORD)
                with zipfile.ZipFile(program) as z:
                    infos = [i for i in z.infolist() if not i.is_dir()]
                salts = set()
                for info in infos:
                    method_id = expected_method(info.filename, TREE[info.filename], method)
                    self.assertEqual(info.compress_type, 99, info.filename)
                    self.assertTrue(info.flag_bits & 1)
                    self.assertEqual(info.CRC, 0)
                    self.assertEqual(info.extract_version, 63 if method_id == zipfile.ZIP_LZMA else 51)
                    data, header, local_extra = local_data(program, info)
                    for extra in (info.extra, local_extra):
                        self.assertEqual(extra_fields(extra)[AES_EXTRA], struct.pack("<H2sBH", 2, b"AE", 3, method_id))
                    self.assertEqual(struct.unpack_from("<H", header, 8)[0], 99)
                    if method_id == zipfile.ZIP_STORED:
                        self.assertEqual(len(data), 16 + 2 + len(TREE[info.filename]) + 10)
                    salts.add(data[:16])
                self.assertEqual(len(salts), len(infos), "a salt used twice")
                self.assert_other_tools_read(program, PASSWORD)
                if shutil.which("7z"):
                    wrong = run(["7z", "t", "-pwrong", program], cwd=self.work)
                    self.assertNotEqual(wrong.returncode, 0)
                self.assertEqual(self.extract(program, PASSWORD), TREE)

    def test_zipcrypto_opened_by_unzip(self):
        program = self.make("zipcrypto.run", "--method", "lzma", "--password", "pw", "--encryption", "zipcrypto")
        with zipfile.ZipFile(program) as z:
            for info in z.infolist():
                if not info.is_dir():
                    self.assertNotEqual(info.compress_type, 99)
                    self.assertTrue(info.flag_bits & 1)
        if shutil.which("7z"):
            self.assert_other_tools_read(program, "pw")
        deflated = self.make("zipcrypto-deflate.run", "--password", "pw", "--encryption", "zipcrypto")
        tested = run(["unzip", "-t", "-P", "pw", deflated], cwd=self.work)
        self.assertEqual(tested.returncode, 0, tested.stdout)
        self.assertEqual(self.extract(program, "pw"), TREE)

    def test_archives_with_lzma_and_aes_entries_are_taken(self):
        if not shutil.which("7z"):
            self.skipTest("7z (p7zip-full) is not installed")
        # 7z refuses to write AES with a password outside ASCII.
        cases = [
            ("lzma", ["-mm=LZMA"], None),
            ("aes", ["-mem=AES256", "-psesame"], "sesame"),
            ("lzma and aes", ["-mm=LZMA", "-mem=AES256", "-psesame"], "sesame"),
        ]
        for label, options, password in cases:
            with self.subTest(label):
                archive = os.path.join(self.work, label.replace(" ", "-") + ".zip")
                made = run(["7z", "a", "-tzip", "-bd", "-bso0", *options, archive, "."], cwd=self.src)
                self.assertEqual(made.returncode, 0, made.stderr)
                args = ["--password", password] if password else []
                program = self.make(os.path.basename(archive) + ".run", *args, folder=archive)
                self.assertEqual(self.extract(program, password), TREE)

    def test_refusals(self):
        cases = [
            (["--method", "bzip2"], "--method takes deflate, lzma or store"),
            (["--encryption", "aes"], "give the password too"),
            (["--password", "pw", "--encryption", "des"], "--encryption takes aes or zipcrypto"),
        ]
        for args, message in cases:
            with self.subTest(" ".join(args)):
                made = run([MAKER, "-o", "out.run", *args, "src"], cwd=self.work)
                self.assertEqual(made.returncode, 1)
                self.assertIn(message, made.stderr.decode())
                self.assertFalse([n for n in os.listdir(self.work) if n.startswith("out.run")])

    def test_help_says_which_encryption_is_strong(self):
        shown = run([MAKER, "--help"], cwd=self.work).stdout.decode()
        for words in ("--method M", "lzma", "--encryption E", "AES-256", "strong", "zipcrypto", "weak"):
            self.assertIn(words, shown)


if __name__ == "__main__":
    unittest.main()
