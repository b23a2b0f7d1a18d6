#!/usr/bin/env python3
"""Makes docs/start-dialog.png: the 64-bit program's start dialog in the middle of an extraction
(bar and caption at 42% or beyond), under Wine on the Wine suite's headless X server.

Usage: python3 docs/start_dialog_screenshot.py [vsfx.exe]   (default build/win64/vsfx.exe)
Needs what the Wine suite needs, and xdotool and ImageMagick's import.
"""
import io
import subprocess
import sys
import threading
import time
import zipfile
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE_DIR / 'tests/e2e'))
EXE = sys.argv[1] if len(sys.argv) > 1 else str(SOURCE_DIR / 'build/win64/vsfx.exe')
sys.argv[1:] = ['64', EXE]
import wine_test  # noqa: E402  (reads the build and the exe from sys.argv)

TITLE = 'vsfx demo'
SHOWN_AT = 42  # percent


def demo_archive():
    """The demo's script, and 1.5 GB of zeros (a few MB deflated) to be slow enough to catch."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as archive:
        archive.writestr('README.txt', b'vsfx demo\r\n' * 20)
        with archive.open(zipfile.ZipInfo('data/sample.bin', (2024, 1, 1, 0, 0, 0)), 'w') as entry:
            block = bytes(1 << 20)
            for _ in range(1536):
                entry.write(block)
        archive.comment = ('Title=%s\r\nText=A few files to show what vsfx does.\r\nPath=.\\demo'
                           % TITLE).encode()
    return buffer.getvalue()


def main():
    wine = wine_test.wine()
    work = wine.root / 'screenshot'
    (work / 'cwd').mkdir(parents=True)
    program = work / 'demo.exe'
    program.write_bytes(wine_test.EXE.read_bytes() + demo_archive())
    driver = threading.Thread(target=wine.run, args=(work / 'cwd', program, [
        'wait', TITLE, 'click', '1', 'barmove', 'exit']))
    driver.start()
    try:
        deadline = time.time() + wine_test.RUN_LIMIT
        while time.time() < deadline:
            found = subprocess.run(['xdotool', 'search', '--name', '%% - %s$' % TITLE],
                                   env=wine.env, capture_output=True, text=True).stdout.split()
            name = found and subprocess.run(['xdotool', 'getwindowname', found[0]],
                                            env=wine.env, capture_output=True, text=True).stdout
            if name and int(name.split('%')[0]) >= SHOWN_AT:
                picture = str(SOURCE_DIR / 'docs/start-dialog.png')
                subprocess.run(['import', '-window', found[0], '-strip', picture],
                               env=wine.env, check=True)
                print('docs/start-dialog.png: %s' % name.strip())
                return 0
            time.sleep(0.02)
        print('the dialog never reached %d%%' % SHOWN_AT)
        return 1
    finally:
        driver.join()


if __name__ == '__main__':
    sys.exit(main())
