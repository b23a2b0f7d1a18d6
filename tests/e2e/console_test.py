"""The Linux self-extractor as a console user meets it: the start screen, the script keys,
the destination question and the prompts over a pseudo-terminal, the setup program and the
temp folder, Ctrl-C. The programs are made with vsfx-make."""
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("VSFX_BUILD", os.path.join(SOURCE, "build", "host"))
MAKER = os.path.join(BUILD, "vsfx-make")
STUB = os.path.join(BUILD, "vsfx")

HELP = ("   Press \"Extract\" button to start extraction.\n\n"
        "   \"Browse\" button allows to select the destination\n"
        "folder from the folders tree. It also can be entered\nmanually.\n\n"
        "   If the destination folder does not exist, it will be\n"
        "created automatically before extraction.\n")


class PtySession:
    """Runs a program on a pseudo-terminal and answers what it prints."""

    def __init__(self, args, cwd, env=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve(args[0], args, env or os.environ)
        self.output = b""

    def expect(self, text, timeout=20):
        deadline = time.time() + timeout
        while text.encode() not in self.output:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError(f"no {text!r} in {self.output!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.output += os.read(self.fd, 4096)
                except OSError:
                    break
        return self.output

    def send(self, line):
        os.write(self.fd, line.encode() + b"\r")

    def finish(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                self.output += chunk
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, signal.SIGKILL)
        raise AssertionError("the program did not end: " + repr(self.output))


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        if not (os.access(MAKER, os.X_OK) and os.access(STUB, os.X_OK)):
            self.skipTest("build/host is not built")
        self.work = tempfile.mkdtemp(prefix="vsfx-console-")
        self.src = os.path.join(self.work, "src")
        os.makedirs(os.path.join(self.src, "docs"))
        self.write("readme.txt", b"hello\n")
        self.write("docs/big.txt", b"0123456789" * 123)  # 1,230 bytes

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def write(self, name, data):
        with open(os.path.join(self.src, name), "wb") as f:
            f.write(data)

    def make(self, name, *options, source=None):
        made = subprocess.run([MAKER, "-o", os.path.join(self.work, name), *options, source or self.src],
                              capture_output=True, timeout=60)
        self.assertEqual(made.returncode, 0, made.stderr)
        return os.path.join(self.work, name)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def run_plain(self, program, cwd, env=None, stdin=subprocess.DEVNULL):
        return subprocess.run([program], cwd=cwd, stdin=stdin, capture_output=True, timeout=60, env=env)

    def test_start_screen_takes_the_defaults_when_input_is_not_a_terminal(self):
        program = self.make("plain.run")
        dest = self.folder("here")
        result = self.run_plain(program, dest)
        self.assertEqual(result.returncode, 0, result.stdout)
        out = result.stdout.decode()
        self.assertTrue(out.startswith("Vostik self-extracting archive\n" + "=" * 30 + "\n" + HELP), out)
        self.assertIn("Extracting readme.txt\n", out)
        self.assertNotIn("Extract to", out)
        self.assertTrue(os.path.isfile(os.path.join(dest, "docs", "big.txt")))

    def test_script_keys(self):
        unique = os.path.basename(self.work)
        program = self.make("keys.run", "--title", "Setup of X", "--text", "Line 1", "--text", "50% off",
                            "--path", ".\\sub\\deeper")
        cwd = self.folder("cwd")
        result = self.run_plain(program, cwd)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(result.stdout.decode().startswith("Setup of X\n==========\nLine 1\n50% off\n\n"))
        self.assertTrue(os.path.isfile(os.path.join(cwd, "sub", "deeper", "readme.txt")))

        rooted = "/tmp/" + unique + "-rooted"
        for path in ("\\tmp\\" + unique + "-rooted", "D:\\tmp\\" + unique + "-rooted"):
            with self.subTest(path=path):
                program = self.make("rooted.run", "--path", path, "--overwrite")
                result = self.run_plain(program, cwd)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertTrue(os.path.isfile(rooted + "/readme.txt"))
        shutil.rmtree(rooted)

        home = self.folder("home")
        env = dict(os.environ, HOME=home)
        program = self.make("tools.run", "--path", unique + "-tools")
        result = self.run_plain(program, cwd, env=env)
        self.assertEqual(result.returncode, 0, result.stdout)
        base = "/opt" if os.access("/opt", os.W_OK) else os.path.join(home, ".local", "opt")
        self.assertTrue(os.path.isfile(os.path.join(base, unique + "-tools", "readme.txt")))
        shutil.rmtree(os.path.join(base, unique + "-tools"))

    def test_silent_and_overwrite(self):
        program = self.make("silent.run", "--silent", "--overwrite")
        dest = self.folder("dest")
        with open(os.path.join(dest, "readme.txt"), "wb") as f:
            f.write(b"old")
        result = self.run_plain(program, dest)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout.decode(),
                         "Extracting docs/\nExtracting docs/big.txt\nExtracting readme.txt\n")
        with open(os.path.join(dest, "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"hello\n")

    def test_setup_status_and_temp_folder(self):
        marker = os.path.join(self.work, "marker")
        temp = self.folder("temp")
        env = dict(os.environ, TMPDIR=temp)
        program = self.make("setup.run", "--silent", "--setup", f"cp readme.txt {marker}; exit 7")
        dest = self.folder("dest")
        result = self.run_plain(program, dest, env=env)
        self.assertEqual(result.returncode, 7)
        self.assertTrue(os.path.isfile(marker))
        self.assertTrue(os.path.isfile(os.path.join(dest, "readme.txt")))

        os.remove(marker)
        os.makedirs(os.path.join(temp, "VokSFX0"))  # taken: must be skipped, and kept
        program = self.make("temp.run", "--tempmode", "--setup", f"cp docs/big.txt {marker}; exit 3")
        result = self.run_plain(program, dest, env=env)
        self.assertEqual(result.returncode, 3, result.stdout)
        self.assertTrue(os.path.isfile(marker))
        self.assertEqual(sorted(os.listdir(temp)), ["VokSFX0"])

        # A later Path line moves the destination: the folder the user gets is never removed.
        archive = os.path.join(self.work, "moved.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("f.txt", b"kept")
            z.comment = b"TempMode=1\r\nPath=.\\kept\r\nSetup=true\r\n"
        program = self.make("moved.run", source=archive)
        result = self.run_plain(program, dest, env=env)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(os.path.isfile(os.path.join(dest, "kept", "f.txt")))

    def test_destination_question_over_a_terminal(self):
        program = self.make("ask.run")
        cwd = self.folder("cwd")
        session = PtySession([program], cwd)
        session.expect("Extract to [" + cwd + "]: ")
        session.send("chosen/inner")
        self.assertEqual(session.finish(), 0, session.output)
        self.assertTrue(os.path.isfile(os.path.join(cwd, "chosen", "inner", "readme.txt")))

    def test_replace_and_password_prompts_over_a_terminal(self):
        program = self.make("secret.run", "--password", "sesame", "--silent")
        dest = self.folder("dest")
        with open(os.path.join(dest, "readme.txt"), "wb") as f:
            f.write(b"x" * 1234)
        session = PtySession([program], dest)
        session.expect("Password for docs/big.txt: ")
        session.send("sesame")
        out = session.expect("[c]ancel: ").decode()
        self.assertIn("The following file already exists\r\n  readme.txt\r\n", out)
        self.assertIn("1,234 bytes, modified on ", out)
        self.assertIn("with this one ?\r\n  6 bytes, modified on ", out)
        session.send("r")
        session.expect("to: ")
        session.send("renamed.txt")
        self.assertEqual(session.finish(), 0, session.output)
        self.assertNotIn(b"sesame", session.output)
        with open(os.path.join(dest, "renamed.txt"), "rb") as f:
            self.assertEqual(f.read(), b"hello\n")
        self.assertEqual(os.path.getsize(os.path.join(dest, "readme.txt")), 1234)

    def test_ctrl_c_stops_and_removes_the_partial_file(self):
        archive = os.path.join(self.work, "big.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            with z.open("huge.bin", "w", force_zip64=False) as f:
                block = bytes(range(256)) * 4096
                for _ in range(400):  # 400 MB
                    f.write(block)
            z.writestr("after.txt", b"never")
        program = self.make("big.run", "--silent", source=archive)
        dest = self.folder("dest")
        with open(os.path.join(self.work, "log"), "wb") as log:
            process = subprocess.Popen([program], cwd=dest, stdin=subprocess.DEVNULL, stdout=log)
        partial = os.path.join(dest, "huge.bin")
        deadline = time.time() + 30
        while time.time() < deadline and not (os.path.exists(partial) and os.path.getsize(partial) > 0):
            time.sleep(0.001)
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=60), 2)
        self.assertFalse(os.path.exists(partial))
        self.assertFalse(os.path.exists(os.path.join(dest, "after.txt")))


if __name__ == "__main__":
    unittest.main()
