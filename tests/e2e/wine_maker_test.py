"""Self-extractors made with vsfx-make under Wine: with --admin its manifest asks for
requireAdministrator, and the program still starts and extracts exactly (Wine has no UAC, as an
administrator's unattended run meets no prompt either); a script the maker wrote in UTF-8 shows
its title and runs its values as given; with --icon and --version, signed, it extracts exactly.
vsfx-make.exe, the maker for Windows, run under 64-bit Wine, writes what the Linux maker writes
for the same folder, names beyond ASCII included, deflated or with LZMA, and refuses what it
refuses.

Run by wine_test.py, which imports this module; alone: python3 wine_test.py 64 EXE -k Maker
"""
import os
import shutil
import subprocess
from pathlib import Path

from wine_test import BITS, EXE, RUN_LIMIT, RUNNER, SOURCE_DIR, WineCase, exit_code, lines, wine

import check_exe
from maker_brand_test import ico_bytes, icon_images
from stub_run import files_in, run_program

__all__ = ['MakerAdminTest', 'MakerScriptTest', 'MakerBrandTest', 'WindowsMakerTest']


def maker_or_skip(case):
    maker = Path(os.environ.get('VSFX_BUILD', SOURCE_DIR / 'build/host')) / 'vsfx-make'
    if not maker.exists():
        case.skipTest('vsfx-make is not built')
    return maker


def assert_extracted_exactly(case, extracted, files):
    case.assertEqual({str(p.relative_to(extracted)) for p in extracted.rglob('*') if p.is_file()}, set(files))
    for name, data in files.items():
        case.assertEqual((extracted / name).read_bytes(), data, name)


class MakerAdminTest(WineCase):
    def test_raised_self_extractor_still_extracts(self):
        maker = maker_or_skip(self)
        source = self.folder('source')
        files = {'readme.txt': b'installed elevated\r\n', 'bin/tool.dat': os.urandom(40000),
                 'docs/guide.txt': b'step by step\n' * 2000}
        for name, data in files.items():
            (source / name).parent.mkdir(parents=True, exist_ok=True)
            (source / name).write_bytes(data)
        program = self.work / 'setup.exe'
        made = subprocess.run([str(maker), '-o', str(program), '--stub', str(EXE), '--admin', '--silent',
                               '--path', '.\\out', str(source)], capture_output=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        manifest = check_exe.Image(program.read_bytes()).resources()[(check_exe.RT_MANIFEST, 1)]
        self.assertIn(b'level="requireAdministrator"', manifest)
        self.assertNotIn(b'asInvoker', manifest)

        out = self.run_sfx(program, ['exit'])
        self.assertEqual(exit_code(out), 0, out)
        assert_extracted_exactly(self, self.work / 'cwd' / 'out', files)


class MakerScriptTest(WineCase):
    def test_utf8_title_and_values_with_equals(self):
        maker = maker_or_skip(self)
        source = self.folder('source')
        (source / 'a.txt').write_bytes(b'a')
        program = self.work / 'setup.exe'
        title = '\u65e5\u672c\u8a9e \u0421\u043e\u0444\u0442'  # outside code page 437
        made = subprocess.run([str(maker), '-o', str(program), '--stub', str(EXE), '--title', title,
                               '--text', 'mode=fast', str(source)], capture_output=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        out = self.run_sfx(program, ['wait', title, 'list', 'click', '1', 'exit'])
        self.assertEqual(lines(out, 'seen'), [title])
        self.assertIn('mode=fast', lines(out, 'list'))
        self.assertEqual(exit_code(out), 0, out)
        self.assertEqual((self.work / 'cwd' / 'a.txt').read_bytes(), b'a')


class MakerBrandTest(WineCase):
    """The author's icon and version texts move the stub's relocations behind the larger
    resources: the loader must still place the program, signed as it is published."""

    def test_branded_signed_self_extractor_extracts(self):
        maker = maker_or_skip(self)
        for tool in ('osslsigncode', 'openssl'):
            if not shutil.which(tool):
                self.skipTest(tool + ' is not installed')
        source = self.folder('source')
        files = {'readme.txt': b'branded\r\n', 'bin/tool.dat': os.urandom(30000)}
        for name, data in files.items():
            (source / name).parent.mkdir(parents=True, exist_ok=True)
            (source / name).write_bytes(data)
        icon = self.work / 'app.ico'
        icon.write_bytes(ico_bytes(icon_images()))
        made, signed = self.work / 'made.exe', self.work / 'setup.exe'
        done = subprocess.run([str(maker), '-o', str(made), '--stub', str(EXE), '--icon', str(icon),
                               '--version', 'CompanyName=Example Tools', '--version', 'FileVersion=2.7.1.3',
                               '--silent', '--path', '.\\out', str(source)], capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        key, cert = self.work / 'key.pem', self.work / 'cert.pem'
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', str(key),
                        '-out', str(cert), '-days', '2', '-subj', '/CN=vsfx test'], check=True, capture_output=True)
        subprocess.run(['osslsigncode', 'sign', '-certs', str(cert), '-key', str(key), '-n', 'vsfx test',
                        '-in', str(made), '-out', str(signed)], check=True, capture_output=True)
        version = check_exe.Image(signed.read_bytes()).resources()[(check_exe.RT_VERSION, 1)]
        self.assertEqual(check_exe.version_strings(version)['CompanyName'], 'Example Tools')

        out = self.run_sfx(signed, ['exit'])
        self.assertEqual(exit_code(out), 0, out)
        assert_extracted_exactly(self, self.work / 'cwd' / 'out', files)


WINDOWS_MAKER = Path(os.environ.get('VSFX_WIN64_MAKER', SOURCE_DIR / 'build/win64/vsfx-make.exe'))
# Names of three scripts and of characters beyond the BMP (UTF-16 surrogate pairs on Windows),
# a read-only file (0444 on Linux, the read-only attribute on Windows), an empty folder.
FOREIGN_TREE = {
    'readme.txt': b'plain ASCII name\r\n',
    '\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac/\u03b1\u03c1\u03c7\u03b5\u03af\u03bf.txt': 'Greek'.encode() * 300,
    '\u4e2d\u6587/\u6587\u4ef6 \u8cc7\u6599.bin': bytes(range(256)) * 64,
    '\U0001f600 smile/\U0001f680\U0001f30d.txt': b'emoji\n',
    'read-only.txt': b'keep as it is\n',
}
READ_ONLY = 'read-only.txt'
EMPTY_FOLDER = '\u7a7a'


class WindowsMakerTest(WineCase):
    """vsfx-make.exe against the Linux maker: one folder, the same options, the same bytes.
    DOS times are local time, so both run with TZ=UTC (Wine takes its zone from TZ)."""

    def setUp(self):
        if BITS != '64':
            self.skipTest('vsfx-make.exe is an x86-64 program: the 64-bit Wine suite runs it')
        if not WINDOWS_MAKER.is_file():
            self.skipTest('%s is not built' % WINDOWS_MAKER)
        self.linux_maker = maker_or_skip(self)
        super().setUp()

    def foreign_tree(self):
        source = self.folder('source')
        for name, data in FOREIGN_TREE.items():
            (source / name).parent.mkdir(parents=True, exist_ok=True)
            (source / name).write_bytes(data)
        (source / EMPTY_FOLDER).mkdir()
        # Permissions as Windows can say them, and times the folders keep.
        for path in sorted(source.rglob('*'), reverse=True):
            path.chmod(0o755 if path.is_dir() else 0o444 if path.name == READ_ONLY else 0o644)
            os.utime(path, (1622548800, 1622548800))
        return source

    def make_on_windows(self, arguments):
        """vsfx-make.exe run under Wine with arguments (paths in Windows form): its exit
        status and its standard output and error."""
        out, err = self.work / 'maker.out', self.work / 'maker.err'
        env = dict(wine().env, TZ='UTC')
        with open(out, 'wb') as stdout, open(err, 'wb') as stderr:
            done = subprocess.run([RUNNER['WINE'], str(WINDOWS_MAKER)] + arguments, cwd=self.work, env=env,
                                  stdout=stdout, stderr=stderr, timeout=RUN_LIMIT)
        return done.returncode, out.read_text('utf-8', 'replace'), err.read_text('utf-8', 'replace')

    def make_on_linux(self, arguments):
        done = subprocess.run([str(self.linux_maker)] + arguments, cwd=self.work, env=dict(os.environ, TZ='UTC'),
                              capture_output=True, timeout=RUN_LIMIT)
        return done.returncode, done.stdout.decode('utf-8', 'replace'), done.stderr.decode('utf-8', 'replace')

    def both_make(self, name, options, source):
        """The result of each maker for the folder, which must be the same bytes."""
        windows, linux = self.work / ('windows-' + name), self.work / ('linux-' + name)
        status, _, err = self.make_on_windows(['-o', wine().windows_path(windows)] + options +
                                              [wine().windows_path(source)])
        self.assertEqual(status, 0, err)
        status, _, err = self.make_on_linux(['-o', str(linux)] + options + [str(source)])
        self.assertEqual(status, 0, err)
        self.assertEqual(windows.read_bytes(), linux.read_bytes(), 'the two makers wrote different bytes')
        return windows

    def test_foreign_names_extract_exactly_from_both_stubs(self):
        source = self.foreign_tree()
        title = '\u0395\u03b3\u03ba\u03b1\u03c4\u03ac\u03c3\u03c4\u03b1\u03c3\u03b7 \u5b89\u88c5'
        options = ['--silent', '--title', title]
        # The Windows program, found beside vsfx-make.exe, run by Wine.
        program = self.both_make('setup.exe', options + ['--stub', 'win64', '--path', '.\\out'], source)
        out = self.run_sfx(program, ['exit'])
        self.assertEqual(exit_code(out), 0, out)
        assert_extracted_exactly(self, self.work / 'cwd' / 'out', FOREIGN_TREE)
        self.assertTrue((self.work / 'cwd' / 'out' / EMPTY_FOLDER).is_dir())
        # The Linux program, found in build/host beside build/win64, run here.
        run = self.both_make('setup.run', options + ['--stub', 'linux'], source)
        run.chmod(0o755)
        destination = self.folder('linux-cwd')
        status, output = run_program(str(run), str(destination))
        self.assertEqual(status, 0, output)
        self.assertEqual(files_in(destination), {os.path.normpath(name): data for name, data in FOREIGN_TREE.items()})
        self.assertEqual(os.stat(destination / READ_ONLY).st_mode & 0o777, 0o444)

    def test_lzma_same_bytes_and_both_stubs_extract(self):
        # LZMA entries from both makers, a file past 8 MB among them (one stream compressed by
        # the writing thread as it reads it), extracted by the Windows and the Linux program.
        source = self.foreign_tree()
        large = b''.join(b'record %d of a long log\n' % i for i in range(400000))
        (source / 'large.log').write_bytes(large)
        os.utime(source / 'large.log', (1622548800, 1622548800))
        files = dict(FOREIGN_TREE, **{'large.log': large})
        options = ['--silent', '--method', 'lzma']
        program = self.both_make('lzma.exe', options + ['--stub', 'win64', '--path', '.\\out'], source)
        out = self.run_sfx(program, ['exit'])
        self.assertEqual(exit_code(out), 0, out)
        assert_extracted_exactly(self, self.work / 'cwd' / 'out', files)
        run = self.both_make('lzma.run', options + ['--stub', 'linux'], source)
        run.chmod(0o755)
        destination = self.folder('linux-cwd')
        status, output = run_program(str(run), str(destination))
        self.assertEqual(status, 0, output)
        self.assertEqual(files_in(destination), {os.path.normpath(name): data for name, data in files.items()})

    def test_a_bad_option_is_refused_as_on_linux(self):
        arguments = ['-o', 'out.exe', '--no-such-option', 'folder']
        # Wine may add lines of its own on stderr.
        said = [(status, [line for line in err.splitlines() if line.startswith('vsfx-make')])
                for status, _, err in (self.make_on_windows(arguments), self.make_on_linux(arguments))]
        self.assertEqual(said[0], said[1])
        self.assertEqual(said[0], (1, ['vsfx-make: unknown option --no-such-option (see --help)']))

    def test_each_windows_stub_name_takes_its_own_machine_in_both_layouts(self):
        stubs = {kind: SOURCE_DIR / 'build' / kind / 'vsfx.exe' for kind in ('win32', 'win64')}
        missing = [str(path) for path in stubs.values() if not path.is_file()]
        if missing:
            self.skipTest('the Windows programs are not built: %s' % ', '.join(missing))
        # Installed, the maker's folder holds vsfx.exe (32-bit) and vsfx64.exe beside it.
        installed = self.folder('installed')
        shutil.copy(WINDOWS_MAKER, installed / 'vsfx-make.exe')
        shutil.copy(stubs['win32'], installed / 'vsfx.exe')
        shutil.copy(stubs['win64'], installed / 'vsfx64.exe')
        source = self.folder('source')
        (source / 'readme.txt').write_bytes(b'one file\n')
        for layout, maker in [('build tree', WINDOWS_MAKER), ('installed', installed / 'vsfx-make.exe')]:
            for stub, machine in [('win32', 0x14C), ('win64', 0x8664)]:
                with self.subTest(layout=layout, stub=stub):
                    out = self.work / ('%s-%s.exe' % (layout.replace(' ', '-'), stub))
                    env = dict(wine().env, TZ='UTC')
                    done = subprocess.run([RUNNER['WINE'], str(maker), '-o', wine().windows_path(out), '--stub', stub,
                                           wine().windows_path(source)], cwd=self.work, env=env,
                                          capture_output=True, timeout=RUN_LIMIT)
                    self.assertEqual(done.returncode, 0, done.stderr.decode('utf-8', 'replace'))
                    self.assertEqual(check_exe.Image(out.read_bytes()).machine, machine)
