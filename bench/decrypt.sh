#!/usr/bin/env bash
# The cost of decryption: archives extracted by build/host/vsfx, plain and encrypted, each pair
# timed in one hyperfine run: 150 MB stored (random bytes) plain, with traditional ZIP
# encryption and with AES-256 (7z, WinZip AE-2); then 150 MB of text deflated, plain and with
# AES-256 (where 7z is installed). AES costs its counter mode and HMAC-SHA1 over the stored
# (compressed) bytes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stub=${VSFX_STUB:-$top/build/host/vsfx}
work=$(mktemp -d /tmp/vsfx-bench-decrypt-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 150000000 /dev/urandom > data.bin
zip -q -0 plain.zip data.bin
zip -q -0 -e -P sesame encrypted.zip data.bin
runs=(-n plain 'cd out && ../plain.run < /dev/null > /dev/null'
      -n encrypted 'cd out && ../encrypted.run < ../password > /dev/null')
if command -v 7z > /dev/null; then
  7z a -tzip -mm=Copy -mem=AES256 -psesame -bd -bso0 aes.zip data.bin
  runs+=(-n aes-256 'cd out && ../aes.run < ../password > /dev/null')
fi
for name in plain encrypted aes; do
  [ -f $name.zip ] && cat "$stub" $name.zip > $name.run && chmod +x $name.run
done
echo sesame > password
mkdir out
hyperfine --warmup 1 --runs 5 --prepare 'rm -rf out && mkdir out' "${runs[@]}"

if command -v 7z > /dev/null; then
  # Text that deflates to about a quarter: the decoder's time beside the cipher's.
  python3 -c "
import random, sys
r = random.Random(5)
words = [w.encode() for w in 'the quick brown fox jumps over a lazy dog while seven zip entries decode'.split()]
out = sys.stdout.buffer
for _ in range(150000000 // 4096):
    out.write(b' '.join(r.choice(words) for _ in range(700))[:4095] + b'\n')
" > text.txt
  7z a -tzip -mm=Deflate -mx=5 -bd -bso0 text-plain.zip text.txt
  7z a -tzip -mm=Deflate -mx=5 -mem=AES256 -psesame -bd -bso0 text-aes.zip text.txt
  for name in text-plain text-aes; do cat "$stub" $name.zip > $name.run && chmod +x $name.run; done
  hyperfine --warmup 1 --runs 5 --prepare 'rm -rf out && mkdir out' \
    -n deflated 'cd out && ../text-plain.run < /dev/null > /dev/null' \
    -n deflated-aes-256 'cd out && ../text-aes.run < ../password > /dev/null'
fi
