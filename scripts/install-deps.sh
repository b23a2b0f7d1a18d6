#!/usr/bin/env bash
# Installs what building and testing vsfx needs on Debian 12, as root.
# Idempotent and quiet: packages already present are skipped.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

want=(cmake ninja-build ccache g++ make libgtest-dev googletest zlib1g-dev libdeflate-dev liblzma-dev
      g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
      g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
      libz-mingw-w64-dev wine64
      zip unzip p7zip-full libarchive-tools python3 clang libclang-rt-14-dev
      xvfb xauth x11-apps imagemagick xdotool hyperfine musl-tools osslsigncode openssl fastjar
      gcc-aarch64-linux-gnu g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user-static)
want_i386=(wine wine32:i386)

missing=()
for p in "${want[@]}" "${want_i386[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Another apt run may hold the lock for a while: wait for it.
for _ in $(seq 1 120); do
  fuser /var/lib/dpkg/lock-frontend >/dev/null 2>&1 || break
  sleep 2
done

if ! dpkg --print-foreign-architectures | grep -q i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
