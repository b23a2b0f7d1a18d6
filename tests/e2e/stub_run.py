"""The Linux self-extractor run on an archive, as the end-to-end suites do it: the program made
of the stub and the archive, its run in a destination folder with answers on its input, the
lines it printed and the files it left there.

VSFX_STUB names the stub (default: build/host/vsfx), VSFX_STUB_RUNNER a command that runs it
when the machine cannot (qemu-aarch64-static for the arm64 stub): the suites of linux.cmake run
every program made of the stub through stub_command (over a terminal, the console suites run
the build's own stub)."""
import io
import os
import shlex
import shutil
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
STUB = os.environ.get("VSFX_STUB", os.path.join(SOURCE, "build", "host", "vsfx"))
RUNNER = shlex.split(os.environ.get("VSFX_STUB_RUNNER", ""))


def stub_command(program, *arguments):
    """The command line that runs program (a stub with an archive) with arguments."""
    return RUNNER + [program, *arguments]


class Unseekable(io.RawIOBase):
    """A write-only stream without tell/seek: zipfile then writes data descriptors, as it
    would into a pipe."""

    def __init__(self):
        super().__init__()
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, chunk):
        self.data += chunk
        return len(chunk)


def scratch(test, prefix):
    """A private temporary folder for test, removed after it whatever its outcome; skips the test
    when the stub is not built."""
    if not os.access(STUB, os.X_OK):
        test.skipTest("the Linux stub is not built (%s)" % STUB)
    work = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, work, ignore_errors=True)
    return work


def zip_bytes(files, comment=b"", method=zipfile.ZIP_DEFLATED):
    """An archive of files ({name: bytes}, all dated 2001-02-03 04:05:06) as bytes."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data in files.items():
            archive.writestr(zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6)), data, method)
        archive.comment = comment
    return buffer.getvalue()


def write_tree(folder, files):
    """Writes files ({relative path: bytes}) below folder, making the folders they need."""
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


def write_program(path, archive, stub=STUB):
    """The stub with the archive (bytes, or the path of a file) appended, as the executable
    path; returns path."""
    with open(path, "wb") as out:
        for part in (stub, archive):
            if isinstance(part, bytes):
                out.write(part)
            else:
                with open(part, "rb") as data:
                    shutil.copyfileobj(data, out)
    os.chmod(path, 0o755)
    return path


def run_program(program, cwd, answers=None, timeout=60, merge_stderr=True, file_limit=None):
    """Runs program in cwd with answers on its standard input (None: /dev/null), under a file
    size limit in blocks when one is given; returns (exit status, the lines of its standard
    output, with its standard error (the error lines) in their place when merged)."""
    command = stub_command(program)
    if file_limit:
        command = ["bash", "-c", "ulimit -f %d; exec \"$@\"" % file_limit, "bash"] + command
    feed = {"stdin": subprocess.DEVNULL} if answers is None else {"input": answers}
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merge_stderr else subprocess.PIPE,
                          timeout=timeout, **feed)
    return done.returncode, done.stdout.decode("utf-8", "replace").splitlines()


def extraction_lines(output):
    """The progress and error lines among what the program printed."""
    return [line for line in output if line.startswith("Extracting ") or line.startswith("! ")]


def errors(output):
    return [line for line in output if line.startswith("! ")]


def files_in(folder):
    """Every file below folder, by its path relative to it, with its content."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as data:
                found[os.path.relpath(path, folder)] = data.read()
    return found


def extract(work, archive, timeout=60):
    """The archive run as work/x.run in a fresh, empty work/dest, without input; returns (exit
    status, progress and error lines, the files of the destination)."""
    dest = os.path.join(work, "dest")
    shutil.rmtree(dest, ignore_errors=True)
    os.mkdir(dest)
    program = write_program(os.path.join(work, "x.run"), archive)
    status, output = run_program(program, dest, timeout=timeout)
    return status, extraction_lines(output), files_in(dest)
