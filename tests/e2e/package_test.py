"""The packages of scripts/package.sh as a user installs them: the .deb unpacked into a scratch
root, whose usr/bin/vsfx-make finds its stubs in usr/lib/vsfx and makes a .run that extracts
exactly and .exe files of the right machine; its control file, man page and licences; the
Windows zip unpacked, whose vsfx-make.exe (under 64-bit Wine) finds the stubs beside it and
writes the same bytes as the Linux maker. The packages are made into a scratch folder, never
into dist/.

Exits 77 (skipped, saying why) when a program the packages need is not built; the arm64 stub
and the Wine half are checked where they can be (each says when it is skipped)."""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from stub_run import files_in, run_program

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.join(SOURCE, "build")
NEEDED = ["host/vsfx-make", "host/vsfx", "win32/vsfx.exe", "win64/vsfx.exe", "win64/vsfx-make.exe"]
ARM64 = os.path.join(BUILD, "host-arm64", "vsfx")
SKIPPED = 77
TREE = {
    "readme.txt": b"installed from a package\n",
    "bin/tool.dat": os.urandom(20000),
    "docs/guide.txt": b"step by step\n" * 500,
}
# COFF machine numbers, and the ELF one of AArch64.
PE_MACHINES = {"vsfx.exe": 0x14C, "vsfx64.exe": 0x8664}
ELF_AARCH64 = 183


def version():
    with open(os.path.join(SOURCE, "core", "version.h")) as f:
        return re.search(r'#define VSFX_VERSION "([^"]+)"', f.read()).group(1)


def pe_machine(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    at = int.from_bytes(data[0x3C:0x40], "little")
    assert data[at:at + 4] == b"PE\0\0", path
    return int.from_bytes(data[at + 4:at + 6], "little")


def run(args, cwd, env=None, timeout=300):
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, timeout=timeout)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vsfx-package-")
        made = run(["bash", os.path.join(SOURCE, "scripts", "package.sh"), os.path.join(cls.work, "dist")], SOURCE)
        if made.returncode:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError("package.sh failed:\n" + made.stderr.decode(errors="replace"))
        cls.deb = os.path.join(cls.work, "dist", "vsfx_%s_amd64.deb" % version())
        cls.zip = os.path.join(cls.work, "dist", "vsfx-%s-windows-x64.zip" % version())
        cls.source = os.path.join(cls.work, "source")
        for name, data in TREE.items():
            path = os.path.join(cls.source, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def scratch(self, name):
        return tempfile.mkdtemp(dir=self.work, prefix=name + "-")

    def unpacked_deb(self):
        root = self.scratch("root")
        done = run(["dpkg-deb", "-x", self.deb, root], self.work)
        self.assertEqual(done.returncode, 0, done.stderr)
        return root

    def test_deb_control_and_contents(self):
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Version", "Architecture", "Depends"], self.work)
        self.assertEqual(fields.returncode, 0, fields.stderr)
        control = dict(line.split(": ", 1) for line in fields.stdout.decode().splitlines())
        self.assertEqual((control["Package"], control["Version"], control["Architecture"]),
                         ("vsfx", version(), "amd64"))
        # What vsfx-make links dynamically: the C and C++ run-times and zlib.
        for package in ("libc6", "libstdc++6", "zlib1g"):
            self.assertRegex(control["Depends"], r"\b%s\b" % re.escape(package))
        listing = run(["dpkg-deb", "-c", self.deb], self.work).stdout.decode().splitlines()
        self.assertTrue(listing and all(" root/root " in line for line in listing), listing[:3])
        files = {line.split()[-1].lstrip(".") for line in listing}
        stubs = ["vsfx", "vsfx.exe", "vsfx64.exe"] + (["vsfx-arm64"] if os.path.isfile(ARM64) else [])
        for path in ["/usr/bin/vsfx-make", "/usr/share/man/man1/vsfx-make.1.gz", "/usr/share/doc/vsfx/copyright",
                     "/usr/share/doc/vsfx/README.md", "/usr/share/doc/vsfx/docs/maker.md",
                     "/usr/share/doc/vsfx/licences/libdeflate.txt"] + ["/usr/lib/vsfx/" + s for s in stubs]:
            self.assertIn(path, files)

    def test_installed_maker_finds_its_stubs_and_its_results_run(self):
        root = self.unpacked_deb()
        maker = os.path.join(root, "usr", "bin", "vsfx-make")
        stubs = os.path.join(root, "usr", "lib", "vsfx")
        made = run([maker, "-o", "app.run", "--silent", self.source], self.work)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("stub " + os.path.join(stubs, "vsfx"), made.stdout.decode())
        destination = self.scratch("extracted")
        status, output = run_program(os.path.join(self.work, "app.run"), destination)
        self.assertEqual(status, 0, output)
        self.assertEqual(files_in(destination), {os.path.normpath(n): d for n, d in TREE.items()})
        # Each Windows stub by its name in usr/lib/vsfx, of its own machine.
        for options, stub in (([], "vsfx.exe"), (["--stub", "win32"], "vsfx.exe"), (["--stub", "win64"], "vsfx64.exe")):
            with self.subTest(stub=stub, options=options):
                out = os.path.join(self.work, "app.exe")
                made = run([maker, "-o", out] + options + [self.source], self.work)
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertIn("stub " + os.path.join(stubs, stub), made.stdout.decode())
                self.assertEqual(pe_machine(out), PE_MACHINES[stub])
        with self.subTest(stub="vsfx-arm64"):
            if not os.path.isfile(ARM64):
                self.skipTest("build/host-arm64/vsfx is not built: the package has no arm64 stub")
            out = os.path.join(self.work, "app-arm64.run")
            made = run([maker, "-o", out, "--stub", "linux-arm64", self.source], self.work)
            self.assertEqual(made.returncode, 0, made.stderr)
            with open(out, "rb") as f:
                self.assertEqual(int.from_bytes(f.read(20)[18:20], "little"), ELF_AARCH64)

    def test_man_page_names_every_option_of_help(self):
        root = self.unpacked_deb()
        with gzip.open(os.path.join(root, "usr", "share", "man", "man1", "vsfx-make.1.gz"), "rt") as f:
            page = f.read()
        self.assertIn('.TH VSFX-MAKE 1 "" "vsfx %s"' % version(), page)
        shown = run([os.path.join(root, "usr", "bin", "vsfx-make"), "--help"], self.work).stdout.decode()
        options = set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", shown))
        self.assertGreater(len(options), 10)
        for option in sorted(options):
            self.assertIn(option.replace("-", "\\-"), page, "the man page lacks " + option)
        if shutil.which("man"):
            # groff's own warnings: a broken request, a font that is not there, a bad escape.
            checked = run(["man", "--warnings", "-l", os.path.join(root, "usr", "share", "man", "man1", "vsfx-make.1.gz")],
                          self.work, dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"), timeout=60)
            self.assertEqual((checked.returncode, checked.stderr.decode()), (0, ""))

    def test_windows_zip_maker_finds_the_stubs_beside_it(self):
        folder = self.scratch("windows")
        with zipfile.ZipFile(self.zip) as archive:
            archive.extractall(folder)
        top = os.path.join(folder, "vsfx-%s-windows-x64" % version())
        for name in ["vsfx-make.exe", "vsfx.exe", "vsfx64.exe", "vsfx", "README.md", "docs/maker.md",
                     "licences/libdeflate.txt", "licences/zlib.txt"]:
            self.assertTrue(os.path.isfile(os.path.join(top, name)), name)
        for stub, machine in PE_MACHINES.items():
            self.assertEqual(pe_machine(os.path.join(top, stub)), machine, stub)
        self.assertEqual(pe_machine(os.path.join(top, "vsfx-make.exe")), 0x8664)
        self.assertEqual(os.path.isfile(os.path.join(top, "vsfx-arm64")), os.path.isfile(ARM64))

        runner = dict(line.split("=", 1) for line in subprocess.run(
            ["bash", os.path.join(SOURCE, "scripts", "wine-machine.sh"), "env", "64"],
            capture_output=True, text=True, check=True).stdout.splitlines())
        if not os.access(runner["WINE"], os.X_OK):
            self.skipTest("64-bit Wine (%s) is not installed" % runner["WINE"])
        prefix = self.scratch("wine-prefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINESERVER=runner["WINESERVER"],
                   WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                   TZ="UTC", SOURCE_DATE_EPOCH="1600000000")
        env.pop("DISPLAY", None)
        if runner["WINELOADER"]:
            env["WINELOADER"] = runner["WINELOADER"]
        try:
            made = run([runner["WINE"], os.path.join(top, "vsfx-make.exe"), "-o", "windows.run", "--silent",
                        "Z:" + self.source.replace("/", "\\")], self.work, env, timeout=600)
        finally:
            run([runner["WINESERVER"], "-k"], self.work, env, timeout=60)
        self.assertEqual(made.returncode, 0, made.stderr.decode(errors="replace")[-2000:])
        self.assertIn("stub " + "Z:" + os.path.join(top, "vsfx").replace("/", "\\"), made.stdout.decode())
        # Windows has no execute bit to set: a .run made there is made executable where it runs.
        os.chmod(os.path.join(self.work, "windows.run"), 0o755)
        destination = self.scratch("extracted")
        status, output = run_program(os.path.join(self.work, "windows.run"), destination)
        self.assertEqual(status, 0, output)
        self.assertEqual(files_in(destination), {os.path.normpath(n): d for n, d in TREE.items()})
        # The Linux maker of the .deb writes the same bytes with the same stub and times.
        linux = run([os.path.join(self.unpacked_deb(), "usr", "bin", "vsfx-make"), "-o", "linux.run",
                     "--silent", self.source], self.work, env)
        self.assertEqual(linux.returncode, 0, linux.stderr)
        with open(os.path.join(self.work, "windows.run"), "rb") as a, open(os.path.join(self.work, "linux.run"), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the two makers wrote different bytes")


if __name__ == "__main__":
    missing = [p for p in NEEDED if not os.path.isfile(os.path.join(BUILD, p))]
    if missing:
        print("skipped: build/%s is not built (./build.sh builds every program the packages hold)"
              % ", build/".join(missing))
        sys.exit(SKIPPED)
    for tool in ("dpkg-deb", "dpkg-shlibdeps"):
        if not shutil.which(tool):
            print("skipped: %s is not installed (dpkg-dev)" % tool)
            sys.exit(SKIPPED)
    unittest.main()
