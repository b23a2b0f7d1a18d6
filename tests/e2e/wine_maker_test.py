"""Self-extractors made with vsfx-make under Wine: with --admin its manifest asks for
requireAdministrator, and the program still starts and extracts exactly (Wine has no UAC, as an
administrator's unattended run meets no prompt either); a script the maker wrote in UTF-8 shows
its title and runs its values as given; with --icon and --version, signed, it extracts exactly.

Run by wine_test.py, which imports this module; alone: python3 wine_test.py 64 EXE -k Maker
"""
import os
import shutil
import subprocess
from pathlib import Path

from wine_test import EXE, SOURCE_DIR, WineCase, exit_code, lines

import check_exe
from maker_brand_test import ico_bytes, icon_images

__all__ = ['MakerAdminTest', 'MakerScriptTest', 'MakerBrandTest']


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
