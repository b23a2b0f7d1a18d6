"""vsfx-make --icon and --version KEY=VALUE on the Windows stubs, without running them: the
result's resources read back (icon group 100 and its images, every version text, the numeric
versions; the manifest, texts and dialogs as they were), its headers hold together (checksum,
image size, the relocations that moved), the other checks of check_exe.py still pass on its
stub part, it signs and verifies with osslsigncode; and every refusal, with nothing written."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib

import check_exe

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("VSFX_BUILD", os.path.join(SOURCE, "build", "host"))
MAKER = os.path.join(BUILD, "vsfx-make")
TEXTS_H = os.path.join(SOURCE, "ui", "resources", "texts.h")
# (stub kind, machine for check_exe.py, also --admin)
STUBS = [("win32", "i386", False), ("win64", "x86-64", True)]

VERSION = {
    "CompanyName": "Example Tools GmbH",
    "ProductName": "Caf\u00e9 Installer \u65e5\u672c",
    "FileDescription": "Installs the caf\u00e9 tools",
    "FileVersion": "2.7.13.40001",
    "ProductVersion": "2.7",
    "LegalCopyright": "\u00a9 2024 Example Tools",
    "OriginalFilename": "cafe-setup.exe",
    "InternalName": "cafe_setup",
}


def dib_image(size, colour):
    """A 32-bit DIB as an .ico holds it: the header (twice the height: image and mask), the
    pixels bottom up, the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(colour) * (size * size) + bytes(mask_row * size)


def png_image(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(b for x in range(size) for b in (x & 0xF0, y & 0xF0, 128, 255)) for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def icon_images():
    """(width, height, bits, bytes) of a 16x16 and a 32x32 bitmap and a 256x256 PNG."""
    return [(16, 16, 32, dib_image(16, (0, 0, 255, 255))), (32, 32, 32, dib_image(32, (0, 128, 0, 255))),
            (256, 256, 32, png_image(256))]


def ico_bytes(images, count=None, offsets=None):
    """An .ico of the images; count and offsets may lie, to make broken ones."""
    at = 6 + 16 * len(images)
    directory, data = b"", b""
    for i, (width, height, bits, image) in enumerate(images):
        offset = offsets[i] if offsets else at + len(data)
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(image), offset)
        data += image
    return struct.pack("<HHH", 0, 1, len(images) if count is None else count) + directory + data


def sections(data):
    """[(name, virtual size, rva, raw size, raw)] of a PE file."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    found = []
    for i in range(count):
        at = pe + 24 + optional_size + 40 * i
        found.append((data[at:at + 8].rstrip(b"\0").decode(),) + struct.unpack_from("<IIII", data, at + 8))
    return found


def stub_part(data):
    return data[:max(raw + raw_size for _, _, _, raw_size, raw in sections(data))]


def pe_checksum(image, field):
    """The loader's checksum: 16-bit words with their carries folded in, plus the length."""
    words = image[:field] + bytes(4) + image[field + 4:] + bytes(len(image) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", words):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16)) + len(image)


def fixed_versions(version):
    """(file version, product version) of a VS_VERSIONINFO, each as four numbers."""
    value = version[((6 + 32 + 3) & ~3):]
    assert struct.unpack_from("<I", value, 0)[0] == 0xFEEF04BD
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", value, 8)
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return split(file_ms, file_ls), split(product_ms, product_ls)


def run(args, cwd, timeout=120):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=timeout)


class MakerBrandTest(unittest.TestCase):
    def setUp(self):
        if not os.access(MAKER, os.X_OK):
            self.skipTest("vsfx-make is not built")
        self.work = tempfile.mkdtemp(prefix="vsfx-brand-")
        os.makedirs(os.path.join(self.work, "src", "docs"))
        for name, data in {"readme.txt": b"branded\r\n", "docs/guide.txt": b"step\n" * 500}.items():
            with open(os.path.join(self.work, "src", name), "wb") as f:
                f.write(data)
        with open(os.path.join(self.work, "app.ico"), "wb") as f:
            f.write(ico_bytes(icon_images()))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def stub(self, kind):
        path = os.path.join(os.path.dirname(BUILD), kind, "vsfx.exe")
        if not os.path.isfile(path):
            self.skipTest("no %s program built beside %s" % (kind, BUILD))
        with open(path, "rb") as f:
            return path, f.read()

    def make(self, output, *args):
        made = run([MAKER, "-o", output, *args, "src"], cwd=self.work)
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(os.path.join(self.work, output), "rb") as f:
            return f.read()

    def check_exe_failures(self, stub, machine):
        """The FAIL lines of check_exe.py on the stub part of a result."""
        path = os.path.join(self.work, "stub-part.exe")
        with open(path, "wb") as f:
            f.write(stub)
        checked = run(["python3", os.path.join(HERE, "check_exe.py"), path, TEXTS_H, machine], cwd=self.work)
        return [line[6:] for line in checked.stdout.decode().splitlines() if line.startswith("FAIL: ")]

    def test_icon_and_version_texts_read_back(self):
        settings = [arg for key, value in VERSION.items() for arg in ("--version", "%s=%s" % (key, value))]
        for kind, machine, admin in STUBS:
            with self.subTest(kind):
                stub_path, original = self.stub(kind)
                data = self.make("app.exe", "--stub", kind, "--icon", "app.ico", *settings,
                                 *(["--admin"] if admin else []))
                before, image = check_exe.Image(original).resources(), check_exe.Image(data)
                after = image.resources()

                group = after[(check_exe.RT_GROUP_ICON, 100)]
                self.assertEqual(struct.unpack_from("<HHH", group, 0), (0, 1, 3))
                for i, (width, height, bits, pixels) in enumerate(icon_images()):
                    w, h, colours, _, planes, depth, size, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
                    self.assertEqual((w, h, colours, planes, depth, size), (width % 256, height % 256, 0, 1, bits, len(pixels)))
                    self.assertEqual(after[(check_exe.RT_ICON, number)], pixels)
                self.assertEqual(sum(kind_ == check_exe.RT_ICON for kind_, _ in after), 3, "the old images stay")

                version = after[(check_exe.RT_VERSION, 1)]
                self.assertEqual(check_exe.version_strings(version), VERSION)
                self.assertEqual(fixed_versions(version), ((2, 7, 13, 40001), (2, 7, 0, 0)))

                manifest = before[(check_exe.RT_MANIFEST, 1)]
                if admin:
                    manifest = manifest.replace(check_exe.LEVEL_SLOT, check_exe.ADMIN_LEVEL)
                self.assertEqual(after[(check_exe.RT_MANIFEST, 1)], manifest)
                kept = {key: value for key, value in before.items()
                        if key[0] in (check_exe.RT_STRING, check_exe.RT_DIALOG)}
                self.assertEqual({key: after.get(key) for key in kept}, kept)

                # The headers say where everything went; the relocations moved whole.
                stub = stub_part(data)
                pe = struct.unpack_from("<I", stub, 0x3C)[0]
                optional = pe + 24
                self.assertEqual(struct.unpack_from("<I", stub, optional + 64)[0], pe_checksum(stub, optional + 64))
                # The same sum gives the linker's checksum of the stub itself.
                self.assertEqual(struct.unpack_from("<I", original, optional + 64)[0],
                                 pe_checksum(original, optional + 64))
                alignment = struct.unpack_from("<I", stub, optional + 32)[0]
                end = max(rva + max(size, raw_size) for _, size, rva, raw_size, _ in sections(stub))
                self.assertEqual(struct.unpack_from("<I", stub, optional + 56)[0], -(-end // alignment) * alignment)
                old, new = check_exe.Image(original), image
                (old_rva, old_size), (new_rva, new_size) = old.directories[5], new.directories[5]
                self.assertEqual(data[new.offset(new_rva):new.offset(new_rva) + new_size],
                                 original[old.offset(old_rva):old.offset(old_rva) + old_size])
                self.assertEqual(new.directories[2][0], old.directories[2][0])

                # Everything else check_exe.py asks of a stub holds as it did for the stub
                # itself: imports, texts, dialogs, manifest, relocations. What differs is what
                # was asked for.
                expected = ["icon 100 images", "version FileDescription", "version ProductName",
                            "bytes, more than"] + (["execution level", "no room to raise"] if admin else [])
                unexpected = [line for line in self.check_exe_failures(stub, machine)
                              if not any(part in line for part in expected)
                              and line not in self.check_exe_failures(original, machine)]
                self.assertEqual(unexpected, [])

                with zipfile.ZipFile(os.path.join(self.work, "app.exe")) as z:
                    self.assertIsNone(z.testzip())
                self.signs_and_verifies("app.exe")

    def signs_and_verifies(self, program):
        if not (shutil.which("osslsigncode") and shutil.which("openssl")):
            self.skipTest("osslsigncode or openssl is not installed (scripts/install-deps.sh installs them)")
        key, cert = os.path.join(self.work, "key.pem"), os.path.join(self.work, "cert.pem")
        if not os.path.exists(cert):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                            "-days", "2", "-subj", "/CN=vsfx brand test"], check=True, capture_output=True)
        signed = os.path.join(self.work, "signed.exe")
        if os.path.exists(signed):
            os.remove(signed)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "vsfx brand test",
                        "-in", os.path.join(self.work, program), "-out", signed], check=True, capture_output=True)
        verified = run(["osslsigncode", "verify", "-CAfile", cert, signed], cwd=self.work)
        self.assertIn(b"Signature verification: ok", verified.stdout, verified.stdout + verified.stderr)

    def test_a_version_of_the_same_length_passes_every_check(self):
        # The resources keep their size: check_exe.py finds in the result's stub part exactly
        # what it finds in the stub itself (nothing, when the stub is sound).
        for kind, machine, _ in STUBS:
            with self.subTest(kind):
                _, original = self.stub(kind)
                data = self.make("same.exe", "--stub", kind, "--version", "FileVersion=3.1.4.1")
                stub = stub_part(data)
                self.assertEqual(len(stub), len(original))
                self.assertEqual(self.check_exe_failures(stub, machine), self.check_exe_failures(original, machine))
                version = check_exe.Image(data).resources()[(check_exe.RT_VERSION, 1)]
                self.assertEqual(fixed_versions(version), ((3, 1, 4, 1), (1, 0, 0, 0)))
                self.assertEqual(check_exe.version_strings(version)["ProductVersion"], "1.0.0.0")

    def test_refusals_write_nothing(self):
        images = icon_images()
        broken = {
            "not_icon.ico": b"GIF89a this is no icon at all",
            "cursor.ico": ico_bytes(images[:1])[:2] + b"\2\0" + ico_bytes(images[:1])[4:],
            "cut_short.ico": ico_bytes(images[:1], count=3)[:6 + 16 * 2],
            "no_image.ico": struct.pack("<HHH", 0, 1, 0),
            "past_end.ico": ico_bytes(images[:2])[:-100],
            "far_offset.ico": ico_bytes(images[:1], offsets=[1 << 20]),
            "not_an_image.ico": ico_bytes([(16, 16, 32, b"\1\2\3\4" * 40)]),
        }
        for name, data in broken.items():
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(data)
        cases = [  # (name, options, exit status, message)
            ("not an icon file", ["--icon", "not_icon.ico"], 1, "is no icon file"),
            ("a cursor file", ["--icon", "cursor.ico"], 1, "is no icon file"),
            ("directory cut short", ["--icon", "cut_short.ico"], 1, "is cut short"),
            ("no image", ["--icon", "no_image.ico"], 1, "holds no image"),
            ("image past the end", ["--icon", "past_end.ico"], 1, "image 2 (4264 bytes at 1166) passes the end"),
            ("image far away", ["--icon", "far_offset.ico"], 1, "passes the end of the file"),
            ("neither PNG nor DIB", ["--icon", "not_an_image.ico"], 1, "neither a PNG nor a bitmap"),
            ("missing icon", ["--icon", "nothing.ico"], 1, "nothing.ico: cannot be read"),
            ("unknown key", ["--version", "Company=X"], 1, "unknown key Company (the keys are CompanyName,"),
            ("key in another case", ["--version", "companyname=X"], 1, "unknown key companyname"),
            ("control character", ["--version", "CompanyName=a\tb"], 1, "holds a control character"),
            ("line break", ["--version", "FileDescription=one\ntwo"], 1, "holds a control character"),
            ("256 characters", ["--version", "ProductName=" + "\u00e9" * 256], 1, "has 256 characters"),
            ("no UTF-8", ["--version", b"CompanyName=\xff\xfe"], 1, "is no UTF-8 text"),
            ("part over 65535", ["--version", "FileVersion=1.2.3.70000"], 1, "each from 0 to 65535"),
            ("five parts", ["--version", "ProductVersion=1.2.3.4.5"], 1, "has 1 to 4 parts"),
            ("empty part", ["--version", "FileVersion=1..2"], 1, "has 1 to 4 parts"),
            ("--icon, Linux stub", ["--stub", "linux", "--icon", "app.ico"], 2, "is no Windows program"),
            ("--version, Linux stub", ["--stub", "linux", "--version", "CompanyName=X"], 2, "is no Windows program"),
        ]
        stub_path, _ = self.stub("win64")
        for name, options, status, message in cases:
            with self.subTest(name):
                stub = [] if "--stub" in options else ["--stub", stub_path]
                made = run([MAKER, "-o", "out.exe", *stub, *options, "src"], cwd=self.work)
                self.assertEqual(made.returncode, status, made.stderr)
                self.assertIn(message, made.stderr.decode("utf-8", "replace"))
                self.assertEqual([n for n in os.listdir(self.work) if n.startswith("out.exe")], [])

    def test_version_text_that_is_no_number_keeps_the_numbers(self):
        _, _ = self.stub("win64")
        data = self.make("beta.exe", "--stub", "win64", "--version", "FileVersion=2.0 beta",
                         "--version", "ProductVersion=7", "--version", "ProductVersion=8.1")
        version = check_exe.Image(data).resources()[(check_exe.RT_VERSION, 1)]
        strings = check_exe.version_strings(version)
        self.assertEqual((strings["FileVersion"], strings["ProductVersion"]), ("2.0 beta", "8.1"))
        self.assertEqual(fixed_versions(version), ((1, 0, 0, 0), (8, 1, 0, 0)))
        self.assertEqual(strings["ProductName"], "vsfx")  # a key not given keeps the stub's text


if __name__ == "__main__":
    unittest.main()
