"""Encrypted archives from Info-ZIP zip and 7-Zip through the Linux self-extractor, with the
passwords given as lines on standard input: one prompt for a shared password, a second
password, a wrong one then the right one, Cancel, the other code page, a 12-byte header across
the 8 KB input block; AES entries from 7-Zip (AES-128, -192, -256; deflated and stored), a
password that is not ASCII, damage, a wrong password that passes the verifier, AE-1's CRC and
AES fields that are not read."""
import os
import shutil
import subprocess
import tempfile
import struct
import unittest
import zipfile
import zlib

from aes_zip import aes_zip, have_openssl, verifier
from encrypted_zip import make_encrypted_zip
from stub_run import stub_command

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("VSFX_BUILD", os.path.join(SOURCE, "build", "host"))
STUB = os.environ.get("VSFX_STUB") or os.path.join(BUILD, "vsfx")

# "wrong%d" % WRONG_INDEX passes the verifier of "sesame" with the salt 0x30..0x3F (AES-256).
WRONG_INDEX = 83950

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

    # --- AES entries (WinZip AE-1, AE-2) ---

    def seven_zip_aes(self, archive, *options, names=None):
        if not shutil.which("7z"):
            self.skipTest("7z is not installed")
        if os.path.exists(archive):
            os.remove(archive)
        made = subprocess.run(["7z", "a", "-tzip", "-psesame", *options, "-bd", "-bso0", archive,
                               *(names or sorted(FILES))], cwd=self.src, capture_output=True)
        self.assertEqual(made.returncode, 0, made.stderr)

    def test_aes_entries_from_7z(self):
        # LZMA under AES goes through the same method step as a plain LZMA entry.
        for strength in ("AES128", "AES192", "AES256"):
            for method in ("Deflate", "Copy", "LZMA"):
                with self.subTest(strength=strength, method=method):
                    if method == "LZMA":
                        self.skipTest("needs LZMA (method 14) read: the lead turns this row on with the lzma branch")
                    archive = os.path.join(self.work, "%s-%s.zip" % (strength, method))
                    self.seven_zip_aes(archive, "-mem=" + strength, "-mm=" + method)
                    self.zip(archive, names=["small.txt"])  # and a plain entry beside them
                    dest, status, out = self.run_stub(archive, b"sesame\n")
                    self.assertEqual(status, 0, out)
                    self.assert_extracted(dest)
                    self.assertEqual(sorted(os.listdir(dest)), sorted(FILES))
                    self.assertEqual(out.count("Password for"), 1, out)

    def test_aes_password_not_ascii(self):
        # 7z makes no ZIP with such a password, but reads one: it derives the keys from the
        # password's UTF-8 bytes, which is what the program must type in for the user.
        if not have_openssl():
            self.skipTest("openssl is not installed")
        archive = os.path.join(self.work, "utf8.zip")
        password = "п\u00e4sswörd"
        with open(archive, "wb") as f:
            f.write(aes_zip({"small.txt": FILES["small.txt"], "large.txt": FILES["large.txt"]},
                            password.encode("utf-8")))
        if shutil.which("7z"):
            checked = subprocess.run(["7z", "t", "-p" + password, archive], capture_output=True,
                                     env=dict(os.environ, LC_ALL="C.UTF-8"))
            self.assertEqual(checked.returncode, 0, checked.stdout)
        dest, status, out = self.run_stub(archive, (password + "\n").encode("utf-8"))
        self.assertEqual(status, 0, out)
        self.assert_extracted(dest, ["small.txt", "large.txt"])

    def aes_entry_span(self, archive, name):
        """Where the entry's data starts in the archive, and its compressed size."""
        with zipfile.ZipFile(archive) as z:
            info = z.getinfo(name)
        with open(archive, "rb") as f:
            f.seek(info.header_offset + 26)
            name_length, extra_length = struct.unpack("<HH", f.read(4))
        return info.header_offset + 30 + name_length + extra_length, info.compress_size

    def patch(self, archive, offset, change):
        with open(archive, "r+b") as f:
            f.seek(offset)
            byte = f.read(1)[0]
            f.seek(offset)
            f.write(bytes([change(byte)]))

    def test_aes_damage_keeps_nothing(self):
        archive = os.path.join(self.work, "damaged.zip")
        # (what is changed, where from the data's start (salt 16 + verifier 2) or its end)
        cases = {
            "a bit of the first encrypted byte": lambda start, size: start + 18,
            "a bit in the middle of the data": lambda start, size: start + size // 2,
            "a bit of the last encrypted byte": lambda start, size: start + size - 11,
            "a bit of the authentication code's first byte": lambda start, size: start + size - 10,
            "a bit of the authentication code's last byte": lambda start, size: start + size - 1,
        }
        for method in ("Copy", "Deflate"):
            for case, where in cases.items():
                with self.subTest(method=method, case=case):
                    self.seven_zip_aes(archive, "-mem=AES256", "-mm=" + method, names=["large.txt", "noise.bin"])
                    start, size = self.aes_entry_span(archive, "noise.bin")
                    self.patch(archive, where(start, size), lambda b: b ^ 0x10)
                    dest, status, out = self.run_stub(archive, b"sesame\n")
                    self.assertEqual(status, 1, out)
                    self.assertIn("! noise.bin\n! The archive either in unknown format or damaged", out)
                    self.assertEqual(os.listdir(dest), ["large.txt"])
                    self.assert_extracted(dest, ["large.txt"])

    def test_aes_wrong_password_that_passes_the_verifier(self):
        # With this salt "wrong%d" % WRONG_INDEX gives the same 2-byte verifier as "sesame"
        # (found by a search over the numbers, 1 in 65,536): only the code tells them apart.
        if not have_openssl():
            self.skipTest("openssl is not installed")
        salt = bytes(range(0x30, 0x40))
        wrong = b"wrong%d" % WRONG_INDEX
        self.assertEqual(verifier(wrong, salt), verifier(b"sesame", salt))
        archive = os.path.join(self.work, "verifier.zip")
        for name in ("small.txt", "large.txt"):
            with self.subTest(name):
                with open(archive, "wb") as f:
                    f.write(aes_zip({name: FILES[name]}, b"sesame", salt=salt))
                dest, status, out = self.run_stub(archive, wrong + b"\n")
                self.assertEqual(status, 1, out)
                self.assertIn("! The archive either in unknown format or damaged", out)
                self.assertEqual(os.listdir(dest), [])
                dest, status, out = self.run_stub(archive, b"sesame\n")
                self.assertEqual(status, 0, out)
                self.assert_extracted(dest, [name])

    def test_aes_ae1_checks_the_crc(self):
        # 7z writes AE-2 (no CRC); the same archive as AE-1, with its CRC right and wrong.
        archive = os.path.join(self.work, "ae1.zip")
        for crc_right in (True, False):
            with self.subTest(crc_right=crc_right):
                self.seven_zip_aes(archive, "-mem=AES128", names=["large.txt"])
                with open(archive, "rb") as f:
                    data = bytearray(f.read())
                crc = zlib.crc32(FILES["large.txt"]) ^ (0 if crc_right else 1)
                with zipfile.ZipFile(archive) as z:
                    info = z.getinfo("large.txt")
                central = data.rindex(b"PK\x01\x02")
                for header, crc_at in ((info.header_offset, 14), (central, 16)):
                    data[header + crc_at:header + crc_at + 4] = struct.pack("<I", crc)
                field = data.index(b"\x01\x99\x07\x00\x02\x00AE")
                self.assertEqual(data.count(b"\x01\x99\x07\x00\x02\x00AE"), 2)
                data = data.replace(b"\x01\x99\x07\x00\x02\x00AE", b"\x01\x99\x07\x00\x01\x00AE")
                self.assertGreater(field, 0)
                with open(archive, "wb") as f:
                    f.write(data)
                dest, status, out = self.run_stub(archive, b"sesame\n")
                if crc_right:
                    self.assertEqual(status, 0, out)
                    self.assert_extracted(dest, ["large.txt"])
                else:
                    self.assertEqual(status, 1, out)
                    self.assertIn("CRC failed in the encrypted file large.txt", out)
                    self.assertEqual(os.listdir(dest), [])

    def test_aes_fields_not_read_are_refused(self):
        # The central AES field changed, or the local header no longer agreeing with it: the
        # entry is refused and the plain one beside it extracted.
        # (the header, the field's byte from its id on, its new bytes, the line shown)
        unknown, broken = "! Unknown method in small.txt", '! File "small.txt" header broken'
        cases = {
            "vendor id": ("central", 6, b"AX", unknown),
            "AE version 3": ("central", 4, b"\x03\x00", unknown),
            "strength 4": ("central", 8, b"\x04", unknown),
            "method under AES: bzip2": ("central", 9, b"\x0c\x00", unknown),
            "field cut short": ("central", 2, b"\x06", unknown),
            "local AE version": ("local", 4, b"\x01\x00", broken),
            "local strength": ("local", 8, b"\x01", broken),
            "local method under AES": ("local", 9, b"\x0c\x00", broken),
        }
        archive = os.path.join(self.work, "fields.zip")
        for case, (where, offset, new, line) in cases.items():
            with self.subTest(case):
                self.seven_zip_aes(archive, "-mem=AES256", names=["small.txt"])
                self.zip(archive, names=["large.txt"])
                with open(archive, "rb") as f:
                    data = bytearray(f.read())
                central = data.index(b"PK\x01\x02")  # small.txt's, the first
                at = data.index(b"\x01\x99\x07\x00", central if where == "central" else 0) + offset
                data[at:at + len(new)] = new
                with open(archive, "wb") as f:
                    f.write(data)
                dest, status, out = self.run_stub(archive, b"sesame\n")
                self.assertEqual(status, 1, out)
                self.assertIn(line, out)
                self.assertEqual(os.listdir(dest), ["large.txt"])

if __name__ == "__main__":
    unittest.main()
