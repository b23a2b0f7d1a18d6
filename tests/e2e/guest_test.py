#!/usr/bin/env python3
"""The 32-bit program itself, build/win32/vsfx.exe, under 32-bit Wine in an i386 guest: for
machines whose kernel runs no 32-bit code, where win32_wine cannot start it.

The guest (scripts/i386-guest/) is a minimal Debian i386 system with Wine and Xvfb, booted with
qemu-system-i386; its image is built once per machine into a cache (image.sh). Here the host
makes every fixture and self-extractor, writes the table of cases, boots the guest twice at once
(on a processor with PCLMULQDQ and on one without, where the program takes its portable CRC-32),
each boot running its part of the table, and checks what each case printed, its exit status,
and the hash of every file it left. The cases are chosen to run every
path of the program that the 64-bit build could hide: every method, the dialogs, the prompts,
every script key, the switches, ZIP64, LZMA, names beyond ASCII, a signed file, hostile names.

Exits 77 (skipped, saying why) where the machine runs 32-bit code (win32_wine runs the program
natively there; VSFX_GUEST=1 runs this suite anyway), where the program is not built, or where
no guest can be made (a kernel without user-namespace binfmt_misc).

Usage: guest_test.py [vsfx.exe]     (VSFX_BUILD: the host build folder with vsfx-make)
"""
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

from encrypted_zip import make_encrypted_zip
from stub_run import Unseekable, write_tree, zip_bytes

SKIPPED = 77
HERE = Path(__file__).resolve().parent
SOURCE_DIR = HERE.parents[1]
GUEST = SOURCE_DIR / 'scripts' / 'i386-guest'
EXE = Path(sys.argv[1] if len(sys.argv) > 1 else SOURCE_DIR / 'build/win32/vsfx.exe')
MAKER = Path(os.environ.get('VSFX_BUILD', SOURCE_DIR / 'build/host')) / 'vsfx-make'
CAPTION = 'Vostik self-extracting archive'
USAGE = CAPTION + '|Command line: [/S] [/Y] [/D=folder]\\n/S  show nothing, extract to the default folder'
OLD, NEW = b'old ' * 300, b'new ' * 1000
FOLDER = object()   # in an expected tree: an empty folder


class Link(str):
    """In an expected tree: a symbolic link to this target."""


def sh_word(text):
    """text as one word for sh, in double quotes: $IN and $OUT still expand."""
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"').replace('`', '\\`') + '"'


def driven(command_line, *steps):
    """The guest's command that runs the driver on a program of the input folder, with the
    driver's steps, and waits for the program's end."""
    return 'wine ' + ' '.join(sh_word(word) for word in ('$IN\\driver.exe', '$IN\\' + command_line) + steps + ('exit',))


def skip(reason):
    print('skipped: ' + reason)
    sys.exit(SKIPPED)


def oem_named(files):
    """An archive whose names are stored in code page 437 with the UTF-8 flag clear, as MS-DOS
    tools wrote them (zipfile writes any name beyond ASCII in UTF-8): written under ASCII
    stand-ins of the same length, then the names patched in."""
    stand_ins = {name: ('n%d' % n).ljust(len(name.encode('cp437')), '_') for n, name in enumerate(files)}
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as archive:
        for name, body in files.items():
            info = zipfile.ZipInfo(stand_ins[name], (2001, 2, 3, 4, 5, 6))
            info.create_system = 0   # MS-DOS: the name is in its code page
            archive.writestr(info, body)
    data = buffer.getvalue()
    for name, stand_in in stand_ins.items():
        data = data.replace(stand_in.encode(), name.encode('cp437'))
    return data


def python_streamed(files):
    """An archive written by zipfile to a pipe, with ZIP64 records forced."""
    pipe = Unseekable()
    with zipfile.ZipFile(pipe, 'w', zipfile.ZIP_DEFLATED) as archive:
        for name, data in files.items():
            with archive.open(name, 'w', force_zip64=True) as entry:
                entry.write(data)
    return bytes(pipe.data)


def methods_zip(files, methods):
    """Python's zipfile, the entries (in name order) taking the methods in turn."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as archive:
        for i, name in enumerate(sorted(files)):
            archive.writestr(zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6)), files[name], methods[i % len(methods)])
    return buffer.getvalue()


def run(*command, **options):
    done = subprocess.run([str(c) for c in command], capture_output=True, **options)
    if done.returncode:
        raise RuntimeError('%s ended with status %d: %s' % (' '.join(str(c) for c in command), done.returncode,
                                                          done.stderr.decode(errors='replace')[-2000:]))
    return done


class Suite:
    """The fixtures, the cases and their checks of one run."""

    def __init__(self, work):
        self.work = work
        self.inputs = work / 'data' / 'in'
        self.pre = work / 'data' / 'pre'
        self.inputs.mkdir(parents=True)
        self.pre.mkdir()
        self.trees = {}
        self.cases = []   # (name, command, checks)

    # Fixtures ------------------------------------------------------------------------------

    def tree(self, name, files, folders=()):
        """A source folder of files ({path: bytes}) and empty folders; remembered as what an
        extraction of it must give."""
        folder = self.work / 'fixtures' / name
        write_tree(folder, files)
        for path in folders:
            (folder / path).mkdir(parents=True, exist_ok=True)
        self.trees[name] = (dict(files), set(folders))
        return folder

    def program(self, name, archive):
        """The stub with an archive appended as it is (cat stub archive)."""
        path = self.inputs / (name + '.exe')
        path.write_bytes(EXE.read_bytes() + archive)
        return path

    def made(self, name, source, *options):
        """A self-extractor made by vsfx-make from a folder or an archive."""
        path = self.inputs / (name + '.exe')
        run(MAKER, '-o', path, '--stub', EXE, *options, source)
        return path

    def build(self):
        big_files = {
            'readme.txt': b''.join(b'%d: a line of plain text for the self-extractor\n' % i for i in range(40000)),
            # over 8 MB: the maker deflates it in 1 MB pieces joined into one stream
            'big-text.log': b''.join(b'%d %d alpha beta gamma\n' % (i, i * 7919 % 104729) for i in range(330000)),
            'random.bin': os.urandom(2000000),   # stored: it does not compress
            'sub/bash.elf': Path('/bin/bash').read_bytes(),
            'sub/empty.dat': b'',
            'one-byte.txt': b'x',
            'sub/Grüße αβγ.txt': 'a name that is not ASCII\n'.encode(),
            '日本語/ファイル 😀.txt': 'beyond the BMP\n'.encode(),
        }
        big = self.tree('big', big_files, folders=('empty-dir',))
        self.made('big_silent', big, '--silent')
        self.made('big', big)

        nested = self.tree('nested', {
            'tree/docs/a.txt': b''.join(b'%d\n' % i for i in range(5000)),
            'tree/docs/deep/b.txt': b''.join(b'deep %d\n' % i for i in range(100000)),
            'tree/docs/deep/deeper/deepest/c.bin': os.urandom(100000),
            'tree/bin/tool.dat': b''.join(b'%d tool data ' % i for i in range(4000)),
            'tree/top.txt': b'top\n'}, folders=('tree/empty-dir',))
        run('zip', '-r', '-q', self.work / 'nested.zip', 'tree', cwd=nested)
        self.made('nested', self.work / 'nested.zip')

        secret_files = {'readme.txt': big_files['readme.txt'][:300000], 'inner/random.bin': os.urandom(1000000),
                        'inner/bash.elf': big_files['sub/bash.elf']}
        secret = self.tree('secret', secret_files)
        archive = self.work / 'secret.zip'
        make_encrypted_zip(lambda: (archive.unlink(missing_ok=True),
                                    run('zip', '-r', '-q', '-P', 'secret', archive, '.', cwd=secret)),
                           archive, [b'wrong'])
        self.made('secret', archive, '--password', 'secret')  # for the maker's check
        # AES-256 entries from 7-Zip, deflated, with the same password.
        aes = self.tree('aes', {'readme.txt': secret_files['readme.txt'], 'inner/random.bin': os.urandom(300000)})
        run('7z', 'a', '-tzip', '-psecret', '-mem=AES256', '-bd', '-bso0', self.work / 'aes.zip', '.', cwd=aes)
        self.program('aes', (self.work / 'aes.zip').read_bytes())

        self.program('replace', zip_bytes({'a.txt': NEW, 'b.txt': NEW, 'c.txt': b'c'}))
        self.program('script', zip_bytes({'a.txt': NEW, 'b.txt': b'b'}, comment=(
            'Title=Guest caption\r\nText=Line one\r\nText=Line two\r\nPath=.\\sub dir\r\nOverwrite=1').encode()))
        fixture = self.work / 'setup_fixture.exe'
        run('i686-w64-mingw32-gcc', '-Os', '-s', '-Wall', '-o', fixture, HERE / 'driver' / 'setup_fixture.c')
        run('i686-w64-mingw32-gcc', '-Os', '-s', '-Wall', '-o', self.inputs / 'driver.exe', HERE / 'driver' / 'driver.c')
        setup = fixture.read_bytes()
        self.program('setup', zip_bytes({'setup.exe': setup, 'data.txt': b'd'}, comment=(
            b'Silent=1\r\nSetup=setup.exe Z:\\data\\results\\setup.marker - 5')))
        self.program('tempmode', zip_bytes({'setup.exe': setup, 'data.txt': b'd'}, comment=(
            b'TempMode=1\r\nSetup=setup.exe Z:\\data\\results\\tempmode.marker - 7')))
        self.program('silent_setup', zip_bytes({'setup.exe': setup, 'data.txt': b'd'}, comment=(
            b'Setup=setup.exe Z:\\data\\results\\silent_setup.marker - 3010')))

        plain = self.tree('plain', {'a.txt': b'a' * 70000, 'sub/b.bin': os.urandom(50000), 'sub/c.txt': b'c\n'})
        run('zip', '-q', '-r', '-fz', self.work / 'fz.zip', '.', cwd=plain)
        self.program('zip64', (self.work / 'fz.zip').read_bytes())
        # Written to a pipe, where nothing can be patched afterwards: data descriptors after
        # each entry (Info-ZIP zip), and with ZIP64 sizes in them (Python's zipfile).
        self.program('streamed', run('zip', '-q', '-r', '-', '.', cwd=plain).stdout)
        self.program('zip64_stream', python_streamed(self.trees['plain'][0]))

        names = {'Ελληνικά.txt': b'greek', 'emoji 😀/file.txt': b'emoji', 'tab\u00e9.txt': b'latin'}
        self.trees['utf8_names'] = (names, set())
        self.program('utf8_names', zip_bytes(names, comment=b'Silent=1'))
        oem = {'Grüße.txt': b'dos', 'Ñandú/café.txt': b'dos 2'}
        self.trees['oem_names'] = (oem, set())
        self.program('oem_names', oem_named(oem)[:-2] + b'\x08\x00Silent=1')

        self.signed(plain)

        hostile = {'../escape-up.txt': b'x', '..\\escape-back.txt': b'x', 'sub/../../escape-mid.txt': b'x',
                   '/abs.txt': b'x', 'C:/drive.txt': b'x', 'C:\\drive2.txt': b'x', 'ok.txt': b'ok'}
        self.program('hostile', zip_bytes(hostile, comment=b'Silent=1'))
        damaged = bytearray(zip_bytes({'good.txt': b'good', 'bad.txt': b'bad data' * 100},
                                      method=zipfile.ZIP_STORED))
        at = damaged.rindex(b'bad data')
        damaged[at] ^= 1   # the stored bytes no longer match the CRC
        self.program('damaged', bytes(damaged))
        # Names Windows cannot hold: refused, never renamed or opened as a device.
        self.program('windows_names', zip_bytes({name: b'x' for name in (
            'nul.txt', 'con .txt', 'COM1.log', 'sub/aux.c', 'a.', 'h./i', 'q?.txt')} | {'good.txt': b'good'}))
        # A link in the destination stands for a junction: a name with backslashes may not go
        # through it.
        self.program('backslash_link', zip_bytes({'lnk\\bs.txt': b'x', 'ok.txt': b'ok'}))
        # An unquoted path with a space: C:\out\...\Prog.exe must not start.
        self.program('planted', zip_bytes({'a.txt': b'a'}, comment=(
            b'Setup=C:\\out\\planted_program\\Prog Files\\x\\setup.exe Z:\\data\\results\\planted.marker - 0')))
        # LZMA entries (zipfile's, with the end marker): alone, and in turn with stored and
        # deflated ones in one archive; the text packs, the bash binary hardly does.
        lzma_files = {'text.txt': big_files['readme.txt'], 'sub/bash.elf': big_files['sub/bash.elf'],
                      'sub/random.bin': os.urandom(300000), 'empty.dat': b'', 'one-byte.txt': b'x'}
        self.tree('lzma', lzma_files)
        self.program('lzma', methods_zip(lzma_files, (zipfile.ZIP_LZMA,)))
        self.program('mixed_methods', methods_zip(lzma_files, (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED,
                                                               zipfile.ZIP_LZMA)))
        # Every method in one archive: zipfile's stored, deflated and LZMA entries, and an
        # AES-256 entry with LZMA inside that 7-Zip adds to it.
        every_files = {'text.txt': big_files['readme.txt'], 'sub/random.bin': os.urandom(300000),
                       'one-byte.txt': b'x'}
        every_zip = self.work / 'every_method.zip'
        every_zip.write_bytes(methods_zip(every_files, (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_LZMA)))
        every_aes = {'aes/lzma.txt': big_files['readme.txt'][:200000]}
        run('7z', 'a', '-tzip', '-psecret', '-mem=AES256', '-mm=LZMA', '-bd', '-bso0', every_zip, '.',
            cwd=self.tree('every_aes_part', every_aes))
        self.tree('every_method', {**every_files, **every_aes})
        self.program('every_method', every_zip.read_bytes())
        self.fixture = fixture
        shutil.copy(EXE, self.inputs / 'vsfx.exe')

    def signed(self, source):
        if not shutil.which('osslsigncode'):
            raise RuntimeError('osslsigncode is not installed')
        made = self.work / 'unsigned.exe'
        key, cert = self.work / 'key.pem', self.work / 'cert.pem'
        run(MAKER, '-o', made, '--stub', EXE, '--silent', '--path', '.\\out', source)
        run('openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
            '-days', '2', '-subj', '/CN=vsfx guest test')
        run('osslsigncode', 'sign', '-certs', cert, '-key', key, '-n', 'vsfx test', '-in', made,
            '-out', self.inputs / 'signed.exe')
        verified = subprocess.run(['osslsigncode', 'verify', '-CAfile', str(cert), str(self.inputs / 'signed.exe')],
                                  capture_output=True, text=True)
        if 'Signature verification: ok' not in verified.stdout:
            raise RuntimeError('the signed fixture does not verify: ' + verified.stdout)

    # Cases ---------------------------------------------------------------------------------

    def case(self, name, command, status, tree=None, seen=(), printed=None, old=None, check=None):
        """A case: the command (sh, in the case's folder), the status it must end with, what the
        folder must then hold (a fixture's name, a {path: bytes} dict, or a (dict, folders) pair),
        the captions the driver must have seen, the lines it must have printed by label, the
        files placed there first ({path: bytes}), and a further check(result) giving a fault."""
        if old:
            write_tree(self.pre / name, old)
        self.cases.append((name, command, dict(status=status, tree=tree, seen=list(seen),
                                               printed=printed or {}, check=check)))

    def table(self):
        start = ('wait', CAPTION)
        prompt = ('waitnew', 'Confirm file replace')
        old = {'a.txt': OLD, 'b.txt': OLD}
        replaced = {'a.txt': NEW, 'b.txt': NEW, 'c.txt': b'c'}
        self.case('big_silent', driven('big_silent.exe'), 0, 'big')
        self.case('switches', driven('nested.exe /S /D=$OUT\\my dest'), 0, ('nested', 'my dest'))
        self.case('big_dialog_progress', driven('big.exe', *start, 'set', '101', '$OUT\\dest', 'click', '1', 'barmove'),
                  0, ('big', 'dest'), seen=[CAPTION], check=moved_bar)
        self.case('nested_dialog', driven('nested.exe', *start, 'list', 'click', '1'), 0, 'nested', seen=[CAPTION])
        self.case('password_dialog', driven('secret.exe', *start, 'click', '1', 'wait', 'Enter password',
                                            'type', '101', 'secret', 'click', '1'),
                  0, 'secret', seen=[CAPTION, 'Enter password'])
        self.case('password_dialog_portable_crc', driven('secret.exe', *start, 'click', '1', 'wait', 'Enter password',
                                                         'type', '101', 'secret', 'click', '1'),
                  0, 'secret', seen=[CAPTION, 'Enter password'])
        # Under /S an encrypted entry is passed over as if its prompt were cancelled (its
        # folder is made before that).
        self.case('password_silent', driven('secret.exe /S'), 1, {'inner/': FOLDER})
        self.case('aes_dialog', driven('aes.exe', *start, 'click', '1', 'wait', 'Enter password',
                                       'type', '101', 'secret', 'click', '1'),
                  0, 'aes', seen=[CAPTION, 'Enter password'])
        self.case('aes_silent', driven('aes.exe /S'), 1, {'inner/': FOLDER})
        self.case('every_method', driven('every_method.exe', *start, 'click', '1', 'wait', 'Enter password',
                                         'type', '101', 'secret', 'click', '1'),
                  0, 'every_method', seen=[CAPTION, 'Enter password'])
        self.case('replace_yes_then_no', driven('replace.exe', *start, 'click', '1', *prompt, 'click', '108',
                                                *prompt, 'click', '109'),
                  0, {'a.txt': NEW, 'b.txt': OLD, 'c.txt': b'c'}, seen=[CAPTION, 'Confirm file replace'], old=old)
        self.case('replace_yes_to_all', driven('replace.exe', *start, 'click', '1', *prompt, 'click', '111'),
                  0, replaced, seen=[CAPTION, 'Confirm file replace'], old=old)
        # No one is there to answer under /S: an unattended upgrade replaces.
        self.case('switch_s_replaces', driven('replace.exe /S'), 0, replaced, old=old)
        self.case('switch_y_replaces', driven('replace.exe /Y', *start, 'click', '1'), 0, replaced,
                  seen=[CAPTION], old=old)
        self.case('usage', driven('replace.exe /?', 'msgbox'), 2, {}, seen=[CAPTION],
                  check=lambda r: None if any(b.startswith(USAGE) for b in r.lines('msgbox'))
                  else 'no usage box: %s' % r.lines('msgbox'))
        self.case('script_keys', driven('script.exe', 'wait', 'Guest caption', 'list', 'text', '101', 'click', '1'),
                  0, {'sub dir/a.txt': NEW, 'sub dir/b.txt': b'b'}, seen=['Guest caption'],
                  printed={'list': ['Line one', 'Line two'], 'text 101': ['sub dir']}, old={'sub dir/a.txt': OLD})
        self.case('script_silent_setup', driven('setup.exe'), 0, {'setup.exe': None, 'data.txt': b'd'},
                  check=lambda r: marker_fault(r, 'setup', r'\\out\\script_silent_setup\\setup\.exe$',
                                               r'\\out\\script_silent_setup$'))
        self.case('tempmode_setup_status', driven('tempmode.exe'), 7, {},
                  check=lambda r: marker_fault(r, 'tempmode', r'\\Temp\\VokSFX[0-9a-f]{8}\\setup\.exe$',
                                               r'\\Temp\\VokSFX[0-9a-f]{8}$'))
        # Under /S the setup program is waited for, and its code other than 0 is the status.
        self.case('switch_s_setup_status', driven('silent_setup.exe /S'), 3010, {'setup.exe': None, 'data.txt': b'd'},
                  check=lambda r: marker_fault(r, 'silent_setup', r'\\out\\switch_s_setup_status\\setup\.exe$',
                                               r'\\out\\switch_s_setup_status$'))
        self.case('zip64_records', driven('zip64.exe /S'), 0, 'plain')
        self.case('streamed', driven('streamed.exe /S'), 0, 'plain')
        self.case('zip64_streamed', driven('zip64_stream.exe /S'), 0, 'plain')
        self.case('lzma_silent', driven('lzma.exe /S'), 0, 'lzma')
        self.case('lzma_dialog', driven('lzma.exe', *start, 'click', '1'), 0, 'lzma', seen=[CAPTION])
        self.case('mixed_methods', driven('mixed_methods.exe /S'), 0, 'lzma')
        self.case('utf8_names', driven('utf8_names.exe'), 0, 'utf8_names')
        self.case('oem_names', driven('oem_names.exe'), 0, 'oem_names')
        self.case('signed', driven('signed.exe'), 0, ('plain', 'out'))
        self.case('hostile_names', driven('hostile.exe /S'), 1, {'ok.txt': b'ok'})
        self.case('damaged_entry', driven('damaged.exe /S'), 1, {'good.txt': b'good'})
        self.case('windows_names', driven('windows_names.exe /S'), 1, {'good.txt': b'good'})
        outside = '/root/.wine/drive_c/outside'
        self.case('backslash_link', 'mkdir -p %s && ln -s %s lnk && %s' % (outside, outside, driven('backslash_link.exe /S')),
                  1, {'ok.txt': b'ok', 'lnk': Link(outside)})
        fixture = self.fixture.read_bytes()
        self.case('planted_program', driven('planted.exe /S'), 1,
                  {'a.txt': b'a', 'Prog.exe': fixture, 'Prog Files/x/setup.exe': fixture},
                  old={'Prog.exe': fixture, 'Prog Files/x/setup.exe': fixture},
                  check=lambda r: 'the planted program ran' if r.marker('planted') is not None else None)

    # Checks --------------------------------------------------------------------------------

    def expected_tree(self, tree):
        """What a case's folder must hold, as ('F', path, bytes or None for any) and ('D', path,
        None) items, or None when it is not checked. tree: a fixture's name, a {path: bytes}
        dict (a path ending in / with FOLDER: an empty folder), or (either, folder below)."""
        if tree is None:
            return None
        below = ''
        if isinstance(tree, tuple):
            tree, below = tree
            below += '/'
        if isinstance(tree, str):
            files, folders = self.trees[tree]
            tree = dict(files, **{path + '/': FOLDER for path in folders})
        entries = set()
        for path, data in tree.items():
            path = below + path
            if isinstance(data, Link):
                entries.add(('L', data + ' ' + path, None))
            elif data is not FOLDER:
                entries.add(('F', path, data))
            parts = path.rstrip('/').split('/')
            for n in range(1, len(parts) + (data is FOLDER)):
                entries.add(('D', '/'.join(parts[:n]), None))
        return entries


class Result:
    def __init__(self, folder, name):
        self.name = name
        read = lambda suffix: (folder / (name + suffix)).read_text(encoding='utf-8', errors='replace') \
            if (folder / (name + suffix)).exists() else None
        self.out = (read('.out') or '').replace('\r', '').splitlines()
        self.err = read('.err') or ''
        status = read('.status')
        self.status = int(status) if status and status.strip().isdigit() else None
        self.tree_lines = (read('.tree') or '').splitlines() if read('.tree') is not None else None
        self.folder = folder

    def lines(self, label):
        return [line[len(label) + 1:] for line in self.out if line.startswith(label + ' ')]

    def marker(self, name):
        path = self.folder / (name + '.marker')
        return path.read_text(errors='replace') if path.exists() else None


def moved_bar(result):
    bars = [b.split() for b in result.lines('bar')]
    if not bars or bars[0][0] == 'none' or int(bars[0][2]) <= int(bars[0][1]):
        return 'the progress bar did not move: %s' % result.lines('bar')
    return None


def marker_fault(result, name, module, cwd):
    text = result.marker(name)
    if text is None:
        return 'the setup program did not run (no marker)'
    record = dict(line.split(' ', 1) for line in text.splitlines() if ' ' in line)
    if not re.search(module, record.get('module', ''), re.I) or not re.search(cwd, record.get('cwd', ''), re.I):
        return 'the setup program ran as %r' % text
    return None


def compare(suite, checks, result):
    """The faults of one case's result, as lines."""
    faults = []
    if result.status is None:
        return ['did not run']
    if result.status != checks['status']:
        faults.append('status %s, wanted %s' % (result.status, checks['status']))
    if result.lines('fail'):
        faults.append('the driver failed at: %s' % result.lines('fail'))
    if result.lines('seen') != checks['seen']:
        faults.append('captions seen %s, wanted %s' % (result.lines('seen'), checks['seen']))
    for label, wanted in checks['printed'].items():
        if result.lines(label) != wanted:
            faults.append('%s: %s, wanted %s' % (label, result.lines(label), wanted))
    wanted = suite.expected_tree(checks['tree'])
    if wanted is not None:
        # A file wanted with any content (None) is compared by its path alone.
        loose = {path for kind, path, data in wanted if kind == 'F' and data is None}
        want = {(kind, path, hashlib.sha256(data).hexdigest() if data is not None else None)
                for kind, path, data in wanted}
        got = set()
        for line in result.tree_lines or []:
            kind, rest = line.split(' ', 1)
            if kind == 'F':
                digest, _, path = rest.split(' ', 2)
                got.add(('F', path, None if path in loose else digest))
            else:
                got.add((kind, rest, None))
        if got != want:
            faults.append('extracted files differ: missing %s, unexpected %s' % (
                sorted(p for _, p, _ in want - got), sorted(p for _, p, _ in got - want)))
    if checks['check']:
        fault = checks['check'](result)
        if fault:
            faults.append(fault)
    return faults


# The cases of the second boot, on a processor without PCLMULQDQ (core2duo has SSSE3): the
# portable CRC-32 with every method, a password, ZIP64 and the failures. The first boot runs
# the others, and with them every path on the folding CRC-32. Each boot takes about half.
PORTABLE_CRC_CASES = {'switches', 'nested_dialog', 'password_dialog_portable_crc', 'password_silent', 'mixed_methods',
                      'streamed', 'zip64_streamed', 'oem_names', 'hostile_names', 'damaged_entry', 'windows_names',
                      'backslash_link', 'planted_program'}


def guest_image():
    """The cached guest image's folder (built first when there is none)."""
    image = subprocess.run(['bash', str(GUEST / 'image.sh')], stdout=subprocess.PIPE, text=True)
    if image.returncode == SKIPPED:
        skip('no i386 guest can be made on this machine (see the lines above)')
    if image.returncode:
        raise RuntimeError('the i386 guest image could not be built')
    return image.stdout.strip()


def start_boot(suite, image, cpu, cases, results):
    """Boots the guest on a data folder of its own (the inputs shared as hard links) with these
    cases; returns the running boot."""
    data = suite.work / 'data'
    own = suite.work / ('data-' + results.name)
    shutil.copytree(data, own, copy_function=os.link)
    with open(own / 'cases.tsv', 'w') as table:
        for case, command, _ in cases:
            table.write('%s\t%s\n' % (case, command))
    shutil.copy(GUEST / 'guest-run.sh', own / 'run.sh')
    env = dict(os.environ, VSFX_GUEST_CPU=cpu, VSFX_GUEST_TIMEOUT='1800')
    return subprocess.Popen(['bash', str(GUEST / 'run-guest.sh'), image, str(own), str(results)],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def finish_boot(name, running, results):
    """Waits for a boot's end; returns the guest's STEP lines."""
    output = running.communicate()[0]
    console = (results / 'console.log').read_text(errors='replace') if (results / 'console.log').exists() else ''
    steps = [line.split(None, 1)[1] for line in console.splitlines()
             if re.match(r'^ *[0-9.]+ (STEP|CASE|vsfx-guest|run-guest)', line)]
    print('\n'.join('  %s: %s' % (name, step) for step in steps))
    if running.returncode:
        print(output)
        print('\n'.join(console.splitlines()[-40:]))
    return steps


def main():
    if not EXE.exists():
        skip('%s is not built' % EXE)
    if not MAKER.exists():
        skip('%s is not built' % MAKER)
    builds = subprocess.run(['bash', str(SOURCE_DIR / 'scripts/wine-machine.sh'), 'builds'],
                            capture_output=True, text=True).stdout.split()
    if '32' in builds and os.environ.get('VSFX_GUEST') != '1':
        skip('this machine runs 32-bit code: win32_wine runs the 32-bit program under Wine natively')
    if not shutil.which('i686-w64-mingw32-gcc'):
        skip('i686-w64-mingw32-gcc is not installed')
    if not shutil.which('7z'):
        skip('7z is not installed (it makes the AES cases)')
    work = Path(tempfile.mkdtemp(prefix='vsfx-guest-'))
    keep = os.environ.get('VSFX_GUEST_KEEP')
    try:
        suite = Suite(work)
        suite.build()
        passed = failed = 0
        version = 'Wine'
        image = guest_image()
        suite.cases = []
        suite.table()
        # Both boots run at once, each on its own emulated processor.
        boots = []
        for name, cpu, cpu_line, portable in (('cpu max', 'max,smap=off', 'cpu has pclmulqdq', False),
                                              ('cpu core2duo', 'core2duo', 'cpu has no pclmulqdq', True)):
            cases = [case for case in suite.cases if (case[0] in PORTABLE_CRC_CASES) == portable]
            results = work / ('results-' + name.split()[1])
            boots.append((name, cpu_line, cases, results, start_boot(suite, image, cpu, cases, results)))
        retried = []
        for name, cpu_line, cases, results, running in boots:
            steps = finish_boot(name, running, results)
            retried += [step.split()[1] for step in steps if step.startswith('CASE ') and ' retried: ' in step]
            version = next((s.split(', ')[1] for s in steps if s.startswith('STEP guest') and ', ' in s), version)
            if 'STEP ' + cpu_line not in steps:
                print('FAIL %s: the guest did not report "%s"' % (results.name, cpu_line))
                failed += 1
            stray = results / 'results' / 'stray.txt'
            stray_lines = ([line for line in stray.read_text().split('\n') if line] if stray.exists()
                           else ['(no stray.txt: the guest did not finish)'])
            if stray_lines:
                print('FAIL %s: files made outside the case folders: %s' % (results.name, stray_lines[:20]))
                failed += 1
            for case, _, checks in cases:
                result = Result(results / 'results', case)
                faults = compare(suite, checks, result)
                if faults:
                    failed += 1
                    print('FAIL %s: %s' % (case, '; '.join(faults)))
                    print('     printed: %s' % ' | '.join(result.out[-12:]))
                else:
                    passed += 1
                    print('ok   %s' % case)
        # A case whose program showed no window at all ran twice (guest-run.sh): said here, so
        # that it stays in the run's summary.
        print('wine suite: %d cases ran against %s (32-bit) in an i386 guest (qemu-system-i386, %s), %d failed%s'
              % (passed + failed, EXE, version, failed,
                 ', retried after no window came: %s' % ' '.join(retried) if retried else ''))
        print('%d passed, %d failed' % (passed, failed))
        return 1 if failed else 0
    finally:
        if keep:
            shutil.copytree(work, keep, dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
