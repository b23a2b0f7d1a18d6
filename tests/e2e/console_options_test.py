"""The Linux self-extractor as a Unix tool: its options, Linux forms of the script's Path and of
the destination answer, questions that ask again, the password's further tries, the progress
line on a terminal and the static stub. Archives come from Python's zipfile (and Info-ZIP zip
where it is there), programs from vsfx-make or from the stub and the archive joined by hand."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console_test import terminal  # noqa: E402
from encrypted_zip import make_encrypted_zip  # noqa: E402
from stub_run import write_program  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("VSFX_BUILD", os.path.join(SOURCE, "build", "host"))
MAKER = os.path.join(BUILD, "vsfx-make")
STUB = os.path.join(BUILD, "vsfx")

WHEN = (2001, 2, 3, 4, 5, 6)
FILES = {"readme.txt": b"hello\n", "docs/big.txt": b"0123456789" * 123}


def tree(folder):
    """Every path below folder, relative, sorted."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


class ConsoleOptionsTest(unittest.TestCase):
    def setUp(self):
        if not (os.access(MAKER, os.X_OK) and os.access(STUB, os.X_OK)):
            self.skipTest("the host build is not built")
        self.work = tempfile.mkdtemp(prefix="vsfx-options-")
        self.home = self.folder("home")
        self.env = dict(os.environ, HOME=self.home)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def terminal(self, args, cwd):
        """The program on a pseudo-terminal, with the test's home folder."""
        return terminal(self, args, cwd, self.env)

    def program(self, name="app.run", comment=b"", files=FILES, password=None, corrupt=None, wrong=()):
        """The stub with a zipfile archive of files (dated WHEN) appended; corrupt names an
        entry whose stored data gets one byte changed. With a password, the maker encrypts
        the files, made again until none of the wrong passwords passes the header check."""
        archive = os.path.join(self.work, name + ".zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            z.writestr(zipfile.ZipInfo("docs/", WHEN), b"")
            for entry, data in files.items():
                z.writestr(zipfile.ZipInfo(entry, WHEN), data)
            z.comment = comment
        if password:
            source = self.folder(name + ".src")
            for entry, data in files.items():
                os.makedirs(os.path.dirname(os.path.join(source, entry)), exist_ok=True)
                with open(os.path.join(source, entry), "wb") as f:
                    f.write(data)
            program = os.path.join(self.work, name)

            def make():
                if os.path.exists(program):
                    os.remove(program)
                made = subprocess.run([MAKER, "-o", program, "--password", password, "--encryption", "zipcrypto", source],
                                      capture_output=True, timeout=60)
                self.assertEqual(made.returncode, 0, made.stderr)

            make_encrypted_zip(make, program, [w.encode() for w in wrong])
            return program
        with open(archive, "rb") as f:
            data = bytearray(f.read())
        if corrupt:
            at = data.index(files[corrupt])
            data[at] ^= 0x20
        return write_program(os.path.join(self.work, name), bytes(data), STUB)

    def run_program(self, program, *args, cwd, stdin=subprocess.DEVNULL, env=None):
        feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
        return subprocess.run([program, *args], cwd=cwd, capture_output=True, timeout=60,
                              env=env or self.env, **feed)

    def test_command_lines_that_are_not_understood_write_nothing(self):
        marker = os.path.join(self.work, "marker")
        program = self.program(comment=("Silent=1\nSetup=touch " + marker).encode())
        for args in (["--bogus"], ["-x"], ["stray"], ["--target"], ["--quiet", "--target", ""],
                     ["--list", "--check"], ["--Help"]):
            with self.subTest(args=args):
                cwd = self.folder("cwd")
                result = self.run_program(program, *args, cwd=cwd)
                self.assertEqual(result.returncode, 2, result)
                self.assertIn(b"Usage: ", result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(os.listdir(cwd), [])
                self.assertFalse(os.path.exists(marker))

        result = self.run_program(program, "--help", cwd=self.folder("cwd"))
        self.assertEqual(result.returncode, 0)
        for option in ("--version", "--list", "--check", "--target DIR", "--quiet", "--overwrite", "--noexec",
                       "--  "):
            self.assertIn(option.encode(), result.stdout)
        with open(os.path.join(SOURCE, "core", "version.h")) as f:
            version = re.search(r'#define VSFX_VERSION "([^"]+)"', f.read()).group(1)
        result = self.run_program(program, "--version", cwd=self.folder("cwd"))
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, ("vsfx %s\n" % version).encode(), b""))
        self.assertEqual(os.listdir(self.folder("cwd")), [])

    def test_list_and_check_write_nothing(self):
        marker = os.path.join(self.work, "marker")
        # TempMode would make a folder at once: the script does not run for a listing or a check.
        script = ("TempMode=1\nSetup=touch " + marker).encode()
        good = self.program("good.run", comment=script)
        bad = self.program("bad.run", comment=script, corrupt="docs/big.txt")
        temp = self.folder("temp")
        env = dict(self.env, TMPDIR=temp)
        cases = [  # program, option, status, lines expected (error lines on stderr)
            (good, "--list", 0, ["           0  2001-02-03 04:05  docs/",
                                 "        1230  2001-02-03 04:05  docs/big.txt",
                                 "           6  2001-02-03 04:05  readme.txt",
                                 "        1236                    3 entries"]),
            (good, "--check", 0, ["Checking docs/big.txt", "Checking readme.txt",
                                  "No errors: every entry is intact."]),
            (bad, "--check", 1, ["Checking docs/big.txt", "! CRC failed in docs/big.txt",
                                 "Checking readme.txt"]),
        ]
        for program, option, status, lines in cases:
            with self.subTest(program=os.path.basename(program), option=option):
                cwd = self.folder("cwd")
                result = self.run_program(program, option, cwd=cwd, env=env)
                self.assertEqual(result.returncode, status, result)
                out = result.stdout.decode().splitlines()
                for line in lines:
                    self.assertIn(line, result.stderr.decode().splitlines() if line.startswith("! ") else out)
                self.assertNotIn("Extracting", result.stdout.decode())
                self.assertEqual(os.listdir(cwd), [])
                self.assertEqual(os.listdir(temp), [])
                self.assertFalse(os.path.exists(marker))

        with self.subTest("an encrypted archive is checked with its password"):
            secret = self.program("secret.run", password="sesame", wrong=["wrong", "a", "b", "c"])
            cwd = self.folder("cwd")
            for answers, status in ((b"sesame\n", 0), (b"wrong\nsesame\n", 0), (b"a\nb\nc\n", 1)):
                result = self.run_program(secret, "--check", "--quiet", cwd=cwd, stdin=answers)
                self.assertEqual(result.returncode, status, result)
                self.assertEqual(os.listdir(cwd), [])

    def test_target_quiet_overwrite_and_noexec(self):
        marker = os.path.join(self.work, "marker")
        program = self.program(comment=("Setup=touch " + marker).encode())
        bad = self.program("bad.run", corrupt="docs/big.txt")
        cwd = self.folder("cwd")
        target = os.path.join(cwd, "new", "inner")

        # Over a terminal, --target asks no question; the absolute destination is shown.
        session = self.terminal([program, "--target", "new/inner", "--noexec"], cwd)
        self.assertEqual(session.finish(), 0, session.output)
        self.assertNotIn(b"Extract to", session.output)
        self.assertIn(("Destination: " + os.path.realpath(target) + "\r\n").encode(), session.output)
        self.assertIn(b"Not run (--noexec): touch ", session.output)
        self.assertFalse(os.path.exists(marker))
        self.assertEqual(tree(target), ["docs", "docs/big.txt", "readme.txt"])

        # A re-run without a terminal stops at the first existing file (status 2) and names the
        # option that replaces it.
        with open(os.path.join(target, "docs", "big.txt"), "wb") as f:
            f.write(b"old")
        result = self.run_program(program, "--target", target, cwd=cwd)
        self.assertEqual(result.returncode, 2, result)
        self.assertEqual(result.stderr.decode(), "! readme.txt exists: pass --overwrite to replace it, "
                                                 "or run on a terminal to be asked\n")
        with open(os.path.join(target, "docs", "big.txt"), "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertFalse(os.path.exists(marker))

        result = self.run_program(program, "--target=" + target, "--quiet", "--overwrite", cwd=cwd)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(result.stdout + result.stderr, b"")
        with open(os.path.join(target, "docs", "big.txt"), "rb") as f:
            self.assertEqual(f.read(), FILES["docs/big.txt"])
        self.assertTrue(os.path.exists(marker))

        # Quiet keeps the error lines, on stderr.
        result = self.run_program(bad, "--quiet", "--target", "~/bad", cwd=cwd)
        self.assertEqual(result.returncode, 1, result)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(), "! CRC failed in docs/big.txt\n"
                                                 "Errors encountered while performing the operation\n")
        self.assertEqual(tree(os.path.join(self.home, "bad")), ["docs", "readme.txt"])

    def test_setup_arguments_are_words_of_their_own(self):
        # The command stays a shell command line; the arguments are appended as words.
        program = self.program(comment=b"Silent=1\nSetup=printf '[%s]\\n' >args.txt")
        words = ["two words", 'a "quote"', "it's", "$HOME", "; touch pwned", "", "*"]
        cases = [([], ["[]"]), (["--"], ["[]"]), (["--", *words], ["[%s]" % w for w in words]),
                 (["--quiet", "--", "--list"], ["[--list]"])]
        for args, expected in cases:
            with self.subTest(args=args):
                cwd = self.folder("cwd")
                result = self.run_program(program, *args, cwd=cwd)
                self.assertEqual(result.returncode, 0, result)
                with open(os.path.join(cwd, "args.txt")) as f:
                    self.assertEqual(f.read().splitlines(), expected)
                self.assertFalse(os.path.exists(os.path.join(cwd, "pwned")))
                shutil.rmtree(cwd)

    def test_path_forms_on_linux(self):
        cwd = self.folder("cwd")
        absolute = os.path.join(self.work, "abs")
        cases = [  # Path value, where the files go
            ("./here/x", os.path.join(cwd, "here", "x")),
            ("rel/y", os.path.join(cwd, "rel", "y")),
            (absolute + "/z", absolute + "/z"),
            ("~/apps/w", os.path.join(self.home, "apps", "w")),
            (".\\win\\v", os.path.join(cwd, "win", "v")),  # the Windows form, as before
        ]
        for value, where in cases:
            with self.subTest(value=value):
                program = self.program(comment=("Silent=1\nPath=" + value).encode())
                result = self.run_program(program, cwd=cwd)
                self.assertEqual(result.returncode, 0, result)
                self.assertEqual(tree(where), ["docs", "docs/big.txt", "readme.txt"])
                shutil.rmtree(where)

        # Without a home folder a "~/" Path has no effect: the current folder stays.
        program = self.program(comment=b"Silent=1\nPath=~/apps")
        env = {k: v for k, v in self.env.items() if k != "HOME"}
        result = self.run_program(program, cwd=cwd, env=env)
        self.assertEqual(result.returncode, 0, result)
        self.assertTrue(os.path.isfile(os.path.join(cwd, "readme.txt")))

    def test_destination_question_asks_again_with_the_reason(self):
        program = self.program()
        cwd = self.folder("cwd")
        with open(os.path.join(cwd, "file"), "wb") as f:
            f.write(b"not a folder")
        session = self.terminal([program], cwd)
        session.expect("Extract to [" + cwd + "]: ")
        for answer, reason in (("file", "file: not a folder."), ("file/sub", "file/sub: not a folder")):
            session.send(answer)
            session.expect(reason)
            session.expect("Extract to [")
        session.send("~/chosen")
        self.assertEqual(session.finish(), 0, session.output)
        self.assertIn(("Destination: " + os.path.join(self.home, "chosen")).encode(), session.output)
        self.assertEqual(tree(os.path.join(self.home, "chosen")), ["docs", "docs/big.txt", "readme.txt"])

        with self.subTest("the replace question asks again"):
            session = self.terminal([program, "--target", "~/chosen"], cwd)
            session.expect("[c]ancel: ")
            session.output = b""
            session.send("maybe")
            session.expect("Please answer y, a, r, n, l or c.")
            session.expect("[c]ancel: ")
            session.send("r")
            session.expect("to: ")
            session.send("")
            session.expect("No name was given.")
            session.expect("[c]ancel: ")
            session.send("c")
            self.assertEqual(session.finish(), 2, session.output)

        with self.subTest("a bare ~ is the home folder"):
            session = self.terminal([program], cwd)
            session.expect("Extract to [")
            session.send("~")
            self.assertEqual(session.finish(), 0, session.output)
            self.assertTrue(os.path.isfile(os.path.join(self.home, "readme.txt")))

        if os.geteuid() != 0:  # root may write anywhere
            with self.subTest("a folder without write permission"):
                locked = self.folder("locked")
                os.chmod(locked, 0o555)
                session = self.terminal([program], cwd)
                session.expect("Extract to [")
                session.send(locked)
                session.expect("no permission")
                session.send("\x04")
                session.finish()
                self.assertEqual(os.listdir(locked), [])

    def test_a_wrong_password_is_asked_again(self):
        program = self.program("secret.run", password="sesame", wrong=["wrong", "x", "y", "a", "b", "c"])
        cases = [  # answers, status, files expected, a wrong password reported
            (["wrong", "sesame"], 0, ["docs", "docs/big.txt", "readme.txt"], False),
            (["x", "y", "sesame"], 0, ["docs", "docs/big.txt", "readme.txt"], False),
            ([""], 1, ["docs"], True),  # nothing entered: the entry is given up at once
            (["a", "b", "c", "\x04"], 1, ["docs"], True),  # the wrong password was reported
        ]
        for answers, status, files, wrong in cases:
            with self.subTest(answers=answers):
                dest = self.folder("dest")
                session = self.terminal([program, "--target", dest], self.work)
                seen = b""
                for number, answer in enumerate(answers):
                    session.expect("Password for ")
                    if 0 < number < 3:
                        self.assertIn(("try again (%d of 3)" % (number + 1)).encode(), session.output)
                    seen += session.output
                    session.output = b""
                    session.send(answer)
                self.assertEqual(session.finish(), status, session.output)
                seen += session.output
                self.assertEqual(tree(dest), files)
                self.assertEqual(b"! Wrong password for docs/big.txt" in seen, wrong, seen)
                self.assertNotIn(b"sesame", seen)
                shutil.rmtree(dest)

    def test_progress_line_on_a_terminal_only(self):
        block = bytes(range(256)) * 4096  # 1 MB
        big = os.path.join(self.work, "big.zip")
        with zipfile.ZipFile(big, "w", zipfile.ZIP_STORED) as z:
            with z.open(zipfile.ZipInfo("big.bin", WHEN), "w") as f:
                for _ in range(48):
                    f.write(block)
            z.writestr("after.txt", b"after")
        program = write_program(os.path.join(self.work, "big.run"), big, STUB)

        dest = self.folder("dest")
        session = self.terminal([program, "--target", dest], self.work)
        self.assertEqual(session.finish(), 0, session.output)
        during = session.output.split(b"Extracting big.bin")[1].split(b"Extracting after.txt")[0]
        percents = [int(p) for p in re.findall(rb"\r *(\d+)%  ", during)]
        # The line moves while the one large entry is written, and never backwards.
        self.assertGreater(len(set(percents)), 10, session.output[-2000:])
        self.assertEqual(percents, sorted(percents))
        self.assertRegex(session.output, rb"\r100%  48\.0 MB of 48\.0 MB  [\d.]+ [KMG]?B/s\x1b\[K\r\n")
        shutil.rmtree(dest)

        for args in ([], ["--quiet"]):
            with self.subTest("not a terminal", args=args):
                result = self.run_program(program, "--target", dest, *args, cwd=self.work)
                self.assertEqual(result.returncode, 0, result)
                self.assertEqual(result.stderr, b"")
                self.assertNotIn(b"\r", result.stdout)
                shutil.rmtree(dest)
        with self.subTest("quiet on a terminal"):
            session = self.terminal([program, "--target", dest, "--quiet"], self.work)
            self.assertEqual(session.finish(), 0, session.output)
            self.assertEqual(session.output, b"")

    def test_unix_modes_of_entries_made_on_unix(self):
        cases = [  # name, mode in the archive (host 3), mode expected
            ("tool.sh", 0o754, 0o754), ("private", 0o600, 0o600), ("readonly", 0o444, 0o444),
            ("setuid", 0o4755, 0o755), ("setgid", 0o2750, 0o750), ("sticky", 0o1777, 0o777),
        ]
        archive = os.path.join(self.work, "modes.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for name, mode, _ in cases:
                info = zipfile.ZipInfo(name, WHEN)
                info.create_system = 3
                info.external_attr = (0o100000 | mode) << 16
                z.writestr(info, b"x")
            # Folders: a mode that forbids writing is set only after what goes inside is
            # there; one that was there before keeps its own.
            for name, mode in (("locked/", 0o555), ("shared/", 0o2775), ("kept/", 0o755)):
                info = zipfile.ZipInfo(name, WHEN)
                info.create_system = 3
                info.external_attr = (0o040000 | mode) << 16 | 0x10
                z.writestr(info, b"")
            z.writestr(zipfile.ZipInfo("locked/inside", WHEN), b"in a folder made read-only")
            for name, system in (("from-dos", 0), ("unix-without-mode", 3)):
                info = zipfile.ZipInfo(name, WHEN)
                info.create_system = system
                info.external_attr = 0x20  # the archive bit alone, no Unix mode
                z.writestr(info, b"x")
        if shutil.which("zip"):  # Info-ZIP zip records the modes as they are
            source = self.folder("zipsrc")
            with open(os.path.join(source, "by-zip"), "wb") as f:
                f.write(b"x")
            os.chmod(os.path.join(source, "by-zip"), 0o710)
            subprocess.run(["zip", "-q", archive, "by-zip"], cwd=source, check=True)
            cases.append(("by-zip", 0o710, 0o710))
        program = write_program(os.path.join(self.work, "modes.run"), archive, STUB)
        dest = self.folder("dest")
        # A replaced file takes the mode the archive gives; one without keeps its own.
        for name in ("private", "unix-without-mode"):
            with open(os.path.join(dest, name), "wb") as f:
                f.write(b"old")
            os.chmod(os.path.join(dest, name), 0o604)
        os.mkdir(os.path.join(dest, "kept"), 0o700)
        result = subprocess.run([program, "--target", dest, "--overwrite"], capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=60, preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(result.returncode, 0, result)
        expected = {name: mode for name, _, mode in cases}
        expected.update({"private": 0o600, "from-dos": 0o640, "unix-without-mode": 0o604,
                         "locked": 0o555, "shared": 0o775, "kept": 0o700})
        got = {name: os.stat(os.path.join(dest, name)).st_mode & 0o7777 for name in expected}
        self.assertEqual({k: oct(v) for k, v in got.items()}, {k: oct(v) for k, v in expected.items()})
        with open(os.path.join(dest, "locked", "inside"), "rb") as f:
            self.assertEqual(f.read(), b"in a folder made read-only")
        os.chmod(os.path.join(dest, "locked"), 0o755)  # so that the work folder can be removed

    def test_stub_is_static_and_starts_without_an_environment(self):
        cache = os.path.join(BUILD, "CMakeCache.txt")
        if os.path.exists(cache):
            with open(cache) as f:
                sanitized = "VSFX_SANITIZE:BOOL=ON" in f.read()
            if sanitized:
                self.skipTest("the sanitizer build links the stub dynamically")
        if shutil.which("ldd"):
            ldd = subprocess.run(["ldd", STUB], capture_output=True, text=True)
            self.assertIn("not a dynamic executable", ldd.stdout + ldd.stderr)
        with open(STUB, "rb") as f:
            self.assertNotIn(b".symtab", f.read())  # stripped
        program = self.program()
        dest = os.path.join(self.work, "dest")
        result = subprocess.run(["/usr/bin/env", "-i", program, "--target", dest], capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(tree(dest), ["docs", "docs/big.txt", "readme.txt"])


if __name__ == "__main__":
    unittest.main()
