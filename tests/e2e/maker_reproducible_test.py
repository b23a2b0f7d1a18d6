"""vsfx-make with SOURCE_DATE_EPOCH: one tree checked out twice (the same files, other recent
times) gives the same bytes, for a .run and for each .exe, branded or not, for any number of
threads; a time later than SOURCE_DATE_EPOCH is stored as it, an earlier one as it is; a value
that is no decimal count of seconds is refused with status 2 and nothing written."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

from maker_brand_test import ico_bytes, icon_images

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("VSFX_BUILD", os.path.join(SOURCE, "build", "host"))
MAKER = os.path.join(BUILD, "vsfx-make")
WINDOWS_STUBS = {kind: os.path.join(os.path.dirname(BUILD), kind, "vsfx.exe") for kind in ("win32", "win64")}

EPOCH = 1_600_000_000          # 2020-09-13 12:26:40 UTC
OLD = 1_000_000_000            # 2001-09-09 01:46:40 UTC: earlier, kept
TREE = {
    "readme.txt": b"made twice\n",
    "docs/guide.txt": b"the same words, the same words\n" * 3000,
    "bin/noise.bin": os.urandom(50000),
    "bin/deep/empty.dat": b"",
}

# (label, OUT, options, options for the second copy): each pair must give the same bytes.
CASES = [
    ("linux", "app.run", [], []),
    ("win32", "app.exe", ["--stub", "win32"], []),
    ("win64", "app.exe", ["--stub", "win64"], []),
    ("threads 1 and 2", "app.run", ["--threads", "1"], ["--threads", "2"]),
    ("branded win64", "app.exe", ["--stub", "win64", "--icon", "{icon}", "--version", "FileVersion=2.7.1",
                                  "--version", "CompanyName=Example Tools", "--admin"], []),
    ("branded win32", "app.exe", ["--stub", "win32", "--icon", "{icon}", "--version", "ProductName=App"], []),
]


def run(args, cwd, env):
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, timeout=120)


class ReproducibleTest(unittest.TestCase):
    def setUp(self):
        if not os.access(MAKER, os.X_OK):
            self.skipTest("vsfx-make is not built")
        self.work = tempfile.mkdtemp(prefix="vsfx-reproducible-")
        self.icon = os.path.join(self.work, "app.ico")
        with open(self.icon, "wb") as f:
            f.write(ico_bytes(icon_images()))
        # A checkout an hour ago and one a minute ago: every time later than EPOCH.
        now = int(time.time())
        self.copies = [self.checkout("first", now - 3600), self.checkout("second", now - 60)]

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def checkout(self, name, when):
        root = os.path.join(self.work, name)
        for entry, data in TREE.items():
            path = os.path.join(root, entry)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(root, "empty folder"))
        for folder, folders, files in os.walk(root, topdown=False):
            for each in files + folders:
                os.utime(os.path.join(folder, each), (when, when))
        os.utime(root, (when, when))
        return root

    def env(self, epoch):
        # DOS times are local time: the zone is part of what the bytes depend on.
        env = dict(os.environ, TZ="UTC")
        env.pop("SOURCE_DATE_EPOCH", None)
        if epoch is not None:
            env["SOURCE_DATE_EPOCH"] = epoch
        return env

    def make(self, output, options, source, epoch=str(EPOCH)):
        path = os.path.join(self.work, output)
        made = run([MAKER, "-q", "-o", path] + [o.replace("{icon}", self.icon) for o in options] + [source],
                   self.work, self.env(epoch))
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(path, "rb") as f:
            return f.read()

    def test_two_checkouts_give_the_same_bytes(self):
        for label, output, options, second_options in CASES:
            with self.subTest(label):
                kind = options[options.index("--stub") + 1] if "--stub" in options else "linux"
                if kind in WINDOWS_STUBS and not os.path.isfile(WINDOWS_STUBS[kind]):
                    self.skipTest("%s is not built" % WINDOWS_STUBS[kind])
                first = self.make("first-" + output, options, self.copies[0])
                second = self.make("second-" + output, second_options or options, self.copies[1])
                self.assertEqual(first, second, "two checkouts gave different bytes")

    def test_without_it_the_checkouts_differ(self):
        # What the cases above rely on: the copies' times do reach the output.
        first = self.make("first.run", [], self.copies[0], epoch=None)
        second = self.make("second.run", [], self.copies[1], epoch=None)
        self.assertNotEqual(first, second)

    def test_later_times_are_clamped_earlier_ones_kept(self):
        source = self.copies[0]
        os.utime(os.path.join(source, "readme.txt"), (OLD, OLD))
        os.utime(os.path.join(source, "bin", "deep"), (OLD, OLD))
        self.make("app.run", [], source)
        with zipfile.ZipFile(os.path.join(self.work, "app.run")) as archive:
            times = {info.filename: info.date_time for info in archive.infolist()}
        old, latest = (2001, 9, 9, 1, 46, 40), (2020, 9, 13, 12, 26, 40)
        self.assertEqual(times.pop("readme.txt"), old)
        self.assertEqual(times.pop("bin/deep/"), old)
        self.assertEqual(set(times.values()), {latest}, times)
        # The stub gives the extracted files the stored times.
        out = tempfile.mkdtemp(dir=self.work)
        extracted = run([os.path.join(self.work, "app.run")], out, self.env(None))
        self.assertEqual(extracted.returncode, 0, extracted.stdout)
        self.assertEqual(int(os.stat(os.path.join(out, "readme.txt")).st_mtime), OLD)
        self.assertEqual(int(os.stat(os.path.join(out, "docs", "guide.txt")).st_mtime), EPOCH)

    def test_a_malformed_value_is_refused(self):
        for value in ["", "soon", "-1", "+5", "1.5", " 1600000000", "1600000000\n", "0x10",
                      "2020-09-13", "1" * 19]:
            with self.subTest(repr(value)):
                output = os.path.join(self.work, "refused.run")
                made = run([MAKER, "-o", output, self.copies[0]], self.work, self.env(value))
                self.assertEqual(made.returncode, 2, made.stderr)
                self.assertIn("SOURCE_DATE_EPOCH must be a decimal number", made.stderr.decode())
                self.assertEqual([n for n in os.listdir(self.work) if n.startswith("refused")], [])

    def test_the_first_and_the_last_times_are_taken(self):
        # 0 stores every time as 1980-01-01 (the first a DOS date holds); a time far ahead
        # keeps every file's own.
        for epoch, expected in (("0", {(1980, 1, 1, 0, 0, 0)}), ("99999999999", None)):
            with self.subTest(epoch):
                self.make("app.run", [], self.copies[0], epoch=epoch)
                with zipfile.ZipFile(os.path.join(self.work, "app.run")) as archive:
                    times = {info.date_time for info in archive.infolist()}
                if expected is None:
                    self.assertNotIn((2107, 12, 31, 23, 59, 58), times)
                    self.assertEqual(len(times), 1)
                else:
                    self.assertEqual(times, expected)


if __name__ == "__main__":
    unittest.main()
