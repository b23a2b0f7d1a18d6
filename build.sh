#!/usr/bin/env bash
# Configures and builds both programs:
#   build/host/   the Linux build (console self-extractor, vsfx-make, tests)
#   build/win32/  the Windows stub vsfx.exe, cross-compiled with mingw-w64 (the product)
#   build/win64/  the same program for x86-64, and vsfx-make.exe (the maker for Windows)
#   build/host-arm64/  the Linux self-extractor alone for 64-bit ARM, where the cross compiler
#                 (g++-aarch64-linux-gnu) is installed; nothing else depends on it
# Extra arguments go to the host configure, e.g.  ./build.sh -DVSFX_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")"
jobs=${VSFX_JOBS:-2}

# A new build folder gets Ninja; an existing one keeps the generator it was made with.
generator() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }

cmake -S . -B build/host $(generator build/host) "$@"
cmake --build build/host -j "$jobs"

for bits in 32 64; do
  case $bits in 32) toolchain=i686-w64-mingw32 ;; 64) toolchain=x86_64-w64-mingw32 ;; esac
  cmake -S . -B build/win$bits $(generator build/win$bits) -DCMAKE_TOOLCHAIN_FILE=cmake/$toolchain.cmake
  cmake --build build/win$bits -j "$jobs"
done

if command -v aarch64-linux-gnu-g++ >/dev/null; then
  cmake -S . -B build/host-arm64 $(generator build/host-arm64) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
  cmake --build build/host-arm64 -j "$jobs"
fi

# The exact sizes, which the docs give in round numbers only.
bash scripts/sizes.sh
