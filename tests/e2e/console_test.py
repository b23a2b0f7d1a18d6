"""The Linux self-extractor as a console user meets it: the start screen, the script keys,
the destination question and the prompts over a pseudo-terminal, the setup program and the
temp folder, Ctrl-C and the other signals that end a run, control characters from the
archive. The programs are made with vsfx-make."""
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import zipfile

from stub_run import stub_command, write_program

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("VSFX_BUILD", os.path.join(SOURCE, "build", "host"))
MAKER = os.path.join(BUILD, "vsfx-make")
STUB = os.environ.get("VSFX_STUB") or os.path.join(BUILD, "vsfx")

HELP = ("Press Enter to extract into the folder shown in brackets.\n"
        "To choose another folder, type its path and press Enter: a relative path is taken\n"
        "from the current folder, ~ stands for your home folder, and a folder that does not\n"
        "exist is created.\n"
        "Press Ctrl-C (or Ctrl-D at the question) to cancel.\n"
        "Run with --help to see the options.\n")

# The progress line on a terminal's stderr, redrawn in place: the program's own controls.
PROGRESS_LINE = re.compile(rb"\r *\d+%  [^\r\n\x1b]* of [^\r\n\x1b]*/s\x1b\[K|\r\x1b\[K")


# Archives too big to make for every test: made once, removed when the module is done.
_big = {}


def big_program(kind):
    """A self-extractor (no script) whose first entry, big.bin, takes a while to write:
    'deflated' holds 512 MB of zeros, 'stored' 400 MB of a byte pattern."""
    if kind not in _big:
        if "folder" not in _big:
            _big["folder"] = tempfile.mkdtemp(prefix="vsfx-console-big-")
        archive = os.path.join(_big["folder"], kind + ".zip")
        method = zipfile.ZIP_DEFLATED if kind == "deflated" else zipfile.ZIP_STORED
        block, count = (bytes(1 << 20), 512) if kind == "deflated" else (bytes(range(256)) * 4096, 400)
        with zipfile.ZipFile(archive, "w", method) as z:
            info = zipfile.ZipInfo("big.bin", (2001, 2, 3, 4, 5, 6))
            info.compress_type = method
            with z.open(info, "w", force_zip64=False) as f:
                for _ in range(count):
                    f.write(block)
            z.writestr("after.txt", b"never")
        program = write_program(os.path.join(_big["folder"], kind + ".run"), archive, STUB)
        os.remove(archive)
        _big[kind] = (program, len(block) * count)
    return _big[kind]


def tearDownModule():
    if "folder" in _big:
        shutil.rmtree(_big["folder"], ignore_errors=True)


def read_until(process, text, timeout=30):
    """What the program printed on its stdout pipe up to and including text."""
    output = b""
    deadline = time.monotonic() + timeout
    while text.encode() not in output:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([process.stdout], [], [], max(left, 0))
        chunk = os.read(process.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            raise AssertionError(f"no {text!r} in {output!r}")
        output += chunk
    return output


def new_file_sizes(folder, before):
    """The sizes of the files in folder that were not there before (one may just vanish)."""
    sizes = []
    for name in set(os.listdir(folder)) - before:
        try:
            sizes.append(os.path.getsize(os.path.join(folder, name)))
        except FileNotFoundError:
            pass
    return sizes


def terminal_controls(output):
    """The bytes a terminal would act on, other than the line ends and the progress line, and
    the characters that change how a line reads or are not seen (bidirectional controls, zero-width
    ones, U+FEFF, the soft hyphen)."""
    output = PROGRESS_LINE.sub(b"", output)
    return re.findall(rb"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f\xad]|\xe2\x80[\x8b-\x8f\xaa-\xae]|"
                      rb"\xe2\x81[\xa0-\xa4\xa6-\xaf]|\xef\xbb\xbf|\xd8\x9c", output.replace(b"\r\n", b"\n"))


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
                # What the program wrote just before it ended may still wait in the terminal:
                # read to the end before looking at it.
                while select.select([self.fd], [], [], 0.5)[0]:
                    try:
                        chunk = os.read(self.fd, 4096)
                    except OSError:
                        break
                    if not chunk:
                        break
                    self.output += chunk
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, signal.SIGKILL)
        raise AssertionError("the program did not end: " + repr(self.output))

    def close(self):
        """Ends the program if it still runs: a test that failed half-way leaves none behind."""
        try:
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
        except ChildProcessError:  # already reaped by finish()
            return
        if not pid:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        try:
            os.close(self.fd)
        except OSError:
            pass


def terminal(test, args, cwd, env=None):
    """A PtySession of the program for test, ended with the test whatever its outcome."""
    session = PtySession(args, cwd, env)
    test.addCleanup(session.close)
    return session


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
        made = subprocess.run([MAKER, "-o", os.path.join(self.work, name), "--stub", STUB, *options,
                               source or self.src],
                              capture_output=True, timeout=60)
        self.assertEqual(made.returncode, 0, made.stderr)
        return os.path.join(self.work, name)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def run_plain(self, program, cwd, env=None, stdin=subprocess.DEVNULL):
        return subprocess.run(stub_command(program), cwd=cwd, stdin=stdin, capture_output=True, timeout=60,
                              env=env)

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
                         "Destination: %s\nExtracting docs/\nExtracting docs/big.txt\nExtracting readme.txt\n"
                         % os.path.realpath(dest))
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

    def test_setup_program_runs_only_as_this_run_wrote_it(self):
        """The destination holds an old setup program (beside the download, with no Path line):
        only the one this run wrote is started; one kept, skipped or renamed away is not the
        archive's, and the run says so and fails."""
        marker = os.path.join(self.work, "marker")
        archive = os.path.join(self.work, "setup.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("setup.sh", f"echo new > {marker}\n")
            z.writestr("Install/Run.SH", f"echo new > {marker}\n")
            z.writestr("readme.txt", b"hello\n")
        cases = [  # name, Setup command, answers to the two replace prompts, status, what ran, error line
            ("kept at the replace prompt", "sh setup.sh", b"n\nn\n", 1, None,
             "! Cannot start sh setup.sh: not extracted by this run\n"),
            ("replaced", "sh setup.sh", b"y\ny\n", 0, "new", ""),
            ("renamed away", "sh ./setup.sh", b"r\nother.sh\ny\n", 1, None,
             "! Cannot start sh ./setup.sh: not extracted by this run\n"),
            ("quoted, another case and separator, kept", "sh 'install\\run.sh'", b"y\nn\n", 1, None,
             "! Cannot start sh 'install\\run.sh': not extracted by this run\n"),
            ("a program of the system", f"echo system > {marker}", b"n\nn\n", 0, "system", ""),
        ]
        for name, command, answers, status, ran, error in cases:
            with self.subTest(name):
                dest = self.folder(name.replace(" ", "_").replace(",", ""))
                for old in ("setup.sh", "Install/Run.SH"):
                    os.makedirs(os.path.dirname(os.path.join(dest, old)), exist_ok=True)
                    with open(os.path.join(dest, old), "w") as f:
                        f.write(f"echo old > {marker}\n")
                if os.path.exists(marker):
                    os.remove(marker)
                with zipfile.ZipFile(archive, "a") as z:
                    z.comment = ("Silent=1\r\nSetup=%s\r\n" % command).encode()
                program = self.program_of(archive, "setup.run")
                result = subprocess.run(stub_command(program), cwd=dest, input=answers, capture_output=True,
                                        timeout=60)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                if ran:
                    with open(marker) as f:
                        self.assertEqual(f.read(), ran + "\n")
                else:
                    self.assertFalse(os.path.exists(marker))
                self.assertEqual(result.stderr.decode(), error)

    def test_temp_mode_folder_is_private_absolute_and_removed_without_following_links(self):
        outside = self.folder("outside")
        with open(os.path.join(outside, "keep.txt"), "wb") as f:
            f.write(b"not the run's")
        marker = os.path.join(self.work, "marker")
        # The setup program reports the folder's mode and path, and leaves links to a folder
        # outside in it, at its top and deeper down.
        script = os.path.join(self.work, "setup.sh")
        with open(script, "w") as f:
            f.write(f"stat -c %a . > {marker}; pwd >> {marker}; ln -s {outside} link\n"
                    f"mkdir -p sub/deeper; ln -s {outside} sub/deeper/link; ln -s {outside}/keep.txt file-link\n")
        program = self.make("temp.run", "--tempmode", "--setup", "sh " + script)
        dest = self.folder("dest")
        # TMPDIR relative to the current folder, where the setup program's folder lies
        # further down: a relative path taken again from inside the temp folder names the decoy.
        decoy = os.path.join(dest, "t", "t", "VokSFX0")
        os.makedirs(decoy)
        with open(os.path.join(decoy, "decoy.txt"), "wb") as f:
            f.write(b"someone else's")
        result = self.run_plain(program, dest, env=dict(os.environ, TMPDIR="t"))
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(marker) as f:
            mode, folder = f.read().split()
        self.assertEqual(mode, "700")
        self.assertRegex(folder, "^" + re.escape(os.path.join(dest, "t", "VokSFX")) + r"\w{6}$")
        self.assertFalse(os.path.lexists(folder))
        self.assertTrue(os.path.isfile(os.path.join(decoy, "decoy.txt")))
        self.assertEqual(os.listdir(outside), ["keep.txt"])

    def test_temp_mode_passes_over_a_temp_folder_it_cannot_use(self):
        """A TMPDIR that cannot hold the folder is named on stderr with the reason, and the next
        of /tmp, /var/tmp and the program's own folder holds it instead."""
        marker = os.path.join(self.work, "marker")
        program = self.make("temp.run", "--tempmode", "--setup", f"pwd > {marker}")
        a_file = os.path.join(self.work, "a-file")
        with open(a_file, "wb") as f:
            f.write(b"not a folder")
        missing = os.path.join(self.work, "missing")
        too_long = os.path.join(self.work, "x" * 250)
        cases = [  # name, TMPDIR, the reason given (the C library's text)
            ("missing folder", missing, "No such file or directory"),
            ("a file", a_file, "Not a directory"),
            ("path too long", too_long, "File ?name too long"),
        ]
        for name, temp, reason in cases:
            with self.subTest(name):
                cwd = self.folder(name.replace(" ", "_"))
                result = self.run_plain(program, cwd, env=dict(os.environ, TMPDIR=temp))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertRegex(result.stderr.decode().splitlines()[0],
                                 "^" + re.escape("Temp folder %s (TMPDIR) not used: " % temp) + reason + "$")
                with open(marker) as f:
                    folder = f.read().strip()
                self.assertRegex(folder, r"/VokSFX\w{6}$")
                self.assertFalse(folder.startswith(temp))
                self.assertFalse(os.path.lexists(folder))
                self.assertEqual(os.listdir(cwd), [])
                self.assertFalse(os.path.exists(missing))

    def test_temp_mode_with_temp_folders_mounted_noexec(self):
        """In a mount namespace of its own: TMPDIR on a noexec tmpfs is passed over with its
        reason; with /tmp and /var/tmp noexec too and the program's folder read-only, nothing
        is extracted."""
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("mounting a tmpfs in a private mount namespace needs root and unshare")
        probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                "mount -t tmpfs -o noexec none /mnt"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot mount in a private mount namespace: %s" % probe.stderr.decode().strip())
        # Outside /tmp and /var/tmp, which are mounted over.
        base = tempfile.mkdtemp(prefix="vsfx-noexec-", dir="/dev/shm" if os.path.isdir("/dev/shm") else "/run")
        self.addCleanup(shutil.rmtree, base, ignore_errors=True)
        marker, noexec, folder = (os.path.join(base, n) for n in ("marker", "noexec", "program"))
        os.mkdir(noexec)
        os.mkdir(folder)
        made = os.path.join(base, "temp.run")  # beside, since /tmp may hold the work folder
        shutil.copy(self.make("temp.run", "--tempmode", "--setup", f"pwd > {marker}"), made)
        program = os.path.join(folder, "temp.run")
        cases = [  # name, the folders mounted noexec, the program's folder read-only, status, stderr
            ("TMPDIR noexec", [noexec], False, 0, ["Temp folder %s (TMPDIR) not used: mounted noexec" % noexec]),
            ("no place at all", [noexec, "/tmp", "/var/tmp"], True, 1,
             ["Temp folder %s (TMPDIR) not used: mounted noexec" % noexec,
              "Temp folder /tmp not used: mounted noexec", "Temp folder /var/tmp not used: mounted noexec",
              "Temp folder %s (the program's folder) not used: Read-only file system" % folder,
              '! "%s"' % noexec, "! folder is not accessible"]),
        ]
        for name, mounted, read_only, status, lines in cases:
            with self.subTest(name):
                if os.path.exists(marker):
                    os.remove(marker)
                steps = ["mount -t tmpfs -o noexec none '%s'" % m for m in mounted]
                steps += ["mount -t tmpfs none '%s'" % folder, "cp '%s' '%s'" % (made, program)]
                if read_only:
                    steps.append("mount -o remount,ro '%s'" % folder)
                steps.append("cd '%s' && TMPDIR='%s' exec %s" % (noexec, noexec,
                                                                 " ".join(map(shlex.quote, stub_command(program)))))
                result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-ec", "; ".join(steps)],
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertEqual(result.stderr.decode().splitlines(), lines)
                if status == 0:
                    with open(marker) as f:
                        self.assertRegex(f.read().strip(), r"^/(tmp|var/tmp)/VokSFX\w{6}$")
                else:
                    self.assertFalse(os.path.exists(marker))

    def test_a_link_planted_by_another_user_blocks_no_temp_mode_run(self):
        """A dangling link at the names TempMode took before (VokSFX0, ...) in a shared temp folder,
        planted by one user, blocks no run of another user (here nobody)."""
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("running as another user needs root and setpriv")
        shared = tempfile.mkdtemp(prefix="vsfx-shared-", dir="/tmp")
        self.addCleanup(shutil.rmtree, shared, ignore_errors=True)
        os.chmod(shared, 0o755)
        temp = os.path.join(shared, "temp")
        os.mkdir(temp)
        os.chmod(temp, 0o1777)
        for n in range(3):
            os.symlink("/nonexistent", os.path.join(temp, "VokSFX%d" % n))
        marker = os.path.join(shared, "marker")
        with open(marker, "w"):
            pass
        os.chmod(marker, 0o666)
        program = os.path.join(shared, "temp.run")
        shutil.copy(self.make("temp.run", "--tempmode", "--setup", f"pwd > {marker}; id -un >> {marker}"), program)
        os.chmod(program, 0o755)
        result = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--reset-env",
                                 "env", "TMPDIR=" + temp] + stub_command(program),
                                cwd=shared, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(marker) as f:
            folder, user = f.read().split()
        self.assertRegex(folder, "^" + re.escape(temp) + r"/VokSFX\w{6}$")
        self.assertEqual(user, "nobody")
        self.assertEqual(sorted(os.listdir(temp)), ["VokSFX0", "VokSFX1", "VokSFX2"])

    def test_a_destination_that_takes_nothing_ends_the_run_in_one_line(self):
        """Error lines go to stderr with the system's reason, progress stays on stdout; a
        destination that refuses every entry is said once. Permissions bind root too: as root
        the program runs as nobody."""
        program = self.make("app.run", "--silent")
        os.chmod(self.work, 0o755)
        with open(os.path.join(self.work, "a-file"), "wb") as f:
            f.write(b"not a folder")
        locked = self.folder("locked")
        partly = self.folder("partly")
        os.makedirs(os.path.join(partly, "docs"))
        os.chmod(locked, 0o555)
        os.chmod(os.path.join(partly, "docs"), 0o555)
        os.chmod(partly, 0o777)
        as_user = (lambda: (os.setgid(65534), os.setuid(65534))) if os.geteuid() == 0 else None
        cases = [  # target, status, stderr, files left in the target (None: not a folder)
            ("a-file/inst", 1, "! Cannot create folder %s/a-file/inst: Not a directory\n", None),
            ("a-file", 1, "! Cannot enter folder %s/a-file: Not a directory\n", None),
            ("locked", 1, "! Cannot create folder docs: Permission denied\n"
                          "Errors encountered while performing the operation\n", []),
            # A folder deep in the tree that takes nothing: the rest is extracted.
            ("partly", 1, "! Cannot create docs/big.txt: Permission denied\n"
                          "Errors encountered while performing the operation\n", ["docs", "readme.txt"]),
        ]
        for target, status, stderr, files in cases:
            with self.subTest(target):
                result = subprocess.run([program, "--target", os.path.join(self.work, target)], cwd=self.work,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                                        preexec_fn=as_user)
                self.assertEqual(result.returncode, status, result)
                self.assertEqual(result.stderr.decode(), stderr.replace("%s", self.work, 1))
                self.assertNotIn(b"! ", result.stdout)
                if files is not None:
                    self.assertEqual(sorted(os.listdir(os.path.join(self.work, target))), files)
                    self.assertIn(b"Extracting docs/\n", result.stdout)

    def test_heading_is_underlined_by_display_columns(self):
        archive = os.path.join(self.work, "title.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("readme.txt", b"hello\n")
        cases = [  # title, columns it takes on a terminal
            ("\u65e5\u672c\u8a9e\u306e\u30bf\u30a4\u30c8\u30eb", 16),  # CJK and kana: two each
            ("\ud55c\uad6d\uc5b4 Setup", 12),  # Hangul
            ("\uff26\uff55\uff4c\uff4c", 8),  # fullwidth forms
            ("\U0001f4e6 App", 6),  # an emoji
            ("Cafe\u0301 cre\u0300me", 10),  # combining accents take none
        ]
        cwd = self.folder("cwd")
        for title, columns in cases:
            with self.subTest(title=title):
                with zipfile.ZipFile(archive, "a") as z:
                    z.comment = ("\ufeffTitle=" + title + "\r\n").encode("utf-8")
                program = self.program_of(archive, "title.run")
                result = subprocess.run([program, "--target", cwd, "--overwrite"], cwd=cwd,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 0, result)
                self.assertTrue(result.stdout.decode().startswith(title + "\n" + "=" * columns + "\n"),
                                result.stdout)

    def test_destination_question_over_a_terminal(self):
        program = self.make("ask.run")
        cwd = self.folder("cwd")
        session = terminal(self, [program], cwd)
        session.expect("Extract to [" + cwd + "]: ")
        session.send("chosen/inner")
        self.assertEqual(session.finish(), 0, session.output)
        self.assertTrue(os.path.isfile(os.path.join(cwd, "chosen", "inner", "readme.txt")))

    def test_replace_and_password_prompts_over_a_terminal(self):
        program = self.make("secret.run", "--password", "sesame", "--encryption", "zipcrypto", "--silent")
        dest = self.folder("dest")
        with open(os.path.join(dest, "readme.txt"), "wb") as f:
            f.write(b"x" * 1234)
        session = terminal(self, [program], dest)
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

    def interrupt_mid_file(self, program, full_size, signal_number, dest):
        """Runs program in dest and sends it the signal while big.bin is half-written, whatever
        name the partial file has. Returns the exit status and what the program printed."""
        before = set(os.listdir(dest))
        process = subprocess.Popen([program], cwd=dest, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        try:
            output = read_until(process, "Extracting big.bin\n")
            deadline = time.monotonic() + 30
            while not any(size > 0 for size in new_file_sizes(dest, before)):
                self.assertIsNone(process.poll(), output)
                self.assertLess(time.monotonic(), deadline, "no partial file appeared")
                time.sleep(0.001)
            # Held still, so that the file is known to be partial when the signal arrives.
            process.send_signal(signal.SIGSTOP)
            _, how = os.waitpid(process.pid, os.WUNTRACED)
            self.assertTrue(os.WIFSTOPPED(how), "the program ended before it was stopped mid-file")
            sizes = new_file_sizes(dest, before)
            process.send_signal(signal_number)
            process.send_signal(signal.SIGCONT)
            self.assertTrue(all(size < full_size for size in sizes), sizes)
            output += process.stdout.read()
            return process.wait(timeout=60), output
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()

    def test_signals_stop_and_remove_the_partial_file(self):
        cases = [  # name, archive, signal
            ("Ctrl-C in a stored entry", "stored", signal.SIGINT),
            ("SIGTERM in a deflated entry", "deflated", signal.SIGTERM),
            ("SIGHUP in a deflated entry", "deflated", signal.SIGHUP),
        ]
        for name, kind, signal_number in cases:
            with self.subTest(name):
                program, full_size = big_program(kind)
                dest = self.folder(name.replace(" ", "_"))
                with open(os.path.join(dest, "existing.txt"), "wb") as f:
                    f.write(b"was here")
                status, output = self.interrupt_mid_file(program, full_size, signal_number, dest)
                self.assertEqual(status, 2, output)
                self.assertNotIn(b"! ", output)
                self.assertNotIn(b"after.txt", output)  # the next entry is not even announced
                self.assertEqual(os.listdir(dest), ["existing.txt"])

    def test_file_size_limit_is_a_write_error(self):
        program, _ = big_program("deflated")
        dest = self.folder("dest")
        with open(os.path.join(dest, "existing.txt"), "wb") as f:
            f.write(b"was here")
        result = subprocess.run(["bash", "-c", 'ulimit -f 100; exec "$0"', program], cwd=dest,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1, result)
        self.assertTrue(result.stderr.startswith(b"! Write error. Probably the disk is full: File too large\n"),
                        result.stderr)
        self.assertNotIn(b"! ", result.stdout)
        self.assertEqual(os.listdir(dest), ["existing.txt"])

    def test_end_of_input_or_ctrl_c_at_the_password_prompt_cancels(self):
        program = self.make("secret.run", "--password", "sesame", "--encryption", "zipcrypto", "--silent")
        for name, answer in (("end of input", None), ("Ctrl-D", "\x04"), ("Ctrl-C", "\x03")):
            with self.subTest(name):
                dest = self.folder(name)
                if answer is None:
                    result = self.run_plain(program, dest)
                    status, output = result.returncode, result.stdout
                else:
                    session = terminal(self, [program], dest)
                    session.expect("Password for docs/big.txt: ")
                    os.write(session.fd, answer.encode())
                    status, output = session.finish(), session.output
                self.assertEqual(status, 2, output)
                self.assertEqual(output.count(b"Password for"), 1, output)
                self.assertNotIn(b"Wrong password", output)
                self.assertEqual(os.listdir(dest), ["docs"], output)  # made before the question
                self.assertEqual(os.listdir(os.path.join(dest, "docs")), [])

    def program_of(self, archive, name):
        """The stub and the archive, joined as by hand (the maker refuses names it cannot
        extract)."""
        return write_program(os.path.join(self.work, name), archive, STUB)

    def test_script_in_utf8_after_the_byte_order_mark(self):
        archive = os.path.join(self.work, "script.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("readme.txt", b"hello\n")
        cwd = self.folder("cwd")
        cases = [  # comment, heading shown, folder the files go to
            (("\ufeffTitle=Gr\u00fc\u00dfe \u20ac \u041f\u0440\u0438\u0432\u0435\u0442\r\n"
              "Text=\u65e5\u672c\u8a9e \U0001d11e\r\nPath=.\\Ziel \u00e9\u03a9\r\n").encode("utf-8"),
             "Gr\u00fc\u00dfe \u20ac \u041f\u0440\u0438\u0432\u0435\u0442\n"
             "\u65e5\u672c\u8a9e \U0001d11e\n", "Ziel \u00e9\u03a9"),
            # Without the mark the comment is code page 437: 0x81 is \u00fc, 0xE1 is \u00df.
            (b"Title=Gr\x81\xe1e\r\nPath=.\\Ziel \x82\r\n", "Gr\u00fc\u00dfe\n", "Ziel \u00e9"),
        ]
        for comment, heading, folder in cases:
            with self.subTest(folder=folder):
                with zipfile.ZipFile(archive, "a") as z:
                    z.comment = comment
                program = self.program_of(archive, "script.run")
                result = self.run_plain(program, cwd)
                self.assertEqual(result.returncode, 0, result.stdout)
                out = result.stdout.decode("utf-8")
                title = heading.split("\n")[0]
                self.assertTrue(out.startswith(title + "\n" + "=" * len(title) + "\n"), out)
                self.assertIn(heading.split("\n", 1)[1] or "\n", out)
                with open(os.path.join(cwd, folder, "readme.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"hello\n")

    def test_control_characters_from_the_archive_are_shown_escaped(self):
        archive = os.path.join(self.work, "controls.zip")
        # Unsafe by its ".." whatever else the engine refuses, and made to erase that warning.
        bashrc = "../../.bashrc\r\x1b[2K\x1b[1A\x1b[2KExtracting readme.txt"
        names = {  # as stored: as shown
            bashrc: "../../.bashrc\\x0d\\x1b[2K\\x1b[1A\\x1b[2KExtracting readme.txt",
            "title\x1b]0;owned\x07.txt": "title\\x1b]0;owned\\x07.txt",
            "two\n! Fake line.txt": "two\\x0a! Fake line.txt",
            "tab\tdel\x7f.txt": "tab\\x09del\\x7f.txt",
            # Refused too: shown escaped, the line around them reads as it is written.
            "invoice\u202etxt.sh": "invoice\\xe2\\x80\\xaetxt.sh",
            "\ufeffbom.txt": "\\xef\\xbb\\xbfbom.txt",
            "rl\u2067isolate.txt": "rl\\xe2\\x81\\xa7isolate.txt",
            # Not seen at all: a folder that reads as "..", a word that reads whole.
            "a\u200b/..\u200b/x.txt": "a\\xe2\\x80\\x8b/..\\xe2\\x80\\x8b/x.txt",
            "pay\u00adpal\u2060.txt": "pay\\xc2\\xadpal\\xe2\\x81\\xa0.txt",
        }
        misleading = [names[n] for n in names if any(c in n for c in "\u202e\ufeff\u2067\u200b\u00ad")]
        with zipfile.ZipFile(archive, "w") as z:
            for raw in names:
                z.writestr(raw, b"x")
            # A C1 control (CSI) in a name marked UTF-8: however the name is read, no C1
            # control may reach the terminal.
            z.writestr("c1\u009b2J.txt", b"x")
            z.writestr("readme.txt", b"fine")
        cwd = self.folder("cwd")
        with open(os.path.join(cwd, "blocker"), "wb") as f:
            f.write(b"a file, so no folder can be made under it")
        cases = [  # name, comment, lines expected, pty: the destination question expected
            ("heading, text and a folder that cannot be made",
             b"Title=Cap\x1b]0;t\x07tion\r\nText=one\x1b[2K\x08two\r\nPath=.\\blocker\\in\x1b[1Ato",
             ["Cap\\x1b]0;t\\x07tion\n" + "=" * len("Cap\\x1b]0;t\\x07tion") + "\none\\x1b[2K\\x08two\n",
              "! Cannot create folder blocker/in\\x1b[1Ato: Not a directory\n"], None),
            ("entry lines and the refusal of an unsafe name", b"Silent=1",
             ["Extracting %s\n" % shown for shown in names.values()] +
             ["! Unsafe name %s: not extracted\n" % shown for shown in [names[bashrc]] + misleading],
             None),
            ("the destination question on a terminal", b"Title=\x1b[8mhidden\r\nPath=.\\d\x1b[2Jest",
             ["\\x1b[8mhidden\r\n"], "Extract to [d\\x1b[2Jest]: "),
        ]
        for name, comment, expected, question in cases:
            with self.subTest(name):
                with zipfile.ZipFile(archive, "a") as z:
                    z.comment = comment
                program = self.program_of(archive, "controls.run")
                if question:
                    session = terminal(self, [program], cwd)
                    session.expect(question)
                    session.send("")
                    session.finish()
                    output = session.output
                else:
                    result = self.run_plain(program, cwd)
                    output = result.stdout + result.stderr
                self.assertEqual(terminal_controls(output), [], output)
                for text in expected:
                    self.assertIn(text, output.decode(), output)

if __name__ == "__main__":
    unittest.main()
