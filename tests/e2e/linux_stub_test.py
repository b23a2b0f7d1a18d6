"""The Linux self-extractor end to end: archives made by Info-ZIP zip and Python's zipfile are
appended to build/host/vsfx, the result runs in a scratch folder, and every extracted file,
the printed lines and the exit status are checked. Replace-prompt answers come from stdin."""
import io
import os
import shutil
import stat
import subprocess
import unittest
import zipfile

from stub_run import SOURCE, Unseekable, errors, extraction_lines, files_in, run_program, scratch, \
    write_program, write_tree

INFLATE_SOURCE = os.path.join(SOURCE, "decode", "inflate.cpp")

# The tree every archive is made from: folders, an empty file, a file of several windows.
TREE = {
    "readme.txt": b"vsfx end-to-end test\n",
    "empty.bin": b"",
    "docs/guide.txt": b"line\n" * 5000,
    "docs/deep/more/data.bin": bytes((i * 7 + 3) % 256 for i in range(100000)),
    "docs/deep/window.bin": bytes((i * 13) % 251 for i in range(32768)),
}


def decoder_landed():
    """Deflated cases wait for the DEFLATE decoder; remove this check once it is in."""
    with open(INFLATE_SOURCE, encoding="utf-8") as source:
        return "Placeholder until the decoder lands" not in source.read()


class LinuxStubTest(unittest.TestCase):
    def setUp(self):
        self.work = scratch(self, "vsfx-e2e-")
        self.source = os.path.join(self.work, "source")
        self.dest = os.path.join(self.work, "dest")
        os.mkdir(self.dest)
        write_tree(self.source, TREE)

    # ---- making archives

    def info_zip(self, *options):
        """zip -r of the source tree with the given options, written to a file."""
        path = os.path.join(self.work, "info.zip")
        subprocess.run(["zip", "-q", "-r", *options, path, "."], cwd=self.source, check=True)
        with open(path, "rb") as archive:
            return archive.read()

    def info_zip_streamed(self, *options):
        """zip -r to a pipe: unseekable output gives data descriptors."""
        names = sorted(TREE) + ["docs/", "docs/deep/", "docs/deep/more/"]
        result = subprocess.run(["zip", "-q", *options, "-", *names], cwd=self.source,
                                stdout=subprocess.PIPE, check=True)
        return result.stdout

    def python_zip(self, compression=zipfile.ZIP_STORED, stream=None):
        target = stream if stream is not None else io.BytesIO()
        with zipfile.ZipFile(target, "w", compression) as archive:
            archive.writestr("docs/", b"")
            for name in sorted(TREE):
                archive.writestr(name, TREE[name])
        return bytes(target.data) if stream is not None else target.getvalue()

    def make_run(self, archive_bytes, name="x.run"):
        return write_program(os.path.join(self.work, name), archive_bytes)

    def run_stub(self, path, answers=None):
        status, output = run_program(path, self.dest, answers or b"")
        return status, extraction_lines(output)

    # ---- checks

    def assert_tree_extracted(self, status, lines):
        self.assertEqual(files_in(self.dest), TREE)
        self.assertEqual(errors(lines), [])
        self.assertEqual(sorted(line for line in lines if not line.endswith("/")),
                         sorted("Extracting " + name for name in TREE))
        self.assertEqual(status, 0)

    # ---- extraction of real archives

    def test_archives_from_real_tools_extract_byte_exact(self):
        cases = {
            "zip -0": lambda: self.make_run(self.info_zip("-0")),
            "zip -0, streamed with data descriptors": lambda: self.make_run(self.info_zip_streamed("-0")),
            "zip -0 with offsets adjusted to the stub (zip -A)": self._zip_adjusted,
            "zipfile stored": lambda: self.make_run(self.python_zip()),
            "zipfile stored, data descriptors": lambda: self.make_run(self.python_zip(stream=Unseekable())),
            "zipfile appended to the stub (file offsets)": self._zipfile_appended,
        }
        for name, make in cases.items():
            with self.subTest(name):
                shutil.rmtree(self.dest)
                os.mkdir(self.dest)
                self.assert_tree_extracted(*self.run_stub(make()))

    @unittest.skipUnless(decoder_landed(), "the DEFLATE decoder has not landed yet")
    def test_deflated_archives_extract_byte_exact(self):
        cases = {
            "zip -6": lambda: self.make_run(self.info_zip("-6")),
            "zip -9, streamed": lambda: self.make_run(self.info_zip_streamed("-9")),
            "zipfile deflated": lambda: self.make_run(self.python_zip(zipfile.ZIP_DEFLATED)),
            "zipfile deflated, data descriptors":
                lambda: self.make_run(self.python_zip(zipfile.ZIP_DEFLATED, Unseekable())),
        }
        for name, make in cases.items():
            with self.subTest(name):
                shutil.rmtree(self.dest)
                os.mkdir(self.dest)
                self.assert_tree_extracted(*self.run_stub(make()))

    def _zip_adjusted(self):
        path = self.make_run(self.info_zip("-0"), "adjusted.run")
        subprocess.run(["zip", "-q", "-A", path], check=True)
        return path

    def _zipfile_appended(self):
        path = self.make_run(b"", "appended.run")
        with zipfile.ZipFile(path, "a") as archive:
            for name in sorted(TREE):
                archive.writestr(name, TREE[name])
        return path

    # ---- outcomes

    def test_stub_without_archive_fails(self):
        path = self.make_run(b"", "bare.run")
        status, lines = self.run_stub(path)
        self.assertEqual(lines, ["! The archive either in unknown format or damaged", "! Cannot open " + path])
        self.assertEqual(status, 1)

    def test_crc_failure_deletes_the_file_and_exits_1(self):
        archive = bytearray(self.python_zip())
        at = archive.find(b"line\nline\n")
        archive[at] ^= 0xFF
        status, lines = self.run_stub(self.make_run(bytes(archive)))
        self.assertIn("! CRC failed in docs/guide.txt", lines)
        self.assertNotIn("docs/guide.txt", files_in(self.dest))
        self.assertEqual(files_in(self.dest)["readme.txt"], TREE["readme.txt"])
        self.assertEqual(status, 1)

    def test_unsafe_names_are_refused_and_the_rest_extracted(self):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr("../evil.txt", b"evil")
            archive.writestr(os.path.join(self.work, "abs-evil.txt"), b"evil")
            archive.writestr("good.txt", b"good")
        status, lines = self.run_stub(self.make_run(buffer.getvalue()))
        self.assertIn("! Unsafe name ../evil.txt: not extracted", lines)
        self.assertIn("! Unsafe name " + os.path.join(self.work, "abs-evil.txt") + ": not extracted", lines)
        self.assertEqual(files_in(self.dest), {"good.txt": b"good"})
        self.assertEqual(sorted(os.listdir(self.work)), ["dest", "source", "x.run"])
        self.assertEqual(status, 1)

    def test_read_only_entry_stays_read_only(self):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            info = zipfile.ZipInfo("ro.txt", (2020, 2, 29, 23, 58, 0))
            info.create_system = 0
            info.external_attr = 0x21
            archive.writestr(info, b"read only")
        status, _ = self.run_stub(self.make_run(buffer.getvalue()))
        path = os.path.join(self.dest, "ro.txt")
        self.assertEqual(status, 0)
        self.assertEqual(os.stat(path).st_mode & (stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH), 0)
        self.assertEqual(os.stat(path).st_mtime, __import__("time").mktime((2020, 2, 29, 23, 58, 0, 0, 0, -1)))

    # ---- the replace prompt

    def test_replace_prompt_answers_from_stdin(self):
        # dest holds a.txt, b.txt, c.txt with "old"; the archive holds the three with "new".
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            for name in ("a.txt", "b.txt", "c.txt"):
                archive.writestr(name, b"new " + name.encode())
        run = self.make_run(buffer.getvalue())
        new = {name: b"new " + name.encode() for name in ("a.txt", "b.txt", "c.txt")}
        old = {name: b"old" for name in ("a.txt", "b.txt", "c.txt")}
        cases = [
            ("y, n, y", b"y\nn\ny\n", 0, {"a.txt": new["a.txt"], "b.txt": b"old", "c.txt": new["c.txt"]}),
            ("a: yes to all", b"a\n", 0, new),
            ("n three times", b"n\nn\nn\n", 0, old),
            ("l: no to all", b"l\n", 0, old),
            ("r: rename", b"r\nrenamed.txt\nn\nn\n", 0, dict(old, **{"renamed.txt": new["a.txt"]})),
            ("c: cancel", b"c\n", 2, old),
            ("end of input cancels", b"", 2, old),
            ("end of input after one answer", b"y\n", 2, dict(old, **{"a.txt": new["a.txt"]})),
        ]
        unanswered = {"end of input cancels": "a.txt", "end of input after one answer": "b.txt"}
        for name, answers, expected_status, expected_files in cases:
            with self.subTest(name):
                shutil.rmtree(self.dest)
                os.mkdir(self.dest)
                for file_name in old:
                    with open(os.path.join(self.dest, file_name), "wb") as out:
                        out.write(b"old")
                status, lines = self.run_stub(run, answers)
                self.assertEqual(files_in(self.dest), expected_files)
                # Input that ends before a question is answered names the way past it.
                hint = ["! %s exists: pass --overwrite to replace it, or run on a terminal to be asked"
                        % unanswered[name]] if name in unanswered else []
                self.assertEqual(errors(lines), hint)
                self.assertEqual(status, expected_status)


if __name__ == "__main__":
    unittest.main()
