"""The Linux self-extractor against failures and hostile archives: a file the user agreed to
replace survives every way an entry can fail; links, FIFOs and overlapping entries never lead
a write outside the destination or past the archive's real data."""
import io
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import time
import unittest
import zipfile

from stub_run import RUNNER, errors, run_program, scratch, stub_command, write_program, zip_bytes

OLD = b"the user's own file\n" * 100


def damaged(files, target, comment=b"", method=zipfile.ZIP_STORED):
    """The archive of files with one byte of target's stored data changed."""
    data = bytearray(zip_bytes(files, comment, method))
    at = data.index(files[target][:16])
    data[at + 8] ^= 0xFF
    return bytes(data)


_big = {}


def big_archive(comment=b""):
    """600 MB of zeros in one deflated entry: long enough to stop in the middle."""
    if comment not in _big:
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            with archive.open(zipfile.ZipInfo("f.txt", (2001, 2, 3, 4, 5, 6)), "w") as entry:
                block = bytes(1 << 20)
                for _ in range(600):
                    entry.write(block)
            archive.comment = comment
        _big[comment] = buffer.getvalue()
    return _big[comment]


def encrypted_passing_wrong_password(folder):
    """An archive from Info-ZIP zip, password "secret", with one wrong password that passes the
    one-byte header check (zip draws random headers: made again until one does)."""
    source = os.path.join(folder, "enc-source")
    os.makedirs(source, exist_ok=True)
    with open(os.path.join(source, "f.txt"), "wb") as out:
        out.write(b"secret data " * 500)
    archive = os.path.join(folder, "enc.zip")
    candidates = [("wrong%d" % i).encode() for i in range(64)]
    for _ in range(60):
        if os.path.exists(archive):
            os.remove(archive)
        # Stored, so that the wrongly decrypted data meets the CRC check, not the decoder.
        subprocess.run(["zip", "-q", "-0", "-P", "secret", archive, "f.txt"], cwd=source, check=True)
        with zipfile.ZipFile(archive) as z:
            for password in candidates:
                try:
                    z.open("f.txt", pwd=password).close()
                except RuntimeError:
                    continue
                with open(archive, "rb") as data:
                    return data.read(), password
    raise AssertionError("no wrong password passed the header check")


class HostileTest(unittest.TestCase):
    def setUp(self):
        self.work = scratch(self, "vsfx-hostile-")
        self.dest = os.path.join(self.work, "dest")
        self.outside = os.path.join(self.work, "outside")
        os.mkdir(self.dest)
        os.mkdir(self.outside)
        self.count = 0

    def make_run(self, archive):
        self.count += 1
        return write_program(os.path.join(self.work, "x%d.run" % self.count), archive)

    def run_stub(self, archive, answers=b"", limit=None):
        return run_program(self.make_run(archive), self.dest, answers, timeout=120, merge_stderr=True,
                           file_limit=limit)

    def run_and_signal(self, archive, number):
        """Starts the stub on archive and sends it the signal once its output file is begun."""
        process = subprocess.Popen(stub_command(self.make_run(archive)), cwd=self.dest, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + 30
            while not any(name.startswith("~vsfx") for name in os.listdir(self.dest)):
                if process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("the extraction never began writing")
                time.sleep(0.005)
            process.send_signal(number)
            output, _ = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return process.returncode, output.decode("utf-8", "replace").splitlines()

    def tree(self, folder):
        found = {}
        for root, folders, files in os.walk(folder):
            for name in files + [f for f in folders if os.path.islink(os.path.join(root, f))]:
                path = os.path.join(root, name)
                relative = os.path.relpath(path, folder)
                if os.path.islink(path):
                    found[relative] = "-> " + os.readlink(path)
                elif stat.S_ISREG(os.lstat(path).st_mode):
                    with open(path, "rb") as data:
                        found[relative] = data.read()
                else:
                    found[relative] = "special"
        return found

    # ---- a file the user chose to replace survives a failed entry

    def test_replaced_file_survives_every_failure(self):
        files = {"f.txt": b"new data " * 2000, "after.txt": b"after"}
        encrypted, wrong = encrypted_passing_wrong_password(self.work)
        cases = [
            # name, how the stub is run, expected status, the line that must appear
            ("CRC mismatch", lambda: self.run_stub(damaged(files, "f.txt"), b"y\n"), 1,
             "! CRC failed in f.txt"),
            ("undecodable data", lambda: self.run_stub(undecodable("f.txt"), b"y\n"), 1,
             "! The archive either in unknown format or damaged"),
            ("wrong password passing the check", lambda: self.run_stub(encrypted, b"y\n" + wrong + b"\n"), 1,
             "! CRC failed in the encrypted file f.txt (wrong password ?)"),
            ("disk full", lambda: self.run_stub(zip_bytes(files, b"Overwrite=1"), limit=8), 1,
             "! Write error. Probably the disk is full"),
            ("Ctrl-C", lambda: self.run_and_signal(big_archive(b"Overwrite=1"), signal.SIGINT), 2, None),
            ("SIGTERM", lambda: self.run_and_signal(big_archive(b"Overwrite=1"), signal.SIGTERM), 2, None),
        ]
        for name, run, expected_status, expected_line in cases:
            with self.subTest(name):
                shutil.rmtree(self.dest)
                os.mkdir(self.dest)
                with open(os.path.join(self.dest, "f.txt"), "wb") as out:
                    out.write(OLD)
                os.chmod(os.path.join(self.dest, "f.txt"), 0o640)
                status, lines = run()
                if expected_line:
                    self.assertIn(expected_line, lines)
                self.assertEqual(status, expected_status, lines)
                self.assertEqual(self.tree(self.dest).get("f.txt"), OLD)
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.dest, "f.txt")).st_mode), 0o640)
                self.assertEqual([n for n in os.listdir(self.dest) if n.startswith("~vsfx")], [])

    def test_replace_keeps_the_permissions_and_leaves_no_temporary_file(self):
        cases = [  # name, mode of the file there, mode in the archive (None: none given), mode after
            ("no mode in the archive: an executable stays one", 0o750, None, 0o750),
            ("no mode in the archive: read-only stays", 0o444, None, 0o444),
            ("the archive's mode over a read-only file", 0o444, 0o755, 0o755),
            ("the archive's read-only mode", 0o644, 0o444, 0o444),
        ]
        target = os.path.join(self.dest, "tool.sh")
        for name, old_mode, archive_mode, expected_mode in cases:
            with self.subTest(name):
                shutil.rmtree(self.dest)
                os.mkdir(self.dest)
                with open(target, "wb") as out:
                    out.write(b"old")
                os.chmod(target, old_mode)
                info = zipfile.ZipInfo("tool.sh", (2001, 2, 3, 4, 5, 6))
                info.create_system, info.external_attr = (0, 0x20) if archive_mode is None else (
                    3, (0o100000 | archive_mode) << 16)
                buffer = io.BytesIO()
                with zipfile.ZipFile(buffer, "w") as archive:
                    archive.writestr(info, b"#!/bin/sh\necho new\n")
                status, lines = self.run_stub(buffer.getvalue(), b"y\n")
                self.assertEqual(status, 0, lines)
                self.assertEqual(self.tree(self.dest), {"tool.sh": b"#!/bin/sh\necho new\n"})
                self.assertEqual(oct(stat.S_IMODE(os.stat(target).st_mode)), oct(expected_mode))

    def test_a_replacement_reaches_the_disk_before_its_rename(self):
        """A replaced file is flushed before it is renamed over the old one (after a crash the
        old file stays, never an empty new one); a new file is not flushed; the permission bits
        are set through the open file, never by its name."""
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        if RUNNER:
            self.skipTest("the stub runs under %s: strace would trace the emulator" % " ".join(RUNNER))
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            for name, system, attributes in [("old.txt", 3, 0o100600 << 16), ("new.sh", 3, 0o100755 << 16),
                                             ("ro.txt", 0, 0x21)]:  # from Windows, read-only
                info = zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6))
                info.create_system, info.external_attr = system, attributes
                archive.writestr(info, name.encode() * 100)
            archive.comment = b"Overwrite=1"
        with open(os.path.join(self.dest, "old.txt"), "wb") as out:
            out.write(OLD)
        os.chmod(os.path.join(self.dest, "old.txt"), 0o640)
        trace = os.path.join(self.work, "trace")
        done = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e",
                               "trace=openat,open,close,fsync,fdatasync,rename,renameat,renameat2,fchmod,chmod,"
                               "fchmodat", self.make_run(buffer.getvalue())],
                              cwd=self.dest, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if done.returncode != 0 and b"ptrace" in done.stderr:
            self.skipTest("strace cannot trace here: %s" % done.stderr.decode(errors="replace").strip())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.tree(self.dest), {n: n.encode() * 100 for n in ("old.txt", "new.sh", "ro.txt")})
        # Each call as (name, the file it is about, its arguments), descriptors read back to paths.
        calls, paths = [], {}
        with open(trace) as f:
            for line in f:
                found = re.match(r"\s*(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+)", line)
                if not found:
                    continue
                name, arguments, result = found.group(1), found.group(2), int(found.group(3))
                quoted = re.findall(r'"([^"]*)"', arguments)
                if name in ("open", "openat") and result >= 0:
                    paths[result] = quoted[0]
                elif name == "close":
                    paths.pop(int(arguments), None)
                elif name in ("fsync", "fdatasync", "fchmod"):
                    fd, _, rest = arguments.partition(",")
                    calls.append((name, paths.get(int(fd), fd), rest.strip()))
                elif result == 0:
                    calls.append((name, quoted[0] if quoted else "", ",".join(quoted[1:])))
        renames = [c for c in calls if c[0].startswith("rename")]
        self.assertEqual(len(renames), 1, calls)
        self.assertRegex(renames[0][1], r"^~vsfx\d+\.tmp$")
        self.assertEqual(renames[0][2], "old.txt")
        aside = renames[0][1]
        flushed = [i for i, c in enumerate(calls) if c[0] in ("fsync", "fdatasync")]
        self.assertEqual([calls[i][1] for i in flushed], [aside], calls)
        self.assertLess(flushed[0], calls.index(renames[0]))
        self.assertEqual(sorted((c[1], c[2]) for c in calls if c[0] == "fchmod"),
                         sorted([(aside, "0640"), (aside, "0600"), ("new.sh", "0755"), ("ro.txt", "0444")]), calls)
        self.assertEqual([c for c in calls if c[0] in ("chmod", "fchmodat")], [], calls)
        for name, mode in [("old.txt", 0o600), ("new.sh", 0o755), ("ro.txt", 0o444)]:
            self.assertEqual(oct(stat.S_IMODE(os.stat(os.path.join(self.dest, name)).st_mode)), oct(mode), name)

    # ---- links and special files in the destination

    def test_links_and_special_files_are_never_written_through(self):
        victim = os.path.join(self.outside, "victim.txt")
        cases = [
            # name, what stands in dest, the archive's entries, expected status, lines that must appear
            ("folder link", lambda: os.symlink(self.outside, os.path.join(self.dest, "sub")),
             {"sub/victim.txt": b"evil", "sub/new.txt": b"evil"}, b"", 1,
             ["! Unsafe name sub/victim.txt: not extracted", "! Unsafe name sub/new.txt: not extracted"]),
            # A link at the entry's own path is replaced itself, never followed.
            ("dangling link at the file's path",
             lambda: os.symlink(os.path.join(self.outside, "created.txt"), os.path.join(self.dest, "f.txt")),
             {"f.txt": b"new"}, b"Overwrite=1", 0, []),
            ("link to a file at the file's path, Overwrite=1",
             lambda: os.symlink(victim, os.path.join(self.dest, "f.txt")),
             {"f.txt": b"new"}, b"Overwrite=1", 0, []),
            ("link to a folder at the file's path, Overwrite=1",
             lambda: os.symlink(self.outside, os.path.join(self.dest, "f.txt")),
             {"f.txt": b"new"}, b"Overwrite=1", 0, []),
            ("folder link at a folder entry's path", lambda: os.symlink(self.outside, os.path.join(self.dest, "sub")),
             {"sub/": b""}, b"", 1, ["! Unsafe name sub/: not extracted"]),
            ("FIFO at the file's path, Overwrite=1", lambda: os.mkfifo(os.path.join(self.dest, "f.txt")),
             {"f.txt": b"evil"}, b"Overwrite=1", 1, ["! Cannot create f.txt"]),
        ]
        for name, prepare, entries, comment, expected_status, expected_lines in cases:
            with self.subTest(name):
                for folder in (self.dest, self.outside):
                    shutil.rmtree(folder)
                    os.mkdir(folder)
                with open(victim, "wb") as out:
                    out.write(OLD)
                os.chmod(victim, 0o644)
                prepare()
                before = self.tree(self.dest)
                status, lines = self.run_stub(zip_bytes(dict(entries, **{"good.txt": b"good"}), comment))
                for line in expected_lines:
                    self.assertIn(line, lines)
                self.assertEqual(status, expected_status, lines)
                self.assertEqual(self.tree(self.outside), {"victim.txt": OLD})
                self.assertEqual(stat.S_IMODE(os.stat(victim).st_mode), 0o644)
                replaced = {name: data for name, data in entries.items() if data == b"new"}
                self.assertEqual(self.tree(self.dest), dict(before, **replaced, **{"good.txt": b"good"}))

    def test_link_entries_are_made_only_when_they_stay_inside(self):
        """Links stored by zip -ry: those that lead to a place inside the destination are made,
        every other one is refused and nothing outside changes, whatever the links lead to."""
        victim = os.path.join(self.outside, "victim.txt")
        with open(victim, "wb") as out:
            out.write(OLD)
        source = os.path.join(self.work, "source")
        os.makedirs(os.path.join(source, "data", "sub"))
        with open(os.path.join(source, "data", "a.txt"), "wb") as out:
            out.write(b"a")
        links = {  # name: (target, made)
            "to_file": ("data/a.txt", True),
            "dot": (".", True),
            "data/up": ("../to_file", True),
            "data/sub/back": ("../../data/./a.txt", True),
            "climb": ("../outside/victim.txt", False),
            "data/sub/climb": ("../../../outside", False),
            "absolute": (victim, False),
            "after_a_name": ("dot/../outside/victim.txt", False),
            "empty_name_then_up": ("data//../../outside", False),
        }
        for name, (target, _) in links.items():
            os.symlink(target, os.path.join(source, name))
        archive = os.path.join(self.work, "links.zip")
        subprocess.run(["zip", "-qry", archive, "."], cwd=source, check=True)
        with open(archive, "rb") as f:
            status, lines = self.run_stub(f.read())
        self.assertEqual(status, 1, lines)
        refused = sorted(name for name, (_, made) in links.items() if not made)
        self.assertEqual(sorted(line[len("! Unsafe name "):-len(": not extracted")] for line in lines
                                if line.startswith("! ")), refused)
        expected = {name: "-> " + target for name, (target, made) in links.items() if made}
        expected["data/a.txt"] = b"a"
        self.assertEqual(self.tree(self.dest), expected)
        with open(os.path.join(self.dest, "data", "sub", "back"), "rb") as f:
            self.assertEqual(f.read(), b"a")
        self.assertEqual(self.tree(self.outside), {"victim.txt": OLD})

    def test_link_entries_are_placed_by_their_canonical_path(self):
        """Link entries written with "." and empty components, backslashes and chains: the depth
        a target may climb is that of the link's canonical folder, and a later entry never goes
        through a link an earlier one made."""
        links = [  # entry name, target, name shown when refused (None: made, at the canonical path)
            ("./l", "..", "l"),
            ("a/./l", "../..", "a/l"),
            ("a//l", "../..", "a/l"),
            ("././x/l", "../../../etc/passwd", "x/l"),
            ("a\\bs", "../..", "a/bs"),
            ("./ok", "a/f.txt", None),
            ("b/./up", "../a/f.txt", None),
            ("c1", ".", None),
            ("c1/c2", "..", "c1/c2"),
            ("d1", "b", None),
            ("d1/d2", "../../outside", "d1/d2"),
            ("e", "a", None),
            ("e2", "e/../../outside", "e2"),
        ]
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr(zipfile.ZipInfo("a/f.txt", (2001, 2, 3, 4, 5, 6)), b"f")
            archive.writestr(zipfile.ZipInfo("b/", (2001, 2, 3, 4, 5, 6)), b"")
            for name, target, _ in links:
                info = zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6))
                info.create_system, info.external_attr = 3, (0o120777 << 16)
                archive.writestr(info, target.encode())
        status, lines = self.run_stub(buffer.getvalue())
        self.assertEqual(status, 1, lines)
        self.assertEqual(errors(lines), ["! Unsafe name %s: not extracted" % shown
                                         for _, _, shown in links if shown])
        self.assertEqual(self.tree(self.dest), {"a/f.txt": b"f", "ok": "-> a/f.txt", "b/up": "-> ../a/f.txt",
                                                "c1": "-> .", "d1": "-> b", "e": "-> a"})
        self.assertEqual(self.tree(self.outside), {})

    def test_upgrade_over_the_links_a_first_run_made(self):
        """The same .run extracted again over its own tree: a link at an entry's own path is
        replaced, never followed, with --overwrite and with the prompt answered Yes to All."""
        source = os.path.join(self.work, "source")
        os.makedirs(os.path.join(source, "lib"))
        with open(os.path.join(source, "lib", "libx.so.1"), "wb") as out:
            out.write(b"library")
        os.symlink("libx.so.1", os.path.join(source, "lib", "libx.so"))
        os.symlink("lib", os.path.join(source, "libs"))
        archive = os.path.join(self.work, "app.zip")
        subprocess.run(["zip", "-qry", archive, "lib", "libs"], cwd=source, check=True)
        with open(archive, "rb") as f:
            program = self.make_run(f.read())
        expected = {"lib/libx.so.1": b"library", "lib/libx.so": "-> libx.so.1", "libs": "-> lib"}
        runs = [  # name, arguments, answers
            ("first run", [], b""),
            ("again with --overwrite", ["--overwrite"], b""),
            ("again, Yes to All at the prompt", [], b"a\n"),
        ]
        for name, arguments, answers in runs:
            with self.subTest(name):
                done = subprocess.run(stub_command(program, "--target", self.dest, *arguments), input=answers,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
                lines = done.stdout.decode("utf-8", "replace").splitlines()
                self.assertEqual(errors(lines), [])
                self.assertEqual(done.returncode, 0, lines)
                self.assertEqual(self.tree(self.dest), expected)
                self.assertEqual([n for n in os.listdir(os.path.join(self.dest, "lib")) if n.startswith("~vsfx")],
                                 [])

    def test_a_name_the_system_refuses_fails_before_its_data(self):
        """A component longer than Linux allows: the line names the entry whole, no folder of it
        is made, and its data (undecodable here) is never decoded."""
        cases = [  # name, the entry's name
            ("in a folder", "s/" + "n" * 256),
            ("at the top", "n" * 256),
        ]
        for name, entry in cases:
            with self.subTest(name):
                shutil.rmtree(self.dest)
                os.mkdir(self.dest)
                status, lines = self.run_stub(undecodable(entry))
                # With the system's reason, in the C library's words.
                self.assertEqual(len(errors(lines)), 1, lines)
                self.assertRegex(errors(lines)[0], "^" + re.escape("! Cannot create " + entry + ": ") + r"\w")
                self.assertEqual(status, 1, lines)
                self.assertEqual(os.listdir(self.dest), [])

    def test_destination_that_is_a_link_is_used(self):
        os.symlink(self.outside, os.path.join(self.dest, "chosen"))
        archive = zip_bytes({"a.txt": b"a"}, b"Silent=1\nPath=.\\chosen")
        status, lines = self.run_stub(archive)
        self.assertEqual(status, 0, lines)
        self.assertEqual(self.tree(self.outside), {"a.txt": b"a"})

    # ---- archives whose entries share data, or that lie about themselves

    def test_entries_that_share_data_are_refused(self):
        shared = duplicate_central_entries(zip_bytes({"a.bin": bytes(100000)}), ["a.bin", "a.bin"])
        status, lines = self.run_stub(shared)
        self.assertEqual(errors(lines), ['! File "a.bin" header broken'] * 2)
        self.assertEqual(self.tree(self.dest), {"a.bin": bytes(100000)})
        self.assertEqual(status, 1)

        shutil.rmtree(self.dest)
        os.mkdir(self.dest)
        status, lines = self.run_stub(overlapping_entries())
        self.assertEqual(errors(lines), ['! File "outer.txt" header broken'])
        self.assertEqual(self.tree(self.dest), {"inner.txt": b"inner data"})
        self.assertEqual(status, 1)

    def test_entry_without_a_name_is_reported(self):
        archive = bytearray(zip_bytes({"x": b"nameless", "next.txt": b"next"}, method=zipfile.ZIP_STORED))
        rename_entry(archive, b"x", b"")
        status, lines = self.run_stub(bytes(archive))
        self.assertIn('! File "" header broken', lines)
        self.assertEqual(self.tree(self.dest), {"next.txt": b"next"})
        self.assertEqual(status, 1)

    def test_end_signature_in_the_last_bytes_is_no_archive(self):
        status, lines = self.run_stub(b"PK\x05\x06" + bytes(10))
        self.assertEqual(lines[-3:-1], ["! The archive either in unknown format or damaged",
                                      "! Cannot open " + os.path.join(self.work, "x1.run")])
        self.assertEqual(status, 1)


def undecodable(name):
    """A deflated entry whose data is a reserved block type."""
    data = bytearray(zip_bytes({name: b"x" * 1000}))
    at = data.index(b"PK\x03\x04") + 30 + len(name)
    data[at] = 0x07  # final block of type 3: reserved
    return bytes(data)


def rename_entry(archive, old, new):
    """Gives an entry of the same-length-or-shorter name a new name in both headers, in place
    (the name's bytes are cut out, offsets after it corrected)."""
    assert len(new) <= len(old)
    data = bytes(archive)
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        info = z.getinfo(old.decode())
        central_offset = data.rindex(b"PK\x05\x06")
        directory = struct.unpack_from("<I", data, central_offset + 16)[0]
    local = info.header_offset
    cut = len(old) - len(new)
    out = bytearray(data[:local + 26]) + struct.pack("<H", len(new)) + data[local + 28:local + 30] + new
    out += data[local + 30 + len(old):directory]
    # Central records: each name is rewritten, later offsets moved back.
    at = directory
    end = data.rindex(b"PK\x05\x06")
    records = bytearray()
    while at < end:
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        name = data[at + 46:at + 46 + name_length]
        record = bytearray(data[at:at + 46 + name_length + extra_length + comment_length])
        offset = struct.unpack_from("<I", record, 42)[0]
        if offset > local:
            struct.pack_into("<I", record, 42, offset - cut)
        if name == old:
            record = record[:28] + struct.pack("<H", len(new)) + record[30:46] + new + record[46 + len(old):]
        records += record
        at += 46 + name_length + extra_length + comment_length
    trailer = bytearray(data[end:])
    struct.pack_into("<I", trailer, 12, len(records))
    struct.pack_into("<I", trailer, 16, directory - cut)
    archive[:] = out + records + trailer


def duplicate_central_entries(data, names):
    """More central records for the archive's one entry, under other names: the shape of the
    small archive that writes without end."""
    end = data.rindex(b"PK\x05\x06")
    size, directory = struct.unpack_from("<II", data, end + 12)
    record = data[directory:directory + size]
    name_length = struct.unpack_from("<H", record, 28)[0]
    records = bytearray(record)
    for name in names:
        encoded = name.encode()
        copy = bytearray(record[:28]) + struct.pack("<H", len(encoded)) + record[30:46] + encoded
        copy += record[46 + name_length:]
        records += copy
    trailer = bytearray(data[end:])
    struct.pack_into("<HHI", trailer, 8, 1 + len(names), 1 + len(names), len(records))
    return data[:directory] + bytes(records) + bytes(trailer)


def overlapping_entries():
    """outer.txt's stored data holds inner.txt's whole local record: two entries, one set of
    bytes."""
    inner = zip_bytes({"inner.txt": b"inner data"}, method=zipfile.ZIP_STORED)
    inner_local = inner[:inner.index(b"PK\x01\x02")]
    outer_name = b"outer.txt"
    outer_local = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 10, 0, 0, 0, 0, zipfile.crc32(inner_local),
                              len(inner_local), len(inner_local), len(outer_name), 0) + outer_name
    inner_offset = len(outer_local)
    directory = bytearray()
    for name, offset, crc, size in ((outer_name, 0, zipfile.crc32(inner_local), len(inner_local)),
                                    (b"inner.txt", inner_offset, zipfile.crc32(b"inner data"), 10)):
        directory += struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 10, 0, 0, 0, 0, crc, size, size,
                                 len(name), 0, 0, 0, 0, 0, offset) + name
    body = outer_local + inner_local
    return body + bytes(directory) + struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 2, 2, len(directory),
                                                 len(body), 0)


if __name__ == "__main__":
    unittest.main()
