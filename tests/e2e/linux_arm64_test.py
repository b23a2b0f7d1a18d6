"""The Linux self-extractor for 64-bit ARM (build/host-arm64/vsfx beside the host build) under
qemu-aarch64-static, run explicitly as the stub's runner: the cases of the Linux suites that
take the decoder's and the CRC's portable paths (stored and deflated archives from real tools,
a CRC failure, unsafe names, traditional and AES encryption, ZIP64, the script's keys), and
vsfx-make --stub linux-arm64 from the build tree and installed, whose .run extracts byte for
byte. Exits with 77 (skipped), saying why, when the stub or qemu-aarch64-static is missing."""
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.abspath(os.environ.get("VSFX_BUILD", os.path.join(SOURCE, "build", "host")))
MAKER = os.path.join(BUILD, "vsfx-make")
# Where vsfx-make --stub linux-arm64 finds it in the build tree.
ARM64_STUB = os.path.join(os.path.dirname(BUILD), "host-arm64", "vsfx")
QEMU = "qemu-aarch64-static"

# The suites' cases that run on the ARM stub (each suite reads the stub and its runner from
# VSFX_STUB and VSFX_STUB_RUNNER when it is imported). Prompts over a terminal, signals and the
# setup program are the console front's own and stay with the native stub.
CASES = [
    "linux_stub_test.LinuxStubTest.test_archives_from_real_tools_extract_byte_exact",
    "linux_stub_test.LinuxStubTest.test_deflated_archives_extract_byte_exact",
    "linux_stub_test.LinuxStubTest.test_crc_failure_deletes_the_file_and_exits_1",
    "linux_stub_test.LinuxStubTest.test_unsafe_names_are_refused_and_the_rest_extracted",
    "encryption_test.EncryptionTest.test_tools_and_methods_with_one_prompt",
    "encryption_test.EncryptionTest.test_two_passwords_and_wrong_then_right",
    "encryption_test.EncryptionTest.test_aes_entries_from_7z",
    "encryption_test.EncryptionTest.test_aes_wrong_password_that_passes_the_verifier",
    "zip64_test.Zip64Test.test_zip64_archives_from_real_tools_extract_byte_exact",
    "zip64_test.Zip64Test.test_damaged_zip64_records",
    "console_test.ConsoleTest.test_script_keys",
    "console_test.ConsoleTest.test_silent_and_overwrite",
]


def source_tree():
    """A folder's files for the maker: an executable script, an empty file, and 12 MB (4 MB that
    does not compress, 8 MB of text), more than the maker compresses whole, so the stub decodes
    its joined pieces and checks a long CRC."""
    rng = random.Random(64)
    words = [bytes(rng.choice(b"abcdefghij") for _ in range(rng.randint(2, 9))) for _ in range(500)]
    text = b"".join(b" ".join(rng.choices(words, k=12)) + b"\n" for _ in range(8 << 20 >> 6))
    return {
        "bin/run.sh": b"#!/bin/sh\necho arm64\n",
        "empty.bin": b"",
        "data/big.bin": rng.randbytes(4 << 20) + text,
    }


def tree_of(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                files[os.path.relpath(os.path.join(root, name), folder)] = f.read()
    return files


class MakerArm64Test(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vsfx-arm64-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def test_maker_picks_the_arm64_stub_and_its_run_extracts_exactly(self):
        src = os.path.join(self.work, "src")
        tree = source_tree()
        for name, data in tree.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        os.chmod(os.path.join(src, "bin/run.sh"), 0o755)
        prefix = os.path.join(self.work, "prefix")
        installed = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        makers = {
            "build tree": (MAKER, ARM64_STUB),
            "installed": (os.path.join(prefix, "bin", "vsfx-make"), os.path.join(prefix, "lib", "vsfx", "vsfx-arm64")),
        }
        with open(ARM64_STUB, "rb") as f:
            stub = f.read()
        for name, (maker, expected_stub) in makers.items():
            with self.subTest(name):
                program = os.path.join(self.work, "app.run")
                made = subprocess.run([maker, "-o", program, "--stub", "linux-arm64", "--silent", "--path",
                                       "./unpacked", src], capture_output=True, timeout=120)
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertTrue(made.stdout.decode().rstrip().endswith("stub " + expected_stub), made.stdout)
                with open(program, "rb") as f:
                    self.assertEqual(f.read(len(stub)), stub)
                cwd = os.path.join(self.work, name.replace(" ", "-"))
                os.mkdir(cwd)
                ran = subprocess.run([QEMU, program], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                                     timeout=120)
                self.assertEqual((ran.returncode, ran.stderr), (0, b""), ran.stdout)
                unpacked = os.path.join(cwd, "unpacked")
                self.assertEqual(tree_of(unpacked), tree)
                self.assertTrue(os.stat(os.path.join(unpacked, "bin/run.sh")).st_mode & stat.S_IXUSR)


def main():
    missing = [what for what, there in (
        ("the arm64 stub " + ARM64_STUB + " (build.sh makes it where g++-aarch64-linux-gnu is installed)",
         os.access(ARM64_STUB, os.X_OK)),
        (QEMU + " (package qemu-user-static)", shutil.which(QEMU)),
        ("vsfx-make " + MAKER, os.access(MAKER, os.X_OK))) if not there]
    if missing:
        print("SKIP: missing " + "; ".join(missing))
        return 77
    os.environ["VSFX_STUB"] = ARM64_STUB
    os.environ["VSFX_STUB_RUNNER"] = QEMU
    sys.path.insert(0, HERE)
    loader = unittest.TestLoader()
    suite = loader.loadTestsFromNames(CASES)
    suite.addTests(loader.loadTestsFromTestCase(MakerArm64Test))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
