#!/bin/bash
# Builds a minimal Debian 12 i386 guest that runs 32-bit Windows programs under Wine, for an
# x86-64 host whose kernel runs no i386 code, to be booted with qemu-system-i386 (TCG) by
# run-guest.sh. Run as root on Debian 12 amd64 with Debian's package registry reachable;
# nothing else is fetched.
#
#   build-image.sh OUT      writes OUT/root.img (ext4: the system, init=/vsfx-init, and a
#                           32-bit Wine prefix in /root/.wine, made by booting it once),
#                           OUT/vmlinuz, OUT/initrd.img and OUT/build.log
#
# scripts/i386-guest/image.sh calls it once per machine, into a cache folder.
#
# The i386 tree is made by debootstrap --foreign; its second stage and apt-get run the i386
# programs under qemu-i386-static through binfmt_misc. On a kernel without 32-bit support the
# binfmt entry is made in the private binfmt_misc of a new user namespace (Linux 6.7 and
# later): the host's binfmt_misc, and so every other job on the machine, never sees it. A
# kernel that runs i386 code itself gets a plain chroot.
# Environment: MIRROR (default: the host's first Debian URI), PACKAGES (more guest packages).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath -m "${1:?usage: build-image.sh OUT}")
renice -n 10 $$ > /dev/null   # the heavy steps share the machine
mkdir -p "$out"
work=$(mktemp -d "$out/build.XXXX")
root=$work/root
log=$out/build.log
: > "$log"
t_all=$(date +%s); t_step=$t_all
step() {
  local now; now=$(date +%s)
  echo "== $(date +%T) +$((now - t_step)) s: $*" | tee -a "$log"
  t_step=$now
}
trap 'rm -rf "$work"' EXIT
export DEBIAN_FRONTEND=noninteractive

step "host packages"
need=()
for p in debootstrap qemu-user-static qemu-system-x86 e2fsprogs; do
  dpkg -s "$p" > /dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update >> "$log" 2>&1
  apt-get install -y --no-install-recommends "${need[@]}" >> "$log" 2>&1
fi

if [ -z "${MIRROR:-}" ]; then
  MIRROR=$( { sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2> /dev/null
              awk '$1 == "deb" { print $2 }' /etc/apt/sources.list 2> /dev/null; } |
            grep -v security | head -1 || true)
  MIRROR=${MIRROR:-http://deb.debian.org/debian}
fi
security=${MIRROR%/debian}/debian-security
echo "mirror: $MIRROR" | tee -a "$log"

# A static i386 program that exits with 42 (int 0x80).
probe=$work/probe
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010\140\000\000\000\140\000\000\000\005\000\000\000\000\020\000\000\270\001\000\000\000\273\052\000\000\000\315\200' > "$probe"
chmod +x "$probe"
native=0
status=0; "$probe" 2> /dev/null || status=$?
[ "$status" = 42 ] && native=1

# in_root CMD...: runs CMD, a program of the i386 tree, as root in that tree.
in_root() {
  if [ "$native" = 1 ]; then
    chroot "$root" "$@"
    return
  fi
  # A new user namespace (uids and gids 0-65535 mapped to themselves: owners are kept), mount
  # namespace and pid namespace (proc can be mounted in the tree), with a binfmt_misc of its
  # own in which i386 ELF programs go to qemu-i386-static. Flag F: the emulator is opened at
  # registration, from the host's tree, so the i386 tree needs no copy of it.
  local fifo pid status=0
  fifo=$(mktemp -u "$work/fifo.XXXX")
  mkfifo "$fifo"
  unshare --user --mount --pid --fork --propagation private /bin/bash -c '
    read -r _ < "$1" && rm -f "$1"
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 125
    printf "%s" ":qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F" > /proc/sys/fs/binfmt_misc/register || exit 125
    root=$2; shift 2
    exec chroot "$root" "$@"' bash "$fifo" "$root" "$@" &
  pid=$!
  while [ "$(readlink /proc/$pid/ns/user)" = "$(readlink /proc/self/ns/user)" ]; do sleep 0.05; done
  echo '0 0 65536' > "/proc/$pid/uid_map"
  echo '0 0 65536' > "/proc/$pid/gid_map"
  echo go > "$fifo"
  wait $pid || status=$?
  return $status
}

step "debootstrap, first stage: download and unpack"
debootstrap --arch=i386 --foreign --variant=minbase bookworm "$root" "$MIRROR" >> "$log" 2>&1

cp "$probe" "$root/probe"
status=0; in_root /probe >> "$log" 2>&1 || status=$?
rm -f "$root/probe"
if [ "$status" != 42 ]; then
  echo "build-image.sh: cannot run i386 programs: the kernel runs none itself, and gives a user" >&2
  echo "namespace no binfmt_misc of its own (that needs Linux 6.7 or later); see $log" >&2
  exit 77   # no guest can be made on this machine: the caller says so and skips
fi
[ "$native" = 1 ] && echo "i386 programs: run by the kernel" | tee -a "$log" ||
  echo "i386 programs: qemu-i386-static, binfmt_misc of a private user namespace" | tee -a "$log"

step "debootstrap, second stage"
# container=lxc: debootstrap skips its mknod test, which a user namespace fails (the first
# stage, run as the real root, made the device nodes).
container=lxc in_root /debootstrap/debootstrap --second-stage >> "$log" 2>&1

step "guest packages: kernel, wine32, Xvfb"
cat > "$root/etc/apt/sources.list" << SOURCES
deb $MIRROR bookworm main
deb $MIRROR bookworm-updates main
deb $security bookworm-security main
SOURCES
echo force-unsafe-io > "$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
printf 'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n' > "$root/etc/apt/apt.conf.d/90norecommends"
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
# A small initrd: only what finds and mounts the root disk, not a probe of this host.
mkdir -p "$root/etc/initramfs-tools/conf.d"
printf 'MODULES=list\n' > "$root/etc/initramfs-tools/conf.d/vsfx.conf"
printf 'virtio_pci\nvirtio_blk\next4\n' >> "$root/etc/initramfs-tools/modules"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root /bin/sh -c '
  mount -t proc proc /proc
  export DEBIAN_FRONTEND=noninteractive
  apt-get update && apt-get install -y linux-image-686 wine wine32 xvfb xauth fonts-wine '"${PACKAGES:-}"'
  status=$?
  apt-get clean
  umount /proc
  exit $status' >> "$log" 2>&1

step "kernel, init, trimming"
cp "$root"/boot/vmlinuz-* "$out/vmlinuz"
cp "$root"/boot/initrd.img-* "$out/initrd.img"
# The guest loads no module after the initrd, and needs no docs, translations or apt lists.
rm -rf "$root"/lib/modules/* "$root"/usr/share/doc/* "$root"/usr/share/man/* \
       "$root"/usr/share/locale/* "$root"/var/lib/apt/lists/* "$root"/var/cache/apt/*.bin
echo 'nameserver 127.0.0.1' > "$root/etc/resolv.conf"
install -m 755 "$here/guest-init.sh" "$root/vsfx-init"
echo "rootfs: $(du -sm "$root" | cut -f1) MB" | tee -a "$log"

step "image"
rm -f "$out/root.img"
mke2fs -q -t ext4 -L vsfxroot -d "$root" "$out/root.img" "$(( $(du -sm "$root" | cut -f1) + 1024 ))M" >> "$log" 2>&1
echo "root.img: $(du -m --apparent-size "$out/root.img" | cut -f1) MB, $(du -m "$out/root.img" | cut -f1) MB allocated" | tee -a "$log"

step "Wine prefix: the guest's first boot makes it, and it stays in the image"
mkdir -p "$work/prefix"
cp "$here/guest-prefix.sh" "$work/prefix/run.sh"
VSFX_GUEST_WRITE=1 bash "$here/run-guest.sh" "$out" "$work/prefix" "$out/prefix-boot" >> "$log" 2>&1
grep -E '^ *[0-9.]+ (STEP|vsfx-guest|run-guest)' "$out/prefix-boot/console.log" | tee -a "$log"
grep -q 'STEP prefix ready' "$out/prefix-boot/console.log" || { echo "build-image.sh: no Wine prefix, see $out/prefix-boot" >&2; exit 1; }

step "done"
echo "total: $(( $(date +%s) - t_all )) s" | tee -a "$log"
