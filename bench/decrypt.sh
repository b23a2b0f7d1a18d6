#!/usr/bin/env bash
# The cost of decryption: one stored archive of 150 MB extracted by build/host/vsfx, plain and
# with traditional ZIP encryption, timed in one hyperfine run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stub=${VSFX_STUB:-$top/build/host/vsfx}
work=$(mktemp -d /tmp/vsfx-bench-decrypt-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 150000000 /dev/urandom > data.bin
zip -q -0 plain.zip data.bin
zip -q -0 -e -P sesame encrypted.zip data.bin
cat "$stub" plain.zip > plain.run
cat "$stub" encrypted.zip > encrypted.run
chmod +x plain.run encrypted.run
echo sesame > password
mkdir out
hyperfine --warmup 1 --runs 5 \
  --prepare 'rm -rf out && mkdir out' \
  -n plain 'cd out && ../plain.run < /dev/null > /dev/null' \
  -n encrypted 'cd out && ../encrypted.run < ../password > /dev/null'
