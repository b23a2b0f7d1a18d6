#!/usr/bin/env python3
"""The Windows program as a user meets it: vsfx.exe with archives appended, run under Wine on
a headless X server and driven through its dialogs by driver/driver.c.

One Wine prefix and one X server serve the whole run; every program run has a time limit, and
nothing is left running when it ends, also when Wine fails to start. The prefix is $WINEPREFIX
when that is set (it must suit the build: win32 or win64), else a private one that is removed.
Exits 77 (skipped, saying why) when Wine, Xvfb, the mingw compiler or the exe is missing, or
when this machine cannot run the build (a kernel without 32-bit support: scripts/wine-machine.sh).

Usage: wine_test.py [32|64] [vsfx.exe] [unittest arguments]
  32 or 64 is the build (default 32); the exe defaults to build/win32/vsfx.exe or
  build/win64/vsfx.exe (VSFX_WIN32_EXE or VSFX_WIN64_EXE names another).
"""
import atexit
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

from directory_test import end_record, entry, raw_zip
from aes_zip import aes_zip, have_openssl
from encrypted_zip import make_encrypted_zip
from stub_run import write_tree

SKIPPED = 77
HERE = Path(__file__).resolve().parent
SOURCE_DIR = HERE.parents[1]
CAPTION = 'Vostik self-extracting archive'
RUN_LIMIT = 60          # seconds for one program run
BOOT_LIMIT = 180        # seconds to make the prefix

BITS = sys.argv.pop(1) if len(sys.argv) > 1 and sys.argv[1] in ('32', '64') else '32'
EXE = Path(os.environ.get('VSFX_WIN%s_EXE' % BITS) or
           (sys.argv.pop(1) if len(sys.argv) > 1 and sys.argv[1].endswith('.exe')
            else SOURCE_DIR / ('build/win%s/vsfx.exe' % BITS)))


def machine(*arguments):
    """What scripts/wine-machine.sh answers: (stdout, stderr)."""
    done = subprocess.run(['bash', str(SOURCE_DIR / 'scripts/wine-machine.sh')] + list(arguments),
                          capture_output=True, text=True, check=True)
    return done.stdout, done.stderr.strip()


RUNNER = dict(line.split('=', 1) for line in machine('env', BITS)[0].splitlines())
TOOLS = [RUNNER['WINE'], RUNNER['WINESERVER'], 'Xvfb', RUNNER['CC'], 'zip']


class Wine:
    """The X server, the prefix and the compiled helpers of one test run."""

    def __init__(self):
        # Wine starts no program kept below /dev: where the temporary folder lies there (a
        # TMPDIR in /dev/shm), this run's folders go to /tmp.
        below_dev = Path(tempfile.gettempdir()).resolve().is_relative_to('/dev')
        self.root = Path(tempfile.mkdtemp(prefix='vsfx-wine-', dir='/tmp' if below_dev else None))
        self.xvfb = self.xlog = self.env = None
        self.drive_d_link = None
        atexit.register(self.close)  # also when the set-up below fails half-way
        given = os.environ.get('WINEPREFIX')
        self.prefix = Path(given) if given else self.root / 'prefix'
        self.driver = self.compile('driver.c')
        self.fixture = self.compile('setup_fixture.c')
        self.xlog = open(self.root / 'xvfb.log', 'wb')
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
            pass_fds=[write_end], stdout=self.xlog, stderr=self.xlog)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise RuntimeError('Xvfb did not start')
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEARCH=RUNNER['WINEARCH'],
                        WINESERVER=RUNNER['WINESERVER'], WINEDEBUG='-all',
                        WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d',
                        DISPLAY=':' + display, LANG='C.UTF-8', LC_ALL='C.UTF-8')
        if RUNNER['WINELOADER']:
            self.env['WINELOADER'] = RUNNER['WINELOADER']
        self.env.pop('WAYLAND_DISPLAY', None)
        self.boot()

    def compile(self, source):
        out = self.root / (Path(source).stem + '.exe')
        subprocess.run([RUNNER['CC'], '-Os', '-s', '-Wall', '-o', str(out),
                        str(HERE / 'driver' / source)], check=True)
        return out

    def boot(self):
        system_reg = self.prefix / 'system.reg'
        if system_reg.exists() and ('#arch=' + RUNNER['WINEARCH']) not in system_reg.read_text(errors='replace'):
            raise RuntimeError('WINEPREFIX %s is not a %s prefix, which the %s-bit program needs'
                               % (self.prefix, RUNNER['WINEARCH'], BITS))
        reg = self.root / 'prefix.reg'
        # No window manager: unmanaged windows, or each hidden window waits for a timeout.
        # No crash dialog: a crash ends the program with a backtrace instead of waiting.
        reg.write_text('REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n\n'
                       '[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n')
        log = self.root / 'boot.log'
        wine, server = RUNNER['WINE'], RUNNER['WINESERVER']
        for command in ([wine, 'wineboot.exe', '-i'], [wine, 'regedit.exe', '/S', self.windows_path(reg)],
                        [server, '-w']):
            with open(log, 'ab') as out:
                done = subprocess.run(command, env=self.env, stdout=out, stderr=out, timeout=BOOT_LIMIT)
            if done.returncode:
                raise RuntimeError('%s ended with status %d:\n%s' % (
                    ' '.join(command), done.returncode, log.read_text(errors='replace')[-2000:]))
        # One server for the whole suite: left to itself, it ends a few seconds after each
        # program, and the next program waits for a new one and Wine's own services again.
        done = subprocess.run([server, '-p'], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=BOOT_LIMIT)
        if done.returncode:
            raise RuntimeError('wineserver -p ended with status %d' % done.returncode)
        # Drive D: for the script's drive-letter paths.
        self.drive_d = self.root / 'drive_d'
        self.drive_d.mkdir()
        link = self.prefix / 'dosdevices' / 'd:'
        if os.path.lexists(link):
            raise RuntimeError('the prefix %s has a drive D: already' % self.prefix)
        os.symlink(self.drive_d, link)
        self.drive_d_link = link

    def windows_path(self, path):
        return 'Z:' + str(path).replace('/', '\\')

    def linux_path(self, path):
        """A path as the program printed it, on this side."""
        drive, rest = path[0].lower(), path[2:].replace('\\', '/')
        base = '' if drive == 'z' else str(self.prefix / 'dosdevices' / (drive + ':'))
        return Path(base + '/' + rest.lstrip('/'))

    def run(self, folder, program, steps, command_line=None):
        """Runs the driver with the program in folder (started by command_line when given);
        returns its printed lines."""
        out_path = folder.parent / (folder.name + '.out')
        err_path = folder.parent / (folder.name + '.err')
        command = [RUNNER['WINE'], str(self.driver), command_line or self.windows_path(program)] + steps
        with open(out_path, 'wb') as out, open(err_path, 'wb') as err:
            try:
                subprocess.run(command, cwd=folder, env=self.env, stdout=out, stderr=err, timeout=RUN_LIMIT)
            except subprocess.TimeoutExpired:
                subprocess.run([RUNNER['WINESERVER'], '-k'], env=self.env, timeout=30)
                raise AssertionError('timed out: %s' % ' '.join(steps))
        return out_path.read_text(encoding='utf-8', errors='replace').splitlines()

    def close(self):
        """Ends the prefix's processes and the X server, removes what this run made. Runs once."""
        if self.root is None:
            return
        if self.env:
            subprocess.run([RUNNER['WINESERVER'], '-k'], env=self.env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        if self.xlog:
            self.xlog.close()
        if self.drive_d_link:
            os.unlink(self.drive_d_link)
        shutil.rmtree(self.root, ignore_errors=True)
        self.root = None


_WINE = None


def wine():
    """The run's one Wine, made when the first test needs it and closed at exit (Wine.close is
    registered with atexit). Lazy rather than a module fixture: test classes kept in modules of
    their own (imported at the end of this file) share it, and unittest would close a module
    fixture whenever the running class changes module."""
    global _WINE
    if _WINE is None:
        _WINE = Wine()
    return _WINE


def zip_bytes(files, comment=b'', when=(2001, 2, 3, 4, 5, 6), method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', method) as archive:
        for name, data in files.items():
            archive.writestr(zipfile.ZipInfo(name, when), data, method)
        archive.comment = comment
    return buffer.getvalue()


def lines(output, label):
    prefix = label + ' '
    return [line[len(prefix):] for line in output if line.startswith(prefix)]


def exit_code(output):
    codes = lines(output, 'exit')
    return int(codes[-1]) if codes else None


class WineCase(unittest.TestCase):
    def setUp(self):
        self.fresh()

    def fresh(self, case=''):
        """A work folder of its own for the test, or for one case of its table."""
        name = self.id().split('.')[-1] + ('-' + case.replace(' ', '_') if case else '')
        (wine().root / 'work').mkdir(exist_ok=True)
        self.work = Path(tempfile.mkdtemp(prefix=name + '-', dir=wine().root / 'work'))
        self.count = 0

    def sfx(self, archive):
        """The program with the archive appended, in a folder of its own."""
        self.count += 1
        folder = self.work / ('stub%d' % self.count)
        folder.mkdir()
        program = folder / 'sfx.exe'
        program.write_bytes(EXE.read_bytes() + archive)
        return program

    def folder(self, name):
        path = self.work / name
        path.mkdir(parents=True, exist_ok=True)
        return path

    def run_sfx(self, archive_or_program, steps, cwd='cwd', command_line=None):
        program = archive_or_program if isinstance(archive_or_program, Path) else self.sfx(archive_or_program)
        output = wine().run(self.folder(cwd), program, steps, command_line)
        self.assertFalse(lines(output, 'fail'), output)
        return output

    def enter_destination_below_a_file(self, name):
        """Types a destination below a file named name: the message box names it, status 1."""
        blocker = self.work / name
        blocker.write_bytes(b'x')
        destination = wine().windows_path(blocker / 'sub')
        out = self.run_sfx(zip_bytes({'a.txt': b'a'}),
                           ['wait', CAPTION, 'set', '101', destination, 'click', '1', 'msgbox', 'exit'])
        self.assertEqual(lines(out, 'msgbox'), ['Error|"%s"\\nfolder is not accessible' % destination])
        self.assertEqual(exit_code(out), 1)

    def marker_command(self, name, release='-', code=0):
        marker = self.work / (name + '.marker')
        return marker, 'setup.exe %s %s %d' % (wine().windows_path(marker), release, code)


class StartDialogTest(WineCase):
    def test_help_text_then_extract_into_new_nested_folder(self):
        archive = zip_bytes({'a.txt': b'alpha', 'sub/b.txt': b'beta' * 1000})
        destination = self.work / 'new' / 'nested' / 'dest'
        out = self.run_sfx(archive, ['wait', CAPTION, 'list', 'text', '101', 'enabled', '1',
                                     'set', '101', wine().windows_path(destination), 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'list'), [
            '   Press "Extract" button to start extraction.', '',
            '   "Browse" button allows to select the destination',
            'folder from the folders tree. It also can be entered', 'manually.', '',
            '   If the destination folder does not exist, it will be',
            'created automatically before extraction.'])
        self.assertEqual(lines(out, 'text 101'), [wine().windows_path(self.work / 'cwd')])
        self.assertEqual(exit_code(out), 0)
        self.assertEqual((destination / 'a.txt').read_bytes(), b'alpha')
        self.assertEqual((destination / 'sub' / 'b.txt').read_bytes(), b'beta' * 1000)

    def test_destination_that_cannot_be_entered(self):
        self.enter_destination_below_a_file('file')
        self.assertEqual(list((self.work / 'cwd').iterdir()), [])

    def test_cancel_before_extract(self):
        out = self.run_sfx(zip_bytes({'a.txt': b'a'}), ['wait', CAPTION, 'click', '2', 'exit'])
        self.assertEqual(exit_code(out), 2)
        self.assertEqual(list((self.work / 'cwd').iterdir()), [])

    def test_errors_are_reported_and_close_ends(self):
        out = self.run_sfx(damaged_archive(), ['wait', CAPTION, 'click', '1', 'msgbox', 'list', 'text', '1',
                                               'enabled', '102', 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'msgbox'), ['Error|Errors encountered while performing the operation'])
        self.assertEqual(lines(out, 'list'), ['Extracting good.txt', 'Extracting bad.txt',
                                              '! CRC failed in bad.txt'])
        self.assertEqual(lines(out, 'text 1'), ['Close'])
        self.assertEqual(lines(out, 'enabled 102'), ['0'])
        self.assertEqual(exit_code(out), 1)

    def test_cancel_during_a_long_extraction(self):
        out = self.run_sfx(long_archive(), ['wait', CAPTION, 'click', '1', 'waitlist', 'Extracting big.bin',
                                            'click', '2', 'exit'])
        self.assertEqual(exit_code(out), 2)
        self.assertNotIn('Error', lines(out, 'seen'))
        self.assertEqual(list((self.work / 'cwd').iterdir()), [])

    def test_browse_fills_the_destination(self):
        out = self.run_sfx(zip_bytes({'a.txt': b'a'}), [
            'wait', CAPTION, 'click', '102', 'wait', 'Browse for Folder', 'click', '2', 'gone', 'Browse for Folder',
            'wait', CAPTION, 'text', '101',
            'click', '102', 'wait', 'Browse for Folder', 'click', '1', 'gone', 'Browse for Folder',
            'wait', CAPTION, 'text', '101',
            'click', '2', 'exit'])
        unchanged, chosen = lines(out, 'text 101')
        self.assertEqual(unchanged, wine().windows_path(self.work / 'cwd'))
        self.assertNotEqual(chosen, unchanged)
        self.assertTrue(wine().linux_path(chosen).is_dir(), chosen)
        self.assertEqual(exit_code(out), 2)


def damaged_archive(comment=b''):
    data = bytearray(zip_bytes({'good.txt': b'fine', 'bad.txt': b'GOODDATA'}, comment=comment,
                               method=zipfile.ZIP_STORED))
    at = data.index(b'GOODDATA')
    data[at:at + 8] = b'BADDATA!'
    return bytes(data)


_long_archive = None


def long_archive():
    """Half a gigabyte of zeros: long enough to stop it in the middle."""
    global _long_archive
    if _long_archive is None:
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as archive:
            with archive.open(zipfile.ZipInfo('big.bin', (2001, 2, 3, 4, 5, 6)), 'w') as entry:
                block = bytes(1 << 20)
                for _ in range(512):
                    entry.write(block)
            archive.writestr('after.txt', b'after')
        _long_archive = buffer.getvalue()
    return _long_archive


class ReplacePromptTest(WineCase):
    OLD, NEW = b'o' * 1234, b'n' * 5678

    def run_case(self, answers, comment=b''):
        cwd = self.folder('cwd')
        for name in ('a.txt', 'b.txt'):
            (cwd / name).write_bytes(self.OLD)
            os.utime(cwd / name, (1e9, 1e9))
        archive = zip_bytes({'a.txt': self.NEW, 'b.txt': self.NEW, 'c.txt': b'c'}, comment=comment)
        return self.run_sfx(archive, ['wait', CAPTION, 'click', '1'] + answers + ['exit'])

    def test_answers(self):
        prompt = ['waitnew', 'Confirm file replace']
        rename = ['click', '110', 'wait', 'Rename', 'text', '101', 'text', '102']
        cases = [
            # name, steps, exit code, content of a.txt, b.txt, and whether c.txt is written
            ('yes', prompt + ['click', '108'] + prompt + ['click', '108'], 0, self.NEW, self.NEW, True),
            ('yes to all', prompt + ['click', '111'], 0, self.NEW, self.NEW, True),
            ('no', prompt + ['click', '109'] + prompt + ['click', '109'], 0, self.OLD, self.OLD, True),
            ('no to all', prompt + ['click', '112'], 0, self.OLD, self.OLD, True),
            ('esc means no', prompt + ['esc'] + prompt + ['esc'], 0, self.OLD, self.OLD, True),
            ('cancel', prompt + ['click', '113'], 2, self.OLD, self.OLD, False),
            ('rename then ok', prompt + rename + ['set', '102', 'renamed.txt', 'click', '1'] + prompt +
             ['click', '109'], 0, self.OLD, self.OLD, True),
            ('rename then cancel', prompt + rename + ['click', '2'] + prompt + ['click', '108'] + prompt +
             ['click', '109'], 0, self.NEW, self.OLD, True),
        ]
        for name, steps, code, a, b, c_written in cases:
            with self.subTest(name):
                self.fresh(name)
                out = self.run_case(steps)
                cwd = self.work / 'cwd'
                self.assertEqual(exit_code(out), code, out)
                self.assertEqual((cwd / 'a.txt').read_bytes(), a)
                self.assertEqual((cwd / 'b.txt').read_bytes(), b)
                self.assertEqual((cwd / 'c.txt').exists(), c_written)
                if name == 'rename then ok':
                    self.assertEqual((cwd / 'renamed.txt').read_bytes(), self.NEW)
                    self.assertEqual(lines(out, 'text 101'), ['a.txt'])

    def test_texts_of_the_prompt(self):
        out = self.run_case(['wait', 'Confirm file replace', 'list', 'text', '101', 'text', '104', 'text', '105',
                             'text', '106', 'text', '107', 'wait', CAPTION, 'list',
                             'wait', 'Confirm file replace', 'click', '113'])
        self.assertEqual(lines(out, 'text 101'), ['a.txt'])
        self.assertEqual(lines(out, 'text 104'), ['1,234 bytes'])
        self.assertEqual(lines(out, 'text 105'), ['5,678 bytes'])
        # The user's short date and time without seconds (en-US here); the existing file's
        # time in local time, the new file's as the archive stores it.
        self.assertEqual(lines(out, 'text 106'), ['modified on ' + us_date_time(time.localtime(1e9))])
        self.assertEqual(lines(out, 'text 107'), ['modified on 2/3/2001 4:05 AM'])
        self.assertEqual(lines(out, 'list'), ['Extracting a.txt'])
        self.assertEqual(exit_code(out), 2)

    def test_rename_never_cuts_a_name(self):
        long_name = 'l' * 86 + '.txt'
        (self.folder('cwd') / long_name).write_bytes(self.OLD)
        out = self.run_sfx(zip_bytes({long_name: self.NEW}), [
            'wait', CAPTION, 'click', '1', 'wait', 'Confirm file replace', 'click', '110', 'wait', 'Rename',
            'click', '1', 'sleep', '300',  # refused: the name in the field is longer than 79
            'set', '102', '', 'type', '102', 'x' * 100, 'text', '102',
            'set', '102', 'short.txt', 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'text 102'), ['x' * 79])
        self.assertEqual(exit_code(out), 0)
        self.assertEqual(sorted(p.name for p in (self.work / 'cwd').iterdir()), [long_name, 'short.txt'])
        self.assertEqual((self.work / 'cwd' / 'short.txt').read_bytes(), self.NEW)

    def test_overwrite_key_shows_no_prompt(self):
        out = self.run_case([], comment=b'Overwrite=1')
        self.assertNotIn('Confirm file replace', lines(out, 'seen'))
        self.assertEqual(exit_code(out), 0)
        self.assertEqual((self.work / 'cwd' / 'a.txt').read_bytes(), self.NEW)


class ReplaceSafetyTest(WineCase):
    """A file the user agreed to replace survives a failed entry, and no temporary file is left;
    a new file (made under its own name) is gone after a failed entry."""
    OLD = b'the user\'s own file\r\n' * 50

    def test_replaced_file_survives_a_failed_entry(self):
        cases = [
            # name, archive, steps after Extract, the entry's file, there before, exit code
            ('CRC mismatch, answered yes', damaged_archive(),
             ['wait', 'Confirm file replace', 'click', '108', 'msgbox', 'wait', CAPTION, 'click', '1'],
             'bad.txt', True, 1),
            ('cancel in the middle, Overwrite=1', with_comment(long_archive(), b'Overwrite=1'),
             ['waitlist', 'Extracting big.bin', 'click', '2'], 'big.bin', True, 2),
            ('CRC mismatch, new file', damaged_archive(), ['msgbox', 'wait', CAPTION, 'click', '1'],
             'bad.txt', False, 1),
            # Once the bar moves, big.bin has begun: the cancel lands in its middle.
            ('cancel in the middle, new file', long_archive(),
             ['waitlist', 'Extracting big.bin', 'barmove', 'click', '2'], 'big.bin', False, 2),
        ]
        for name, archive, steps, entry_file, there_before, code in cases:
            with self.subTest(name):
                self.fresh(name)
                cwd = self.folder('cwd')
                if there_before:
                    (cwd / entry_file).write_bytes(self.OLD)
                out = self.run_sfx(archive, ['wait', CAPTION, 'click', '1'] + steps + ['exit'])
                self.assertEqual(exit_code(out), code, out)
                if there_before:
                    self.assertEqual((cwd / entry_file).read_bytes(), self.OLD)
                else:
                    self.assertFalse((cwd / entry_file).exists())
                self.assertEqual([p.name for p in cwd.iterdir() if p.name.startswith('~vsfx')], [])

    def test_read_only_file_is_replaced_whole(self):
        cwd = self.folder('cwd')
        (cwd / 'a.txt').write_bytes(self.OLD)
        os.chmod(cwd / 'a.txt', 0o444)
        out = self.run_sfx(zip_bytes({'a.txt': b'new'}, comment=b'Silent=1\r\nOverwrite=1'), ['exit'])
        self.assertEqual(exit_code(out), 0, out)
        self.assertEqual((cwd / 'a.txt').read_bytes(), b'new')
        self.assertEqual(sorted(p.name for p in cwd.iterdir()), ['a.txt'])

    def test_volume_label_entry_is_passed_over(self):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, 'w') as archive:
            label = zipfile.ZipInfo('DISK1', (2001, 2, 3, 4, 5, 6))
            label.create_system = 0
            label.external_attr = 0x08
            archive.writestr(label, b'')
            archive.writestr('a.txt', b'a')
            archive.comment = b'Silent=1'
        out = self.run_sfx(buffer.getvalue(), ['exit'])
        self.assertEqual(exit_code(out), 0, out)
        self.assertEqual(sorted(p.name for p in (self.work / 'cwd').iterdir()), ['a.txt'])


class NameRuleTest(WineCase):
    """Names are parsed once, '\\' and '/' alike: folders inside a backslash name are checked and
    made, never followed through a link (a Unix symlink stands for a junction here). Names
    Windows cannot hold are refused as unsafe, with the dialog and under /S, never renamed or
    taken for a device. A link at an entry's own path is replaced, never followed; a name the
    system refuses fails whole before any folder of it is made."""
    REFUSED = ['nul.txt', 'con .txt', 'COM1.log', 'sub/aux.c', 'Lpt9', 'a.', 'c. . ', 'h./i', 'q<.txt',
               'p|ipe.txt', 'what?.txt', 'star*.txt', 'col:on.txt', 'quo"te.txt',
               # Superscript digits name the same devices; format characters are not seen.
               'COM\u00b9', 'lpt\u00b2.txt', 'sub/Com\u00b3 .log', 'a\u200b/..\u200b/x.txt', 'soft\u00adhyphen']

    def test_backslash_names_never_go_through_a_link(self):
        cwd = self.folder('cwd')
        outside = self.folder('outside')
        os.symlink(outside, cwd / 'lnk')
        archive = zip_bytes({'lnk\\bs.txt': b'evil', 'a\\b\\c.txt': b'c', 'd\\': b'', '.\\e\\\\f.txt': b'f'})
        out = self.run_sfx(archive, ['wait', CAPTION, 'click', '1', 'msgbox', 'list', 'click', '1', 'exit'])
        shown = [line.replace('\\', '/') for line in lines(out, 'list')]
        self.assertIn('! Unsafe name lnk/bs.txt: not extracted', shown)
        self.assertEqual([line for line in shown if line.startswith('!')], ['! Unsafe name lnk/bs.txt: not extracted'])
        self.assertEqual(exit_code(out), 1)
        self.assertEqual(list(outside.iterdir()), [])
        self.assertEqual((cwd / 'a' / 'b' / 'c.txt').read_bytes(), b'c')
        self.assertEqual((cwd / 'e' / 'f.txt').read_bytes(), b'f')
        self.assertTrue((cwd / 'd').is_dir())

    def test_a_link_at_an_entrys_own_path_is_replaced_never_followed(self):
        cwd = self.folder('cwd')
        outside = self.folder('outside')
        (outside / 'victim.txt').write_bytes(b'victim')
        os.symlink(outside / 'victim.txt', cwd / 'f.txt')
        program = self.sfx(zip_bytes({'f.txt': b'new'}))
        out = self.run_sfx(program, ['exit'], command_line=wine().windows_path(program) + ' /S /Y')
        self.assertEqual(exit_code(out), 0, out)
        self.assertFalse((cwd / 'f.txt').is_symlink())
        self.assertEqual((cwd / 'f.txt').read_bytes(), b'new')
        self.assertEqual((outside / 'victim.txt').read_bytes(), b'victim')

    def test_a_component_too_long_fails_before_its_folders(self):
        name = 's/' + 'n' * 256
        program = self.sfx(zip_bytes({name: b'x', 'good.txt': b'good'}))
        out = self.run_sfx(program, ['wait', CAPTION, 'click', '1', 'msgbox', 'list', 'click', '1', 'exit'])
        shown = [line.replace('\\', '/') for line in lines(out, 'list') if line.startswith('!')]
        self.assertEqual(len(shown), 1, shown)
        self.assertRegex(shown[0], '^' + re.escape('! Cannot create ' + name) + '(: .+)?$')  # the system's reason
        self.assertEqual(exit_code(out), 1)
        self.assertEqual(sorted(p.name for p in (self.work / 'cwd').iterdir()), ['good.txt'])

    def test_names_windows_cannot_hold_are_refused(self):
        archive = zip_bytes(dict({name: b'x' for name in self.REFUSED}, **{'good.txt': b'good'}))
        cases = [  # name, command line switches, steps after the start
            ('with the dialog', '', ['wait', CAPTION, 'click', '1', 'msgbox', 'list', 'click', '1']),
            ('silent', ' /S', []),
        ]
        for name, switches, steps in cases:
            with self.subTest(name):
                self.fresh(name)
                cwd = self.folder('cwd')
                program = self.sfx(archive)
                out = self.run_sfx(program, steps + ['exit'], command_line=wine().windows_path(program) + switches)
                self.assertEqual(exit_code(out), 1, out)
                if steps:
                    shown = [line.replace('\\', '/') for line in lines(out, 'list') if line.startswith('!')]
                    # A character that is not seen shows as U+FFFD.
                    self.assertEqual(shown, ['! Unsafe name %s: not extracted' % re.sub('[\u00ad\u200b]', '\ufffd', n)
                                             for n in self.REFUSED])
                    self.assertEqual(lines(out, 'msgbox'), ['Error|Errors encountered while performing the operation'])
                else:
                    self.assertEqual(lines(out, 'seen'), [])
                self.assertEqual(sorted(p.name for p in cwd.iterdir()), ['good.txt'])


def with_comment(archive, comment):
    """The archive with its (empty) comment replaced."""
    assert archive[-2:] == b'\0\0'
    return archive[:-2] + len(comment).to_bytes(2, 'little') + comment


class ScriptTest(WineCase):
    def test_title_and_text_lines_with_each_line_end(self):
        for name, end in (('CRLF', b'\r\n'), ('LF', b'\n'), ('CR', b'\r')):
            with self.subTest(name):
                script = end.join([b'', b'tiTLE=Caption ' + name.encode(), b'', b'TEXT=100% sure %s %d',
                                   b'Text =not a key', b'text=second'])
                out = self.run_sfx(zip_bytes({'a.txt': b'a'}, comment=script),
                                   ['wait', 'Caption ' + name, 'list', 'click', '2', 'exit'], cwd=name)
                self.assertEqual(lines(out, 'list'), ['100% sure %s %d', 'second'])
                self.assertEqual(exit_code(out), 2)

    def test_path_values(self):
        program_files = 'C:\\Program Files'
        cases = [  # value, destination shown, where the files land (None: not extracted)
            ('.\\sub', 'sub', self.work / 'cwd' / 'sub'),
            ('\\Data', '\\Data', None),
            ('D:\\Data', 'D:\\Data', wine().drive_d / 'Data'),
            ('Tools', program_files + '\\Tools', wine().prefix / 'drive_c/Program Files/Tools'),
        ]
        for value, shown, landing in cases:
            with self.subTest(value):
                if landing:
                    shutil.rmtree(landing, ignore_errors=True)  # shared by every run in the prefix
                steps = ['wait', CAPTION, 'text', '101'] + (['click', '1'] if landing else ['click', '2'])
                out = self.run_sfx(zip_bytes({'a.txt': b'a'}, comment=b'Path=' + value.encode()),
                                   steps + ['exit'])
                self.assertEqual(lines(out, 'text 101'), [shown])
                self.assertEqual(exit_code(out), 0 if landing else 2)
                if landing:
                    self.assertEqual((landing / 'a.txt').read_bytes(), b'a')

    def test_silent_start_shows_nothing(self):
        out = self.run_sfx(zip_bytes({'a.txt': b'a'}, comment=b'Silent=1'), ['exit'])
        self.assertEqual(lines(out, 'seen'), [])
        self.assertEqual(exit_code(out), 0)
        self.assertEqual((self.work / 'cwd' / 'a.txt').read_bytes(), b'a')

    def test_silent_start_with_errors_shows_the_dialog(self):
        out = self.run_sfx(damaged_archive(b'Silent=1'), ['msgbox', 'wait', CAPTION, 'text', '1', 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'msgbox'), ['Error|Errors encountered while performing the operation'])
        self.assertEqual(lines(out, 'text 1'), ['Close'])
        self.assertEqual(exit_code(out), 1)

    def test_setup_program_is_started_without_waiting(self):
        release = self.work / 'release'
        marker, command = self.marker_command('setup', wine().windows_path(release), 5)
        archive = zip_bytes({'setup.exe': wine().fixture.read_bytes()},
                            comment=b'Silent=1\r\nSetup=' + command.encode())
        out = self.run_sfx(archive, ['exit'])
        self.assertEqual(exit_code(out), 0)  # ended while the setup program still waits
        self.assertNotIn('done', wait_for_marker(marker))
        release.write_bytes(b'')
        self.assertIn('done', wait_for_marker(marker, 'done'))
        self.assertTrue((self.work / 'cwd' / 'setup.exe').exists())

    def test_temp_mode_waits_and_removes_its_folder(self):
        marker, command = self.marker_command('temp', code=7)
        archive = zip_bytes({'setup.exe': wine().fixture.read_bytes(), 'data.txt': b'd'},
                            comment=('TEMPMODE\nSetup=%s' % command).encode())
        out = self.run_sfx(archive, ['exit'])
        self.assertEqual(exit_code(out), 7)
        self.assertEqual(lines(out, 'seen'), [])
        record = read_marker(marker)
        # A name nobody can take before the run: eight random hexadecimal digits.
        self.assertRegex(record['cwd'], r'\\Temp\\VokSFX[0-9a-f]{8}$')
        self.assertFalse(wine().linux_path(record['cwd']).exists())

    def test_setup_line_with_equals_in_its_value_runs_as_given(self):
        marker, command = self.marker_command('equals')
        archive = zip_bytes({'setup.exe': wine().fixture.read_bytes()},
                            comment=('Silent=yes\nSetup=%s /x=2 INSTALLDIR=C:\\App' % command).encode())
        out = self.run_sfx(archive, ['exit'])
        self.assertEqual(exit_code(out), 0)
        wait_for_marker(marker, 'done')


class SafetyTest(WineCase):
    def test_program_beside_the_stub_is_never_started(self):
        marker, command = self.marker_command('planted')
        comment = ('Silent=1\nSetup=%s' % command).encode()
        for name, files, code in (('not in archive', {'a.txt': b'a'}, 1),
                                  ('in archive', {'setup.exe': wine().fixture.read_bytes()}, 0)):
            with self.subTest(name):
                program = self.sfx(zip_bytes(files, comment=comment))
                shutil.copy(wine().fixture, program.parent / 'setup.exe')
                cwd = 'cwd-' + name.replace(' ', '_')
                out = self.run_sfx(program, (['msgbox'] if code == 1 else []) + ['exit'], cwd=cwd)
                self.assertEqual(exit_code(out), code)
                if code == 1:
                    self.assertFalse(marker.exists())
                else:
                    expected = wine().windows_path(self.work / cwd / 'setup.exe')
                    wait_for_marker(marker, 'done')
                    self.assertEqual(read_marker(marker)['module'].lower(), expected.lower())

    def test_setup_program_kept_at_the_replace_prompt_is_never_started(self):
        """An old setup.exe in the destination that the user chose to keep is not the archive's:
        the command is not started, the message says why, the status is 1."""
        prompt = ['waitnew', 'Confirm file replace']
        cases = [  # name, steps, exit code, the message box ('%s': the command)
            ('kept', prompt + ['click', '109', 'msgbox'], 1, ['Error|Cannot start %s: not extracted by this run']),
            ('replaced', prompt + ['click', '108'], 0, []),
        ]
        for name, steps, code, shown in cases:
            with self.subTest(name):
                self.fresh(name)
                marker, command = self.marker_command('kept-old')
                archive = zip_bytes({'setup.exe': wine().fixture.read_bytes(), 'a.txt': b'a'},
                                    comment=('Silent=1\nSetup=%s' % command).encode())
                shown = [line % command for line in shown]
                shutil.copy(wine().fixture, self.folder('cwd') / 'setup.exe')
                out = self.run_sfx(archive, steps + ['exit'])
                self.assertEqual(exit_code(out), code, out)
                self.assertEqual(lines(out, 'msgbox'), shown)
                if code:
                    self.assertFalse(marker.exists())
                else:
                    wait_for_marker(marker, 'done')

    def test_temp_mode_keeps_a_folder_it_did_not_choose(self):
        marker, command = self.marker_command('kept', code=3)
        archive = zip_bytes({'setup.exe': wine().fixture.read_bytes(), 'data.txt': b'd'},
                            comment=('TempMode\nPath=.\\mine\nSetup=%s' % command).encode())
        out = self.run_sfx(archive, ['exit'])
        self.assertEqual(exit_code(out), 3)
        self.assertEqual((self.work / 'cwd' / 'mine' / 'data.txt').read_bytes(), b'd')


class PasswordTest(WineCase):
    def encrypted(self, password, names=('one.txt', 'two.txt', 'three.txt'), wrong=(b'wrong',)):
        source = self.folder('source')
        for name in names:
            (source / name).write_bytes(name.encode() * 50)
        archive = self.work / 'enc.zip'

        def make():
            archive.unlink(missing_ok=True)
            subprocess.run(['zip', '-q', '-P', password, str(archive)] + list(names), cwd=source, check=True)
        make_encrypted_zip(make, archive, wrong)
        return archive.read_bytes()

    def test_right_password(self):
        out = self.run_sfx(self.encrypted('secret'), [
            'wait', CAPTION, 'click', '1', 'wait', 'Enter password', 'text', '102',
            'type', '101', 'secret', 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'text 102'), ['one.txt'])
        self.assertEqual(exit_code(out), 0)
        for name in ('one.txt', 'two.txt', 'three.txt'):
            self.assertEqual((self.work / 'cwd' / name).read_bytes(), name.encode() * 50)

    def test_password_that_zip_on_linux_encrypted_as_utf8(self):
        # The typed text reaches the program as ANSI (code page 1252 here); the key is its UTF-8 form.
        password = 'Gr\u00fc\u00df \u00e9t\u00e9'
        out = self.run_sfx(self.encrypted(password, ['one.txt'], wrong=(password.encode('cp1252'),)), [
            'wait', CAPTION, 'click', '1', 'wait', 'Enter password', 'type', '101', password, 'click', '1', 'exit'])
        self.assertEqual(exit_code(out), 0, out)
        self.assertEqual((self.work / 'cwd' / 'one.txt').read_bytes(), b'one.txt' * 50)

    def test_typed_password_stops_at_80_characters(self):
        out = self.run_sfx(self.encrypted('p' * 80, ['one.txt']), [
            'wait', CAPTION, 'click', '1', 'wait', 'Enter password', 'type', '101', 'p' * 100,
            'click', '1', 'exit'])
        self.assertEqual(exit_code(out), 0)
        self.assertTrue((self.work / 'cwd' / 'one.txt').exists())

    def aes_encrypted(self, password, strength='AES256', method='Deflate', names=('one.txt', 'two.txt')):
        """An archive of AES entries made by 7z."""
        if not shutil.which('7z'):
            self.skipTest('7z is not installed')
        source = self.folder('aes-source-%s-%s' % (strength, method))
        for name in names:
            (source / name).write_bytes(name.encode() * 5000)
        archive = source / 'aes.zip'
        archive.unlink(missing_ok=True)
        subprocess.run(['7z', 'a', '-tzip', '-p' + password, '-mem=' + strength, '-mm=' + method, '-bd', '-bso0',
                        str(archive)] + list(names), cwd=source, check=True)
        return archive.read_bytes()

    def test_aes_entries_with_the_password_dialog(self):
        for strength, method in (('AES256', 'Deflate'), ('AES128', 'Copy')):
            with self.subTest(strength=strength, method=method):
                cwd = 'cwd-%s-%s' % (strength, method)
                out = self.run_sfx(self.aes_encrypted('secret', strength, method), [
                    'wait', CAPTION, 'click', '1', 'wait', 'Enter password', 'text', '102',
                    'type', '101', 'secret', 'click', '1', 'exit'], cwd=cwd)
                self.assertEqual(lines(out, 'text 102'), ['one.txt'])
                self.assertEqual(exit_code(out), 0, out)
                for name in ('one.txt', 'two.txt'):
                    self.assertEqual((self.work / cwd / name).read_bytes(), name.encode() * 5000)

    def test_aes_password_not_ascii_is_taken_as_utf8(self):
        # The dialog gives ANSI text (code page 1252 here); 7-Zip derives AES keys from UTF-8.
        if not have_openssl():
            self.skipTest('openssl is not installed')
        password = 'Gr\u00fc\u00df \u00e9t\u00e9'
        archive = aes_zip({'one.txt': b'one.txt' * 50}, password.encode('utf-8'))
        out = self.run_sfx(archive, [
            'wait', CAPTION, 'click', '1', 'wait', 'Enter password', 'type', '101', password, 'click', '1', 'exit'])
        self.assertEqual(exit_code(out), 0, out)
        self.assertEqual((self.work / 'cwd' / 'one.txt').read_bytes(), b'one.txt' * 50)

    def test_aes_wrong_password_then_cancel(self):
        out = self.run_sfx(self.aes_encrypted('secret'), [
            'wait', CAPTION, 'click', '1',
            'waitnew', 'Enter password', 'text', '102', 'type', '101', 'wrong', 'click', '1',
            'waitnew', 'Enter password', 'text', '102', 'click', '2',
            'msgbox', 'wait', CAPTION, 'list', 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'text 102'), ['one.txt', 'two.txt'])
        self.assertEqual(exit_code(out), 1)
        self.assertEqual(list((self.work / 'cwd').iterdir()), [])

    def test_every_method_in_one_archive(self):
        # Stored, deflated and LZMA entries from Python's zipfile, and an AES-256 entry with LZMA
        # inside that 7-Zip adds to the same archive: one password, through the dialog.
        if not shutil.which('7z'):
            self.skipTest('7z is not installed')
        source = self.folder('every-method-source')
        files = {'a-stored.txt': b'stored ' * 3000, 'b-deflated.txt': b'deflated ' * 3000,
                 'c-lzma.txt': b'lzma ' * 3000}
        archive = source / 'every.zip'
        with zipfile.ZipFile(archive, 'w') as z:
            for (name, data), method in zip(sorted(files.items()),
                                            (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_LZMA)):
                z.writestr(name, data, method)
        files['d-aes.txt'] = b'aes ' * 3000
        (source / 'd-aes.txt').write_bytes(files['d-aes.txt'])
        subprocess.run(['7z', 'a', '-tzip', '-psecret', '-mem=AES256', '-mm=LZMA', '-bd', '-bso0', str(archive),
                        'd-aes.txt'], cwd=source, check=True)
        out = self.run_sfx(archive.read_bytes(), [
            'wait', CAPTION, 'click', '1', 'wait', 'Enter password', 'text', '102',
            'type', '101', 'secret', 'click', '1', 'exit'], cwd='cwd-every')
        self.assertEqual(lines(out, 'text 102'), ['d-aes.txt'])
        self.assertEqual(exit_code(out), 0, out)
        for name, data in files.items():
            self.assertEqual((self.work / 'cwd-every' / name).read_bytes(), data, name)

    def test_wrong_password_then_cancel(self):
        out = self.run_sfx(self.encrypted('secret'), [
            'wait', CAPTION, 'click', '1',
            'waitnew', 'Enter password', 'text', '102', 'type', '101', 'wrong', 'click', '1',
            'waitnew', 'Enter password', 'text', '102', 'click', '2',
            'msgbox', 'wait', CAPTION, 'list', 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'text 102'), ['one.txt', 'two.txt'])
        self.assertEqual([l for l in lines(out, 'list') if l.startswith('!')], [
            '! Wrong password for one.txt', '! Wrong password for one.txt',
            '! Wrong password for two.txt', '! Wrong password for two.txt',
            '! Wrong password for three.txt'])
        self.assertEqual(exit_code(out), 1)
        self.assertEqual(list((self.work / 'cwd').iterdir()), [])


class StartFailureTest(WineCase):
    """A run that cannot do what the archive was made for says so and ends with status 1: a
    temp folder that cannot be made (nothing is extracted anywhere else) and a setup program
    that cannot be started, also after a silent start."""

    def run_with_temp(self, program, steps, temp):
        """Runs the driver with TMP and TEMP set for the program: Wine sets both from the
        prefix's registry, so they are set by the shell that starts the driver."""
        cwd = self.folder('cwd')
        line = 'set TMP=%s&& set TEMP=%s&& %s %s %s' % (
            temp, temp, wine().windows_path(wine().driver), wine().windows_path(program), ' '.join(steps))
        try:
            done = subprocess.run([RUNNER['WINE'], 'cmd.exe', '/c', line], cwd=cwd, env=wine().env,
                                  capture_output=True, timeout=RUN_LIMIT)
        except subprocess.TimeoutExpired:
            subprocess.run([RUNNER['WINESERVER'], '-k'], env=wine().env, timeout=30)
            raise AssertionError('timed out: %s' % line)
        output = done.stdout.decode(errors='replace').splitlines()
        self.assertFalse(lines(output, 'fail'), output)
        return output

    def test_temp_folder_that_cannot_be_made(self):
        marker, command = self.marker_command('temp')
        archive = zip_bytes({'setup.exe': wine().fixture.read_bytes(), 'data.txt': b'd'},
                            comment=('TempMode\nSetup=%s' % command).encode())
        missing = self.work / 'missing'
        temp = wine().windows_path(missing)
        out = self.run_with_temp(self.sfx(archive), ['msgbox', 'exit'], temp)
        shown = lines(out, 'msgbox')
        self.assertEqual(len(shown), 1, shown)
        self.assertRegex(shown[0], '^' + re.escape('Error|"%s\\\\VokSFX' % temp) + r'[0-9a-f]{8}' +
                         re.escape('"\\nfolder is not accessible') + '$')
        self.assertEqual(exit_code(out), 1)
        self.assertEqual(list((self.work / 'cwd').iterdir()), [])
        self.assertFalse(missing.exists())
        self.assertFalse(marker.exists())

    def test_setup_program_that_cannot_be_started(self):
        cases = [  # name, script, steps up to the message box
            ('silent', b'Silent=1\nSetup=missing.exe /q', []),
            ('from the dialog', b'Setup=missing.exe /q', ['wait', CAPTION, 'click', '1']),
        ]
        for name, comment, steps in cases:
            with self.subTest(name):
                self.fresh(name)
                out = self.run_sfx(zip_bytes({'a.txt': b'a'}, comment=comment), steps + ['msgbox', 'exit'])
                self.assertEqual(lines(out, 'msgbox'), ['Error|Cannot start missing.exe /q'])
                self.assertEqual(exit_code(out), 1)
                self.assertEqual((self.work / 'cwd' / 'a.txt').read_bytes(), b'a')


    def test_path_with_a_space_is_never_completed_to_another_program(self):
        """An unquoted "<dir>\\Prog Files\\x\\setup.exe" names <dir>\\Prog; a planted Prog.exe
        there is not started. Quoted, the program meant runs."""
        marker = self.work / 'ran.marker'
        planted = self.work / 'Prog.exe'
        meant = self.work / 'Prog Files' / 'x' / 'setup.exe'
        meant.parent.mkdir(parents=True)
        shutil.copy(wine().fixture, planted)
        shutil.copy(wine().fixture, meant)
        arguments = '%s - 0' % wine().windows_path(marker)
        path = wine().windows_path(meant)
        for name, setup, code, module in (('unquoted', '%s %s' % (path, arguments), 1, None),
                                          ('quoted', '"%s" %s' % (path, arguments), 0, path)):
            with self.subTest(name):
                marker.unlink(missing_ok=True)
                out = self.run_sfx(zip_bytes({'a.txt': b'a'}, comment=('Silent=1\nSetup=' + setup).encode()),
                                   (['msgbox'] if code else []) + ['exit'], cwd='cwd-' + name)
                self.assertEqual(exit_code(out), code, out)
                if module:
                    wait_for_marker(marker, 'done')
                    self.assertEqual(read_marker(marker)['module'].lower(), module.lower())
                else:
                    self.assertEqual(lines(out, 'msgbox'), ['Error|Cannot start ' + setup])
                    time.sleep(1)
                    self.assertFalse(marker.exists())


USAGE = CAPTION + '|Command line: [/S] [/Y] [/D=folder]\\n/S  show nothing, extract to the default folder'


class DirectoryTruthTest(WineCase):
    """The central directory and the end record the extraction takes are the truth for the
    Windows program too (the Linux stub's cases: directory_test.py)."""

    def test_end_record_hidden_in_an_entry_runs_no_script(self):
        # No comment of its own; an entry's data holds an end record whose script starts at once.
        marker, command = self.marker_command('hidden')
        hidden = end_record(('Silent=1\r\nSetup=%s\r\n' % command).encode())
        archive = raw_zip([entry(b'setup.exe', wine().fixture.read_bytes()),
                           entry(b'a.bin', b'before' + hidden + b'after')])
        out = self.run_sfx(archive, ['wait', CAPTION, 'click', '2', 'exit'])
        self.assertEqual(lines(out, 'seen'), [CAPTION])
        self.assertEqual(exit_code(out), 2)
        self.assertFalse(marker.exists())

    def test_setup_named_only_by_a_local_header_is_never_written_or_run(self):
        marker, command = self.marker_command('local')
        archive = raw_zip([entry(b'readme.txt', wine().fixture.read_bytes(), local={'name': b'setup.exe'})],
                          comment=('Setup=%s' % command).encode())
        program = self.sfx(archive)
        out = self.run_sfx(program, ['exit'], command_line=wine().windows_path(program) + ' /S')
        self.assertEqual(exit_code(out), 1)
        self.assertFalse(marker.exists())
        self.assertEqual(list((self.work / 'cwd').iterdir()), [])


class CommandLineTest(WineCase):
    """The switches for unattended use: /S shows no window at all (not even for errors, a
    password or an existing file) and replaces existing files, /D= takes the rest of the line as
    the folder (the whole switch may be quoted), /Y replaces without asking, and they win over the archive's script; /? and anything else show the usage
    and extract nothing. The program's own path, quoted or not, is never taken for a switch."""
    OLD, NEW = b'old', b'new'

    def start(self, switches, comment=b'', quoted=False, steps=('exit',), archive=None):
        """Runs the program with the switches, in cwd holding an old keep.txt; returns its lines."""
        cwd = self.folder('cwd')
        (cwd / 'keep.txt').write_bytes(self.OLD)
        archive = archive or zip_bytes({'keep.txt': self.NEW, 'sub/new.txt': self.NEW}, comment=comment)
        program = self.sfx(archive)
        if quoted:  # a path with spaces, in quotes, followed at once by the switches
            spaced = program.parent / 'my stub'
            spaced.mkdir()
            program = program.rename(spaced / 'my sfx.exe')
        path = wine().windows_path(program)
        line = ('"%s"%s' if quoted else '%s %s') % (path, switches)
        return self.run_sfx(program, list(steps), command_line=line)

    def test_unattended_extraction(self):
        cases = [  # name, switches ({dest}: a folder with spaces), script, quoted program path,
                   # the folder the files land in, then what keep.txt of cwd holds
            ('silent', '/S', b'', False, 'cwd', self.NEW),
            ('silent lower case, quoted program', ' /s', b'', True, 'cwd', self.NEW),
            ('silent to the script path', '/S', b'Path=.\\sub dir\nSilent=0', False, 'cwd/sub dir', self.OLD),
            ('silent replacing', '/S /Y', b'', False, 'cwd', self.NEW),
            ('script overwrite', '/S', b'Overwrite=1', False, 'cwd', self.NEW),
            ('folder with spaces', '/Y /S /D={dest}  ', b'Path=.\\elsewhere', False, 'dest', self.OLD),
            ('folder in quotes', '/S /D="{dest}"', b'', True, 'dest', self.OLD),
            ('whole switch in quotes', '/S "/D={dest}"', b'', False, 'dest', self.OLD),
            ('whole switch in quotes, quoted program', ' /s "/d={dest}" ', b'', True, 'dest', self.OLD),
            ('temp mode overruled', '/S /D={dest}', b'TempMode', False, 'dest', self.OLD),
            ('relative folder', '/S /D=rel dir', b'', False, 'cwd/rel dir', self.OLD),
        ]
        for name, switches, comment, quoted, landing, kept in cases:
            with self.subTest(name):
                self.fresh(name)
                folders = {'cwd': self.work / 'cwd', 'cwd/sub dir': self.work / 'cwd' / 'sub dir',
                           'cwd/rel dir': self.work / 'cwd' / 'rel dir',
                           'dest': self.work / 'chosen  folder' / 'with spaces'}
                temp_folders = set(wine().prefix.glob('drive_c/users/*/Temp/VokSFX*'))
                out = self.start(switches.format(dest=wine().windows_path(folders['dest'])), comment, quoted)
                # TempMode's own folder, unused, is not left behind
                self.assertEqual(set(wine().prefix.glob('drive_c/users/*/Temp/VokSFX*')), temp_folders)
                self.assertEqual(lines(out, 'seen'), [])
                self.assertEqual(exit_code(out), 0)
                self.assertEqual((folders[landing] / 'sub' / 'new.txt').read_bytes(), self.NEW)
                self.assertEqual((self.work / 'cwd' / 'keep.txt').read_bytes(), kept)
                if landing != 'cwd':
                    self.assertEqual((folders[landing] / 'keep.txt').read_bytes(), self.NEW)
                self.assertFalse((self.work / 'cwd' / 'elsewhere').exists())

    def test_unattended_upgrade_replaces_the_old_version(self):
        dest = self.folder('installed')
        versions = [{'app.txt': b'version 1', 'lib/old.txt': b'only in 1'},
                    {'app.txt': b'version 2', 'lib/new.txt': b'only in 2'}]
        for files in versions:
            program = self.sfx(zip_bytes(files))
            out = self.run_sfx(program, ['exit'], command_line='%s /S /D=%s' % (
                wine().windows_path(program), wine().windows_path(dest)))
            self.assertEqual(lines(out, 'seen'), [])
            self.assertEqual(exit_code(out), 0)
        self.assertEqual((dest / 'app.txt').read_bytes(), b'version 2')
        self.assertEqual((dest / 'lib' / 'new.txt').read_bytes(), b'only in 2')
        self.assertEqual((dest / 'lib' / 'old.txt').read_bytes(), b'only in 1')  # nothing removed

    def test_silent_switch_waits_for_the_setup_program_and_returns_its_code(self):
        """Under /S the outcome is the status alone: the setup program is waited for and a code
        other than 0 (3010: restart needed) is the program's. Outside TempMode its folder stays."""
        for code in (0, 3010, 1641, 7):
            with self.subTest(code):
                self.fresh(str(code))
                marker, command = self.marker_command('setup', code=code)
                archive = zip_bytes({'setup.exe': wine().fixture.read_bytes(), 'data.txt': b'd'},
                                    comment=('Setup=%s' % command).encode())
                out = self.start('/S', archive=archive)
                self.assertEqual(lines(out, 'seen'), [])
                self.assertEqual(exit_code(out), code)
                self.assertIn('done', read_marker(marker))  # it had ended when the program did
                self.assertEqual((self.work / 'cwd' / 'data.txt').read_bytes(), b'd')

    def test_replace_switch_with_the_dialog(self):
        out = self.start('/Y', steps=('wait', CAPTION, 'click', '1', 'exit'))
        self.assertEqual(lines(out, 'seen'), [CAPTION])  # no replace prompt
        self.assertEqual(exit_code(out), 0)
        self.assertEqual((self.work / 'cwd' / 'keep.txt').read_bytes(), self.NEW)

    def test_silent_failures_show_nothing(self):
        blocker = self.work / 'file'
        blocker.write_bytes(b'x')
        encrypted = PasswordTest.encrypted(self, 'secret', names=('one.txt',))
        aes = PasswordTest.aes_encrypted(self, 'secret', names=('one.txt',))
        cases = [  # name, switches, archive, exit status
            ('errors in the archive', '/S', damaged_archive(), 1),
            ('encrypted', '/S', encrypted, 1),
            ('AES encrypted', '/S', aes, 1),
            ('folder that cannot be made', '/S /D=%s' % wine().windows_path(blocker / 'sub'), None, 1),
            ('folder too long to enter', '/S /D=' + 'x' * 300, None, 1),
            ('setup that cannot start', '/S', zip_bytes({'a.txt': b'a'}, comment=b'Setup=missing.exe'), 1),
            ('unknown switch', '/S /X', None, 2),
        ]
        for name, switches, archive, status in cases:
            with self.subTest(name):
                self.fresh(name)
                out = self.start(switches, archive=archive)  # the blocker stays in the first folder
                self.assertEqual(lines(out, 'seen'), [])
                self.assertEqual(exit_code(out), status)
                self.assertFalse((self.work / 'cwd' / 'one.txt').exists())
                self.assertEqual((self.work / 'cwd' / 'keep.txt').read_bytes(), self.OLD)
                if status == 2:  # not started at all
                    self.assertEqual([p.name for p in (self.work / 'cwd').iterdir()], ['keep.txt'])

    def test_usage(self):
        cases = ['/?', '/S /?', '/X', '-S', '/SY', '/D=', '/D=   ', 'S']
        for switches in cases:
            with self.subTest(switches):
                self.fresh(switches.replace('/', '-').replace('?', 'q'))
                out = self.start(switches, steps=('msgbox', 'exit'))
                box, = lines(out, 'msgbox')
                self.assertTrue(box.startswith(USAGE), box)
                self.assertEqual(exit_code(out), 2)
                self.assertEqual(sorted(p.name for p in (self.work / 'cwd').iterdir()), ['keep.txt'])


def names_archive(files, oem=False):
    """An archive of files whose last entry, bad.txt, fails its CRC check (and is not kept), so that
    the dialog stays open with its list. Names go in UTF-8 with flag bit 11, as zipfile writes them, or (oem) in
    code page 437 with the flag clear, as MS-DOS tools wrote them."""
    stand_ins = {name: ('n%d' % n).ljust(len(name.encode('cp437')), '_') if oem else name
                 for n, name in enumerate(files)}
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as archive:
        for name, data in files.items():
            info = zipfile.ZipInfo(stand_ins[name], (2001, 2, 3, 4, 5, 6))
            info.create_system = 0 if oem else 3  # MS-DOS names are OEM text
            archive.writestr(info, data, zipfile.ZIP_DEFLATED)
        archive.writestr(zipfile.ZipInfo('bad.txt', (2001, 2, 3, 4, 5, 6)), b'GOODDATA', zipfile.ZIP_STORED)
    data = buffer.getvalue()
    for name, stand_in in stand_ins.items():
        if oem:  # in the local header and in the central directory
            assert data.count(stand_in.encode()) == 2, name
            data = data.replace(stand_in.encode(), name.encode('cp437'))
    at = data.index(b'GOODDATA')
    return data[:at] + b'BADDATA!' + data[at + 8:]


def files_under(folder):
    """Every file below folder by its path relative to it, with its content."""
    return {str(path.relative_to(folder)): path.read_bytes() for path in folder.rglob('*') if path.is_file()}


class UnicodeNameTest(WineCase):
    """Names in any script reach the disk and the screen as they are: code page 437 names of
    MS-DOS origin and UTF-8 names (flag bit 11), the program's own folder, a typed destination,
    the replace and rename prompts, message boxes and a TempMode temp folder. The files are
    checked from the Linux side, where Wine writes names in UTF-8."""
    maxDiff = None

    def extract_names(self, files, oem):
        out = self.run_sfx(names_archive(files, oem), ['wait', CAPTION, 'click', '1', 'msgbox', 'list',
                                                       'click', '1', 'exit'])
        shown = [line.replace('\\', '/') for line in lines(out, 'list')]
        self.assertEqual(shown, ['Extracting %s' % name for name in files] +
                         ['Extracting bad.txt', '! CRC failed in bad.txt'])
        self.assertEqual(exit_code(out), 1)
        self.assertEqual(files_under(self.work / 'cwd'), files)

    def test_code_page_437_names(self):
        self.extract_names({'box\u2500drawing.txt': b'box', 'Gr\u00fc\u00dfe \u2591\u2592\u2593.txt': b'shade',
                            '\u00c7a va/\u00bd \u00e9t\u00e9.txt': b'half'}, oem=True)

    def test_utf8_names(self):
        self.extract_names({
            'Gr\u00fc\u00dfe.txt': b'latin-1',
            '\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt': b'greek',
            '\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430/\u0444\u0430\u0439\u043b.txt': b'cyrillic',
            '\u4e2d\u6587\u6587\u4ef6\u540d.txt': b'cjk',
            'smile \U0001f600.txt': b'emoji, a surrogate pair in UTF-16',
            # Linux takes at most 255 bytes a component: two of 180 bytes, 125 characters in all.
            '\u6587' * 60 + '/' + '\u6587' * 60 + '.txt': b'364 bytes in UTF-8: whole, not cut at 259 bytes',
        }, oem=False)

    def test_program_destination_and_script_texts(self):
        program = self.folder('\u043f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u0430 \u7a0b\u5e8f') / 'sfx.exe'
        comment = 'Title=Caf\u00e9 \u2500 setup\r\nText=\u00bd \u2591 done'.encode('cp437')
        program.write_bytes(EXE.read_bytes() + zip_bytes({'a.txt': b'a'}, comment=comment))
        destination = self.work / '\u76ee\u7684\u5730 Ziel \u2603' / '\U0001f600'
        out = self.run_sfx(program, ['wait', 'Caf\u00e9 \u2500 setup', 'list', 'set', '101',
                                     wine().windows_path(destination), 'text', '101', 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'list'), ['\u00bd \u2591 done'])
        self.assertEqual(lines(out, 'text 101'), [wine().windows_path(destination)])
        self.assertEqual(exit_code(out), 0)
        self.assertEqual(files_under(destination), {'a.txt': b'a'})

    def test_a_line_cut_to_the_list_ends_on_a_whole_character(self):
        # 600 two-byte characters: the list's 1023 bytes end in the middle of the 512th.
        comment = ('Text=' + '\u00e9' * 600).encode('cp437')
        out = self.run_sfx(zip_bytes({'a.txt': b'a'}, comment=comment), ['wait', CAPTION, 'list', 'click', '2', 'exit'])
        self.assertEqual(lines(out, 'list'), ['\u00e9' * 511])

    def test_destination_that_cannot_be_entered(self):
        self.enter_destination_below_a_file('\u0444\u0430\u0439\u043b \u2603')

    def test_replace_and_rename(self):
        old_name, new_name = 'Gr\u00fc\u00dfe \u2500.txt', '\u03a9mega \U0001f600.txt'
        (self.folder('cwd') / old_name).write_bytes(b'old')
        archive = names_archive({old_name: b'new'}, oem=True)
        out = self.run_sfx(archive, ['wait', CAPTION, 'click', '1', 'wait', 'Confirm file replace', 'text', '101',
                                     'click', '110', 'wait', 'Rename', 'text', '102', 'set', '102', new_name,
                                     'click', '1', 'msgbox', 'wait', CAPTION, 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'text 101'), [old_name])
        self.assertEqual(lines(out, 'text 102'), [old_name])
        self.assertEqual(files_under(self.work / 'cwd'), {old_name: b'old', new_name: b'new'})

    def test_temp_mode_in_a_temp_folder_with_such_a_name(self):
        temp = self.folder('\u0422\u0435\u043c\u043f \u4e34\u65f6 \U0001f600')
        marker, command = self.marker_command('temp', code=7)
        archive = zip_bytes({'setup.exe': wine().fixture.read_bytes(), 'data.txt': b'd'},
                            comment=('TempMode\nSetup=%s' % command).encode())
        out = StartFailureTest.run_with_temp(self, self.sfx(archive), ['exit'], wine().windows_path(temp))
        self.assertEqual(exit_code(out), 7)
        self.assertIn('VokSFX', read_marker(marker)['cwd'])
        self.assertEqual(list(temp.iterdir()), [])  # its VokSFX folder removed


class MakerTest(WineCase):
    """Self-extractors made by vsfx-make with the Windows stub, from a folder and from an
    archive of another tool, extract byte for byte. (More than 65,535 entries: the maker's
    records are checked in maker_e2e; the Windows program follows an end record that leaves its
    count to the ZIP64 end record in OtherToolsTest, on a few entries.)"""

    def maker(self):
        maker = Path(os.environ.get('VSFX_BUILD', SOURCE_DIR / 'build/host')) / 'vsfx-make'
        if not maker.exists():
            self.skipTest('vsfx-make is not built')
        return maker

    def source(self):
        source = self.folder('source')
        files = {'readme.txt': b'made by vsfx-make\n', 'docs/text.txt': b'words, words\n' * 3000,
                 'docs/noise.bin': os.urandom(50000), 'caf\u00e9.txt': b'code page 437 name'}
        write_tree(source, files)
        return source, files

    def check(self, made_program, files):
        out = self.run_sfx(made_program, ['exit'])
        self.assertEqual(exit_code(out), 0, out)
        for name, data in files.items():
            self.assertEqual((self.work / 'cwd' / 'out' / name).read_bytes(), data, name)

    def test_from_a_folder(self):
        source, files = self.source()
        program = self.work / 'folder.exe'
        subprocess.run([str(self.maker()), '-o', str(program), '--stub', str(EXE), '--silent',
                        '--path', '.\\out', str(source)], check=True, capture_output=True)
        self.check(program, files)

    def test_from_a_7z_archive(self):
        if not shutil.which('7z'):
            self.skipTest('7z is not installed')
        # 7-Zip marks the non-ASCII name as UTF-8 (flag bit 11): the maker keeps the flag.
        source, files = self.source()
        archive = self.work / 'seven.zip'
        subprocess.run(['7z', 'a', '-tzip', '-mx=9', '-bd', '-bso0', str(archive), '.'], cwd=source, check=True)
        program = self.work / 'seven.exe'
        subprocess.run([str(self.maker()), '-o', str(program), '--stub', str(EXE), '--silent',
                        '--path', '.\\out', str(archive)], check=True, capture_output=True)
        self.check(program, files)


class SignedInstallerTest(WineCase):
    """Authenticode appends a certificate table after the archive: a self-extractor signed after
    it was made still extracts exactly, and the signature still verifies."""

    def test_signed_self_extractor(self):
        for tool in ('osslsigncode', 'openssl'):
            if not shutil.which(tool):
                self.skipTest(tool + ' is not installed')
        maker = Path(os.environ.get('VSFX_BUILD', SOURCE_DIR / 'build/host')) / 'vsfx-make'
        if not maker.exists():
            self.skipTest('vsfx-make is not built')
        source = self.folder('source')
        files = {'readme.txt': b'signed\r\n', 'data/noise.bin': os.urandom(70000)}
        write_tree(source, files)
        made = self.work / 'made.exe'
        key, cert = self.work / 'key.pem', self.work / 'cert.pem'
        subprocess.run([str(maker), '-o', str(made), '--stub', str(EXE), '--silent', '--path', '.\\out',
                        str(source)], check=True, capture_output=True)
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', str(key),
                        '-out', str(cert), '-days', '2', '-subj', '/CN=vsfx test'], check=True, capture_output=True)
        # A certificate of over 100 KB (5,000 host names) carried beside the signer's makes a
        # table larger than any search window at the end of the file.
        bulky_key, bulky = self.work / 'bulky-key.pem', self.work / 'bulky.pem'
        names = ','.join('DNS:host%05d.example.com' % i for i in range(5000))
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
                        '-nodes', '-keyout', str(bulky_key), '-out', str(bulky), '-days', '2',
                        '-subj', '/CN=vsfx bulk', '-addext', 'subjectAltName=' + names],
                       check=True, capture_output=True)
        for case, extra, least in (('one certificate', [], 1000), ('a table over 100 KB', ['-ac', str(bulky)], 100000)):
            with self.subTest(case):
                self.fresh(case)
                signed = self.work / 'signed.exe'
                subprocess.run(['osslsigncode', 'sign', '-certs', str(cert), '-key', str(key), '-n', 'vsfx test']
                               + extra + ['-in', str(made), '-out', str(signed)], check=True, capture_output=True)
                self.assertGreater(signed.stat().st_size, made.stat().st_size + least)
                verified = subprocess.run(['osslsigncode', 'verify', '-CAfile', str(cert), str(signed)],
                                          capture_output=True, text=True)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn('Signature verification: ok', verified.stdout)
                # The script (silent, to .\out) is read too: otherwise the dialog would wait.
                out = self.run_sfx(signed, ['exit'])
                self.assertEqual(exit_code(out), 0, out)
                for name, data in files.items():
                    self.assertEqual((self.work / 'cwd' / 'out' / name).read_bytes(), data, name)


class Utf8ScriptTest(WineCase):
    """A comment that begins with the UTF-8 byte-order mark is read as UTF-8: Title, Text, Path
    and Setup hold characters that no code page has, and a value is limited by its characters,
    not its bytes (the folder below takes 311 bytes in UTF-8)."""

    def test_values_in_any_script(self):
        title = '\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430 \u4e2d\u6587 \U0001f600'
        text = '\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u2603 \u0416'
        folder = '\u76ee\u7684\u5730' * 17 + '\\' + '\u76ee\u7684\u5730' * 17 + '\U0001f600'
        # The stand-in setup program reads its arguments as ANSI: the marker's name stays ASCII,
        # and an argument it does not read carries the other characters.
        marker, command = self.marker_command('setup')
        script = '\ufeffTitle=%s\r\nText=%s\r\nPath=.\\%s\r\nSetup=%s \u0444\u0430\u0439\u043b\u2603\r\n' % (
            title, text, folder, command)
        archive = zip_bytes({'setup.exe': wine().fixture.read_bytes(), 'a.txt': b'a'}, comment=script.encode('utf-8'))
        out = self.run_sfx(archive, ['wait', title, 'list', 'text', '101', 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'list'), [text])
        self.assertEqual(lines(out, 'text 101'), [folder])
        self.assertEqual(exit_code(out), 0)
        self.assertEqual((self.work / 'cwd' / folder.replace('\\', '/') / 'a.txt').read_bytes(), b'a')
        self.assertIn('done', wait_for_marker(marker, 'done'))  # started from the destination


def us_date_time(when):
    hour = when.tm_hour % 12 or 12
    return '%d/%d/%d %d:%02d %s' % (when.tm_mon, when.tm_mday, when.tm_year, hour, when.tm_min,
                                    'AM' if when.tm_hour < 12 else 'PM')


def read_marker(path):
    record = {}
    for line in path.read_text().splitlines():
        key, _, value = line.partition(' ')
        record[key] = value
    return record


def wait_for_marker(path, text='cwd', limit=30):
    """The marker's text once it holds text (the setup program runs on its own)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if path.exists() and text in path.read_text():
            return path.read_text()
        time.sleep(0.05)
    raise AssertionError('%s never held %r' % (path, text))


def missing():
    gone = [tool for tool in TOOLS if not shutil.which(tool)]
    if not EXE.is_file():
        gone.append(str(EXE))
    return gone


# Test classes kept in modules of their own; they import this module by name, which must
# then be this very module also when it runs as the script (not a second copy of it).
sys.modules.setdefault('wine_test', sys.modules[__name__])
from wine_archives_test import *  # noqa
from wine_progress_test import *  # noqa
from wine_maker_test import *  # noqa
from wine_manifest_test import *  # noqa


def main():
    builds, note = machine('builds')
    if BITS not in builds.split():
        why = note or 'VSFX_WINE_BITS=%s' % os.environ.get('VSFX_WINE_BITS', '')
        elsewhere = ' here; win32_guest runs it under Wine in an i386 guest' if BITS == '32' and note else ''
        print('skipped: the %s-bit program is not run natively%s (%s)' % (BITS, elsewhere, why))
        return SKIPPED
    if note:
        print(note)
    absent = missing()
    if absent:
        print('skipped: missing %s' % ', '.join(absent))
        return SKIPPED
    result = unittest.main(verbosity=2, exit=False).result
    # One line for the run's summary (scripts/test.sh shows it): how many Wine tests ran.
    print('wine suite: %d tests ran against %s (%s-bit), %d failed, %d skipped'
          % (result.testsRun, EXE, BITS, len(result.failures) + len(result.errors), len(result.skipped)))
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
