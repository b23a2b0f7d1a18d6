#!/bin/bash
# Prints the folder of the i386 guest image (root.img, vmlinuz, initrd.img), building it first
# when this machine has none that matches the scripts that make it.
#
#   image.sh            the image folder on stdout; the build's progress on stderr
#
# The image lives outside the work tree, in VSFX_GUEST_CACHE (default /var/cache/vsfx/i386-guest),
# under a key that is the hash of the scripts that make it: a change to any of them makes a new
# image, and images of older keys are removed once the new one is whole. A lock lets two runs
# share one build. Building takes 12-25 minutes and about 3 GB; a run after that starts at once.
# Exit status 77: this machine cannot make a guest (a kernel without 32-bit support that gives
# a user namespace no binfmt_misc of its own, before Linux 6.7).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${VSFX_GUEST_CACHE:-/var/cache/vsfx/i386-guest}
key=$(cat "$here/build-image.sh" "$here/guest-init.sh" "$here/guest-prefix.sh" | sha256sum | cut -c1-16)
image=$cache/$key
mkdir -p "$cache"
exec 9> "$cache/lock"
flock 9
if [ ! -f "$image/ready" ]; then
  echo "i386 guest: building the image $image (12-25 minutes, once per machine)" >&2
  rm -rf "$image.part"
  status=0
  bash "$here/build-image.sh" "$image.part" >&2 || status=$?
  if [ "$status" != 0 ]; then
    echo "i386 guest: the image build failed (status $status); its log: $image.part/build.log" >&2
    [ "$status" = 77 ] && exit 77   # this machine cannot make one
    exit 1
  fi
  rm -rf "$image"
  mv "$image.part" "$image"
  touch "$image/ready"
  find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name "$key" -exec rm -rf {} +
fi
echo "$image"
