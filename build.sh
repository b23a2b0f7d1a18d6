#!/usr/bin/env bash
# Configures and builds both programs:
#   build/host/   the Linux build (console self-extractor, vsfx-make, tests)
#   build/win32/  the Windows stub vsfx.exe, cross-compiled with mingw-w64
# Extra arguments go to the host configure, e.g.  ./build.sh -DVSFX_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")"
jobs=${VSFX_JOBS:-2}

# A new build folder gets Ninja; an existing one keeps the generator it was made with.
generator() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }

cmake -S . -B build/host $(generator build/host) "$@"
cmake --build build/host -j "$jobs"

cmake -S . -B build/win32 $(generator build/win32) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
cmake --build build/win32 -j "$jobs"
