#!/usr/bin/env bash
# Builds vsfx on a Debian 12 machine, as root (installing what is missing), then makes two
# self-extractors of examples/demo with vsfx-make: demo.run (Linux) and demo.exe (Windows).
# It runs demo.run into a temporary folder, demo.exe under Wine silently, and lists what each
# extracted. demo.exe is built on the 32-bit stub, or on the 64-bit one on a machine that runs
# no 32-bit code (it says so).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

bash scripts/install-deps.sh
bash build.sh

work=$(mktemp -d /tmp/vsfx-demo-XXXXXX)
maker=build/host/vsfx-make
script=(--title "vsfx demo" --text "A few files to show what vsfx does." --path '.\demo')

echo "==> making $work/demo.run and $work/demo.exe with vsfx-make"
"$maker" -o "$work/demo.run" "${script[@]}" examples/demo
windows_stub=win32
if ! [[ " $(bash scripts/wine-machine.sh builds) " == *" 32 "* ]]; then
  windows_stub=win64
  echo "==> demo.exe is built on the 64-bit stub (build/win64/vsfx.exe)"
fi
"$maker" -o "$work/demo.exe" --stub "$windows_stub" "${script[@]}" --silent examples/demo

status=0
mkdir "$work/linux"
echo
echo "==> running demo.run in $work/linux"
(cd "$work/linux" && "$work/demo.run" < /dev/null) || status=$?
echo "==> exit status $status; extracted:"
(cd "$work/linux" && find . -type f | sort | sed 's|^\./|  |')
diff -r examples/demo "$work/linux/demo" > /dev/null || { echo "==> differs from examples/demo"; status=1; }

echo
echo "==> running demo.exe under Wine (silent start) in $work/windows"
mkdir "$work/windows"
if bash scripts/wine-run.sh "$work/windows" "$work/demo.exe"; then
  echo "==> extracted:"
  (cd "$work/windows" && find . -type f | sort | sed 's|^\./|  |')
  diff -r examples/demo "$work/windows/demo" > /dev/null || { echo "==> differs from examples/demo"; status=1; }
else
  echo "==> demo.exe failed under Wine"
  status=1
fi
exit "$status"
