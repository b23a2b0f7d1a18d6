#!/usr/bin/env bash
# Packs what ./build.sh built into what users install:
#   OUT/vsfx_VERSION_amd64.deb          vsfx-make in /usr/bin, the stubs in /usr/lib/vsfx (where
#                                       the maker looks, ../lib/vsfx from its own folder), its
#                                       man page, the docs and licences in /usr/share/doc/vsfx
#   OUT/vsfx-VERSION-windows-x64.zip    vsfx-VERSION-windows-x64/: vsfx-make.exe with the stubs
#                                       beside it (where vsfx-make.exe looks), docs, licences
# VERSION is core/version.h's. OUT is the first argument, dist/ by default. The arm64 stub goes
# in where it was built (build/host-arm64/vsfx); every other program must be there.
# Both files are the same bytes when made again from the same programs: their times are
# SOURCE_DATE_EPOCH, by default the last commit's time.
#
# Usage: bash scripts/package.sh [OUT]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/dist}" && cd "${1:-$top/dist}" && pwd)
build=$top/build
version=$(sed -n 's/^#define VSFX_VERSION "\(.*\)"$/\1/p' "$top/core/version.h")
[ -n "$version" ] || { echo "package.sh: no VSFX_VERSION in core/version.h" >&2; exit 1; }

for program in host/vsfx-make host/vsfx win32/vsfx.exe win64/vsfx.exe win64/vsfx-make.exe; do
  [ -f "$build/$program" ] || { echo "package.sh: build/$program is missing: run ./build.sh first" >&2; exit 1; }
done
arm64=$build/host-arm64/vsfx
[ -f "$arm64" ] || { echo "package.sh: build/host-arm64/vsfx is not built: the packages go without the arm64 stub" >&2; arm64=; }

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)}
export TZ=UTC
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The documents both packages carry: the README and docs/ as they link each other, the
# licences of what is built in (libdeflate in both makers; vsfx-make.exe also links zlib, the
# mingw-w64 run-time, libstdc++ and libgcc statically).
docs() {
  local to=$1
  install -d -m 755 "$to/docs" "$to/licences"
  install -m 644 "$top/README.md" "$to/"
  install -m 644 "$top"/docs/*.md "$top"/docs/*.png "$to/docs/"
  install -m 644 "$top/third_party/libdeflate/COPYING" "$to/licences/libdeflate.txt"
}
windows_licences() {
  local to=$1 package
  for package in libz-mingw-w64-dev:zlib mingw-w64-x86-64-dev:mingw-w64-runtime \
                 gcc-mingw-w64-x86-64-posix-runtime:gcc-runtime; do
    install -m 644 "/usr/share/doc/${package%%:*}/copyright" "$to/licences/${package#*:}.txt"
  done
}

# ---- The Debian package
root=$stage/deb
install -d -m 755 "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/vsfx" "$root/usr/share/man/man1"
install -m 755 "$build/host/vsfx-make" "$root/usr/bin/vsfx-make"
strip --strip-unneeded --remove-section=.comment "$root/usr/bin/vsfx-make"
install -m 755 "$build/host/vsfx" "$root/usr/lib/vsfx/vsfx"
install -m 644 "$build/win32/vsfx.exe" "$root/usr/lib/vsfx/vsfx.exe"
install -m 644 "$build/win64/vsfx.exe" "$root/usr/lib/vsfx/vsfx64.exe"
[ -z "$arm64" ] || install -m 755 "$arm64" "$root/usr/lib/vsfx/vsfx-arm64"
# The page names the version it describes.
sed "1,5s/^\.TH VSFX-MAKE 1 \"\" \"vsfx\"/.TH VSFX-MAKE 1 \"\" \"vsfx $version\"/" "$top/docs/vsfx-make.1" |
  gzip -9n > "$root/usr/share/man/man1/vsfx-make.1.gz"
chmod 644 "$root/usr/share/man/man1/vsfx-make.1.gz"
docs "$root/usr/share/doc/vsfx"
cat > "$root/usr/share/doc/vsfx/copyright" <<'EOF'
vsfx: the vsfx developers.

vsfx-make is built with libdeflate 1.14, Copyright 2016 Eric Biggers, under the MIT licence:
its full text is in /usr/share/doc/vsfx/licences/libdeflate.txt. The libraries it links
dynamically (zlib, the C and C++ run-times) come with their own packages' copyright files.
EOF
chmod 644 "$root/usr/share/doc/vsfx/copyright"

# Depends: what vsfx-make links dynamically, as dpkg-shlibdeps finds it (it wants a
# debian/control to read, which this package has none of).
install -d "$stage/shlibs/debian"
printf 'Source: vsfx\n\nPackage: vsfx\nArchitecture: amd64\n' > "$stage/shlibs/debian/control"
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "$root/usr/bin/vsfx-make" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies of vsfx-make" >&2; exit 1; }
size=$(du -sk --apparent-size --exclude=DEBIAN "$root" | cut -f1)
cat > "$root/DEBIAN/control" <<EOF
Package: vsfx
Version: $version
Architecture: amd64
Maintainer: vsfx developers <maintainers@vsfx.invalid>
Installed-Size: $size
Depends: $depends
Section: utils
Priority: optional
Description: self-extracting ZIP archives for Windows and Linux
 vsfx-make turns a folder or a ZIP archive into a program that unpacks
 itself: a small Windows GUI program (32- or 64-bit) that asks for a
 destination folder and extracts there, or a Linux console self-extractor
 (x86-64, and 64-bit ARM where built). Options set the caption, the text,
 the destination, a silent start and a setup program to run afterwards;
 every result is checked by extracting it in memory before it is written.
EOF
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb=$out/vsfx_${version}_amd64.deb
dpkg-deb --build --root-owner-group "$root" "$deb" >/dev/null

# ---- The Windows zip
name=vsfx-$version-windows-x64
folder=$stage/zip/$name
install -d -m 755 "$folder"
install -m 755 "$build/win64/vsfx-make.exe" "$build/win32/vsfx.exe" "$build/host/vsfx" "$folder/"
install -m 755 "$build/win64/vsfx.exe" "$folder/vsfx64.exe"
[ -z "$arm64" ] || install -m 755 "$arm64" "$folder/vsfx-arm64"
docs "$folder"
windows_licences "$folder"
find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
zip=$out/$name.zip
rm -f "$zip"
(cd "$stage/zip" && find "$name" | LC_ALL=C sort | zip -q -X -D "$zip" -@)

echo "$deb"
echo "$zip"
