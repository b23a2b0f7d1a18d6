"""The program's application manifest at work: Wine cannot show a UAC prompt or a blurred
dialog, but it does set a process's DPI awareness from the manifest. A small fixture carries the
manifest read back from the built program and reports what Wine made of it; the same fixture
without it is the control."""
import subprocess
import unittest

import wine_test
from check_exe import Image
from wine_test import EXE, RUNNER, WineCase

RT_MANIFEST = 24
PER_MONITOR = 2


class ManifestAtWorkTest(WineCase):
    def fixture(self, manifest):
        """dpi_fixture.exe, with the manifest linked in as resource 1 when one is given."""
        name = 'with' if manifest else 'without'
        objects = []
        if manifest:
            (self.work / 'manifest.xml').write_bytes(manifest)
            (self.work / 'manifest.rc').write_text('1 24 "manifest.xml"\n')
            windres = RUNNER['CC'][:-len('gcc')] + 'windres'
            subprocess.run([windres, 'manifest.rc', '-O', 'coff', '-o', 'manifest.res'],
                           cwd=self.work, check=True, capture_output=True)
            objects = [str(self.work / 'manifest.res')]
        program = self.work / ('dpi-%s.exe' % name)
        subprocess.run([RUNNER['CC'], '-Os', '-s', '-Wall', '-o', str(program),
                        str(wine_test.HERE / 'driver' / 'dpi_fixture.c')] + objects,
                       check=True, capture_output=True)
        return program

    def report(self, program):
        done = subprocess.run([RUNNER['WINE'], wine_test.wine().windows_path(program)],
                              cwd=self.work, env=wine_test.wine().env, capture_output=True,
                              text=True, timeout=wine_test.RUN_LIMIT)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        words = done.stdout.split()
        return int(words[words.index('aware') + 1]), int(words[words.index('awareness') + 1])

    def test_the_manifest_makes_the_process_dpi_aware(self):
        manifest = Image(EXE.read_bytes()).resources()[(RT_MANIFEST, 1)]
        control = self.report(self.fixture(None))
        aware, awareness = self.report(self.fixture(manifest))
        if control != (0, 0):
            self.skipTest('this Wine makes a program without a manifest DPI-aware too %r, so the '
                          "manifest's effect cannot be seen (with it: %r)" % (control, (aware, awareness)))
        if (aware, awareness) == (0, 0):
            self.skipTest('this Wine takes no DPI awareness from a manifest')
        self.assertEqual(aware, 1)
        self.assertEqual(awareness, PER_MONITOR)


if __name__ == '__main__':
    unittest.main()
