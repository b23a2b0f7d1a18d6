#!/usr/bin/env bash
# Builds vsfx on a Debian 12 machine, as root (installing what is missing), then makes a
# self-extractor of examples/demo with the Linux stub, runs it in a fresh folder and lists
# what came out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [ -f build.sh ]; then
  bash build.sh
else
  cmake -S . -B build/host -GNinja && cmake --build build/host -j "${VSFX_JOBS:-2}"
fi

work=$(mktemp -d /tmp/vsfx-demo-XXXXXX)
(cd examples/demo && zip -q -r "$work/demo.zip" .)
cat build/host/vsfx "$work/demo.zip" > "$work/demo.run"
chmod +x "$work/demo.run"
mkdir "$work/out"
echo "==> $work/demo.run (build/host/vsfx with demo.zip appended), run in $work/out"
status=0
(cd "$work/out" && "$work/demo.run" < /dev/null) || status=$?
echo
echo "==> exit status $status (0: no error line, 1: errors, 2: cancelled)"
echo "==> extracted:"
(cd "$work/out" && find . -type f | sort | sed 's|^\./|  |')
if diff -r examples/demo "$work/out" > /dev/null; then
  echo "==> identical to examples/demo"
else
  echo "==> differs from examples/demo"
  status=1
fi

if [ -f build/win32/vsfx.exe ]; then
  cat build/win32/vsfx.exe "$work/demo.zip" > "$work/demo.exe"
  echo "==> the Windows self-extractor of the same archive: $work/demo.exe (try: wine $work/demo.exe)"
fi
exit "$status"
