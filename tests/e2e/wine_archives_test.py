"""Archives of other tools run by the Windows program under Wine: ZIP64 archives (Info-ZIP zip
forced to ZIP64, zip streaming to a pipe, Python's zipfile with ZIP64 local headers, an end
record that leaves every value to the ZIP64 end record), archives of 7z, bsdtar, Info-ZIP zip
and jar with names in several scripts, Info-ZIP's Unicode Path field, and damaged ZIP64
records, and LZMA entries (zipfile's with the end marker, 7z's without, beside stored and
deflated ones). Each archive runs silently from its comment's script (an LZMA one also through
the start dialog); the files are checked from the Linux side of Wine's drive."""
import io
import os
import re
import shutil
import struct
import subprocess
import zipfile

from stub_run import write_tree
from wine_test import CAPTION, WineCase, exit_code, files_under, lines, wine, with_comment
from names_test import stored_zip, unicode_path
from zip64_test import patched, zip64_end_fields

__all__ = ['OtherToolsTest']

SCRIPT = b';The comment below contains SFX script commands\r\n\r\nPath=.\\out\r\nSilent=1\r\nOverwrite=1\r\n'
DAMAGED = '! The archive either in unknown format or damaged'

TREE = {
    'readme.txt': b'ZIP64 under Wine\r\n',
    'empty.bin': b'',
    'docs/numbers.txt': b''.join(b'%d\r\n' % i for i in range(30000)),
    'docs/deep/pattern.bin': bytes((i * 7 + 3) % 256 for i in range(100000)),
}
NAMES = {
    'Gr\u00fc\u00dfe.txt': b'latin-1',
    '\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt': b'greek',
    '\u4e2d\u6587/\u6587\u4ef6\u540d.txt': b'cjk, in a folder',
    'plain/pattern.bin': bytes((i * 13) % 251 for i in range(70000)),
}


def folder_name(case):
    """A case's name as a folder name that Windows takes too (no colon, comma or the like)."""
    return re.sub(r'[^\w-]+', '_', case)


def tool_archive(command, source, path):
    """Runs command in source, {zip} standing for path, in a UTF-8 locale; returns the archive."""
    env = dict(os.environ, LC_ALL='C.UTF-8', LANG='C.UTF-8')
    subprocess.run([part.replace('{zip}', str(path)) for part in command], cwd=source, env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path.read_bytes()


def piped_zip(arguments, source, stdin=None):
    """Info-ZIP zip writing to a pipe, which it cannot seek back in."""
    return subprocess.run(['zip', '-q'] + arguments, cwd=source, input=stdin, stdout=subprocess.PIPE,
                          check=True).stdout


def zipfile_archive(files, force_zip64=False):
    """Python's zipfile, deflated; with force_zip64, a ZIP64 field in every local header."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as archive:
        for name, data in files.items():
            with archive.open(name, 'w', force_zip64=force_zip64) as entry:
                entry.write(data)
    return buffer.getvalue()


def lzma_archive(files, methods=(zipfile.ZIP_LZMA,)):
    """Python's zipfile, the entries taking the methods in turn (LZMA with the end marker)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as archive:
        for i, name in enumerate(sorted(files)):
            archive.writestr(zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6)), files[name], methods[i % len(methods)])
    return buffer.getvalue()


def zip64_end_record_only(archive):
    """The archive (without a comment) with a ZIP64 end record and its locator before the end
    record, which leaves every count, size and offset to them: no other ZIP64 record."""
    end = len(archive) - 22
    assert archive[end:end + 4] == b'PK\x05\x06'
    on_disk, count, size, offset = struct.unpack_from('<HHII', archive, end + 8)
    record = struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 45, 45, 0, 0, on_disk, count, size, offset)
    locator = struct.pack('<IIQI', 0x07064B50, 0, end, 1)
    saturated = struct.pack('<IHHHHIIH', 0x06054B50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                            0xFFFFFFFF, 0)
    return archive[:end] + record + locator + saturated


def zip64_kinds(archive):
    """What of ZIP64 and of streaming the archive holds, as read by Python's zipfile."""
    found = set()
    end = archive.rindex(b'PK\x05\x06')
    if archive[end - 20:end - 16] == b'PK\x06\x07':
        found.add('end record')
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        for info in z.infolist():
            if info.flag_bits & 0x08:
                found.add('data descriptor')
            name_length, extra_length = struct.unpack_from('<HH', archive, info.header_offset + 26)
            extra = archive[info.header_offset + 30 + name_length:][:extra_length]
            while len(extra) >= 4:
                tag, length = struct.unpack_from('<HH', extra)
                if tag == 0x0001:
                    found.add('local field')
                extra = extra[4 + length:]
    return found


class OtherToolsTest(WineCase):
    maxDiff = None

    def source(self, files):
        source = self.folder('source')
        write_tree(source, files)
        return source

    def extract(self, archive, steps=('exit',)):
        """Runs the archive, its comment the silent script, from cwd: the files go to cwd\\out."""
        return self.run_sfx(with_comment(archive, SCRIPT), list(steps))

    def check_rows(self, rows, files):
        """Each row (name, the program it needs or None, how its archive is made, the ZIP64
        parts it must hold) extracts silently into files, byte for byte."""
        for name, program, make, kinds in rows:
            with self.subTest(name):
                if program and not shutil.which(program):
                    self.skipTest('%s is not installed' % program)
                self.fresh(folder_name(name))
                archive = make()
                self.assertLessEqual(kinds, zip64_kinds(archive), 'the tool wrote other records')
                out = self.extract(archive)
                self.assertEqual(lines(out, 'seen'), [], out)
                self.assertEqual(exit_code(out), 0, out)
                self.assertEqual(files_under(self.work / 'cwd' / 'out'), files)

    def test_zip64_archives_extract_byte_exact(self):
        source = self.source(TREE)
        self.check_rows([
            ('zip -fz: ZIP64 records on small files', 'zip',
             lambda: tool_archive(['zip', '-q', '-r', '-fz', '{zip}', '.'], source, self.work / 'fz.zip'),
             {'end record', 'local field'}),
            ('zip to a pipe: data descriptors', 'zip',
             lambda: piped_zip(['-'] + sorted(TREE), source), {'data descriptor'}),
            ('zipfile with force_zip64: ZIP64 local headers', None,
             lambda: zipfile_archive(TREE, force_zip64=True), {'local field'}),
            ('zipfile, the ZIP64 end record holding every count, size and offset', None,
             lambda: zip64_end_record_only(zipfile_archive(TREE)), {'end record'}),
        ], TREE)
        # zip cannot know the size of its standard input: 8-byte sizes in the data descriptor.
        self.check_rows([
            ('zip of its standard input to a pipe', 'zip',
             lambda: piped_zip(['-', '-'], source, TREE['docs/numbers.txt']), {'data descriptor', 'local field'}),
        ], {'-': TREE['docs/numbers.txt']})

    def test_names_in_any_script_from_real_tools(self):
        source = self.source(NAMES)
        tops = sorted({name.split('/')[0] for name in NAMES})
        rows = [
            ('7z a -tzip', '7z',
             lambda: tool_archive(['7z', 'a', '-tzip', '-bd', '{zip}'] + tops, source, self.work / '7z.zip'), set()),
            ('bsdtar --format zip', 'bsdtar',
             lambda: tool_archive(['bsdtar', '--format', 'zip', '-cf', '{zip}'] + tops, source,
                                  self.work / 'bsdtar.zip'), set()),
            ('Info-ZIP zip in a UTF-8 locale: host Unix, unflagged UTF-8', 'zip',
             lambda: tool_archive(['zip', '-q', '-r', '{zip}'] + tops, source, self.work / 'zip.zip'), set()),
            ('jar: flag bit 11 with host MS-DOS', 'jar',
             lambda: tool_archive(['jar', 'cfM', '{zip}'] + tops, source, self.work / 'jar.zip'), set()),
        ]
        self.check_rows(rows, NAMES)

    def test_unicode_path_field(self):
        # Info-ZIP's field (0x7075) beside a code-page-437 name: taken when its CRC is that of
        # the header's name, else the header's name holds. This machine's zip never writes it.
        box = '\u2554\u2550\u2557 box.txt'
        current = unicode_path(b'oem name.txt', '\u00dcn\u00efcode \u6587.txt')
        stale = unicode_path(b'other', 'wrong.txt')
        archive = stored_zip([(b'oem name.txt', b'1', 0, 0, 0, current, current),
                              (box.encode('cp437'), b'2', 0, 0, 0, stale, stale)])
        self.check_rows([('Unicode Path field, current and stale', None, lambda: archive, set())],
                        {'\u00dcn\u00efcode \u6587.txt': b'1', box: b'2'})

    def test_lzma_archives(self):
        source = self.source(TREE)
        self.check_rows([
            ('zipfile LZMA', None, lambda: lzma_archive(TREE), set()),
            ('zipfile stored, deflated and LZMA', None,
             lambda: lzma_archive(TREE, (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_LZMA)), set()),
            ('7z LZMA without end marker', '7z',
             lambda: tool_archive(['7z', 'a', '-tzip', '-bd', '-mm=LZMA:eos=off', '{zip}', '.'], source,
                                  self.work / '7z-lzma.zip'), set()),
        ], TREE)
        with self.subTest('zipfile LZMA through the start dialog'):
            self.fresh('lzma_dialog')
            destination = self.work / 'dest'
            out = self.run_sfx(lzma_archive(TREE), ['wait', CAPTION, 'set', '101', wine().windows_path(destination),
                                                    'click', '1', 'exit'])
            self.assertNotIn('Error', lines(out, 'seen'))
            self.assertEqual(exit_code(out), 0, out)
            self.assertEqual(files_under(destination), TREE)

    def test_damaged_zip64_end_record(self):
        if not shutil.which('zip'):
            self.skipTest('zip is not installed')
        source = self.source(TREE)
        good = tool_archive(['zip', '-q', '-r', '-fz', '{zip}', '.'], source, self.work / 'fz.zip')
        record, _ = zip64_end_fields(good)
        cases = [
            ('directory offset past the end of the file', patched(good, record + 48, '<Q', 1 << 40)),
            ('directory size past the end of the file', patched(good, record + 40, '<Q', 1 << 40)),
        ]
        for name, archive in cases:
            with self.subTest(name):
                self.fresh(folder_name(name))
                out = self.extract(archive, ['msgbox', 'wait', CAPTION, 'list', 'click', '1', 'exit'])
                self.assertEqual(lines(out, 'msgbox'), ['Error|Errors encountered while performing the operation'])
                self.assertEqual(lines(out, 'list'), [DAMAGED])
                self.assertEqual(exit_code(out), 1)
                self.assertEqual(files_under(self.work / 'cwd'), {})
