"""Encrypted archives from Info-ZIP zip and 7-Zip through the Linux self-extractor, with the
passwords given as lines on standard input: one prompt for a shared password, a second
password, a wrong one then the right one, Cancel, the other code page, a 12-byte header across
the 8 KB input block, and AES entries refused."""
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from encrypted_zip import make_encrypted_zip
from stub_run import stub_command

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("VSFX_BUILD", os.path.join(SOURCE, "build", "host"))
STUB = os.environ.get("VSFX_STUB") or os.path.join(BUILD, "vsfx")

FILES = {
    "small.txt": b"tiny secret\n",
    "large.txt": b"a longer secret, larger than one input block of 8 KB\n" * 400,
    "noise.bin": os.urandom(20000),
}


class EncryptionTest(unittest.TestCase):
    def setUp(self):
        if not os.access(STUB, os.X_OK):
            self.skipTest("build/host/vsfx is not built")
        self.work = tempfile.mkdtemp(prefix="vsfx-crypt-")
        self.src = os.path.join(self.work, "src")
        os.mkdir(self.src)
        for name, data in FILES.items():
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(data)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def zip(self, archive, *args, names=None):
        command = ["zip", "-q", "-X", *args, archive, *(names or sorted(FILES))]
        self.assertEqual(subprocess.run(command, cwd=self.src, capture_output=True).returncode, 0)

    def run_stub(self, archive, answers):
        program = archive + ".run"
        with open(program, "wb") as out:
            for part in (STUB, archive):
                with open(part, "rb") as f:
                    out.write(f.read())
        os.chmod(program, 0o755)
        dest = tempfile.mkdtemp(dir=self.work, prefix="out-")
        result = subprocess.run(stub_command(program), cwd=dest, input=answers, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=60)
        return dest, result.returncode, result.stdout.decode("utf-8", "replace")

    def assert_extracted(self, dest, names=None):
        for name in names or FILES:
            with open(os.path.join(dest, name), "rb") as f:
                self.assertEqual(f.read(), FILES[name], name)

    def test_tools_and_methods_with_one_prompt(self):
        archive = os.path.join(self.work, "a.zip")
        cases = {
            "zip deflated (data descriptors: time check byte)": ["-e", "-P", "sesame"],
            "zip stored": ["-0", "-e", "-P", "sesame"],
        }
        for name, args in cases.items():
            with self.subTest(name):
                if os.path.exists(archive):
                    os.remove(archive)
                self.zip(archive, *args)
                dest, status, out = self.run_stub(archive, b"sesame\n")
                self.assertEqual(status, 0, out)
                self.assert_extracted(dest)
                self.assertEqual(out.count("Password for"), 1, out)
        if shutil.which("7z"):
            for level in ("-mx=0", "-mx=9"):
                with self.subTest("7z ZipCrypto " + level):
                    archive = os.path.join(self.work, "7z%s.zip" % level)
                    made = subprocess.run(["7z", "a", "-tzip", "-psesame", "-mem=ZipCrypto", level, "-bd",
                                           "-bso0", archive, *sorted(FILES)], cwd=self.src, capture_output=True)
                    self.assertEqual(made.returncode, 0, made.stderr)
                    dest, status, out = self.run_stub(archive, b"sesame\n")
                    self.assertEqual(status, 0, out)
                    self.assert_extracted(dest)
                    self.assertEqual(out.count("Password for"), 1, out)

    def test_streamed_entry(self):
        archive = os.path.join(self.work, "s.zip")
        with open(os.path.join(self.src, "large.txt"), "rb") as data:
            # -fz-: a streamed entry otherwise gets ZIP64 records, which the stub does not read.
            made = subprocess.run(["zip", "-q", "-fz-", "-e", "-P", "sesame", archive, "-"], stdin=data)
        self.assertEqual(made.returncode, 0)
        dest, status, out = self.run_stub(archive, b"sesame\n")
        self.assertEqual(status, 0, out)
        with open(os.path.join(dest, "-"), "rb") as f:
            self.assertEqual(f.read(), FILES["large.txt"])

    def test_two_passwords_and_wrong_then_right(self):
        archive = os.path.join(self.work, "two.zip")

        def make():
            if os.path.exists(archive):
                os.remove(archive)
            self.zip(archive, "-e", "-P", "first", names=["small.txt"])
            self.zip(archive, "-e", "-P", "second", names=["large.txt"])
        # Every wrong answer typed below, and each entry's password tried on the other (the
        # remembered one is tried first), must fail the one-byte check.
        make_encrypted_zip(make, archive, [b"wrong", b"worse", b"worst"],
                           wrong_for={"small.txt": [b"second"], "large.txt": [b"first"]})
        dest, status, out = self.run_stub(archive, b"first\nsecond\n")
        self.assertEqual(status, 0, out)
        self.assertEqual(out.count("Password for"), 2, out)
        self.assert_extracted(dest, ["small.txt", "large.txt"])

        # Three wrong answers skip their entry (reported by the check and by the loop); the
        # next entry tries the remembered text, fails, and asks again.
        dest, status, out = self.run_stub(archive, b"wrong\nworse\nworst\nsecond\n")
        self.assertEqual(status, 1, out)
        self.assertEqual(out.count("Password for"), 4, out)
        self.assertIn("Wrong password, try again (3 of 3).", out)
        self.assertEqual(out.count("! Wrong password for small.txt"), 2, out)
        self.assertNotIn("! Wrong password for large.txt", out)
        self.assertFalse(os.path.exists(os.path.join(dest, "small.txt")))
        self.assert_extracted(dest, ["large.txt"])

    def test_cancel_or_empty_stops_further_prompts(self):
        archive = os.path.join(self.work, "a.zip")
        self.zip(archive, "-e", "-P", "sesame")
        # An empty line is a wrong password; the end of input is Cancel.
        for answers, expected in ((b"\n", 1), (b"", 2)):
            with self.subTest(answers=answers):
                dest, status, out = self.run_stub(archive, answers)
                self.assertEqual(out.count("Password for"), 1, out)
                self.assertEqual(status, expected, out)
                self.assertEqual(os.listdir(dest), [])

    def test_password_typed_in_the_other_code_page(self):
        archive = os.path.join(self.work, "oem.zip")
        # Made on MS-DOS: the password's bytes are code page 437 (0x84 is a-umlaut).

        def make():
            if os.path.exists(archive):
                os.remove(archive)
            made = subprocess.run([b"zip", b"-q", b"-X", b"-e", b"-P", b"k\x84se", archive.encode(), b"small.txt"],
                                  cwd=self.src)
            self.assertEqual(made.returncode, 0)
        # The stub tries the typed UTF-8 bytes first; they must not pass the header check by chance.
        make_encrypted_zip(make, archive, ["k\u00e4se".encode()])
        dest, status, out = self.run_stub(archive, "k\u00e4se\n".encode())
        self.assertEqual(status, 0, out)
        self.assert_extracted(dest, ["small.txt"])

    def test_header_across_the_input_block(self):
        # The second entry's 12-byte header starts 6 bytes before a multiple of 8192 of the
        # combined file, so it is read across a refill.
        stub_size = os.path.getsize(STUB)
        archive = os.path.join(self.work, "straddle.zip")
        for attempt in range(2):
            size = 1000 if attempt == 0 else size
            with open(os.path.join(self.src, "pad.bin"), "wb") as f:
                f.write(b"p" * size)
            if os.path.exists(archive):
                os.remove(archive)
            self.zip(archive, "-0", "-e", "-P", "sesame", names=["pad.bin", "small.txt"])
            info = zipfile.ZipFile(archive).getinfo("small.txt")
            data_start = stub_size + info.header_offset + 30 + len("small.txt")
            size += (8192 - 6 - data_start) % 8192
        self.assertEqual(data_start % 8192, 8192 - 6)
        dest, status, out = self.run_stub(archive, b"sesame\n")
        self.assertEqual(status, 0, out)
        self.assert_extracted(dest, ["small.txt"])

    def test_aes_entries_are_refused_and_the_run_goes_on(self):
        if not shutil.which("7z"):
            self.skipTest("7z is not installed")
        archive = os.path.join(self.work, "aes.zip")
        made = subprocess.run(["7z", "a", "-tzip", "-psesame", "-mem=AES256", "-bd", "-bso0", archive,
                               "small.txt"], cwd=self.src, capture_output=True)
        self.assertEqual(made.returncode, 0)
        self.zip(archive, names=["large.txt"])  # a plain entry beside it
        dest, status, out = self.run_stub(archive, b"")
        self.assertEqual(status, 1, out)
        self.assertIn("! Unknown method in small.txt", out)
        self.assert_extracted(dest, ["large.txt"])


if __name__ == "__main__":
    unittest.main()
