#!/usr/bin/env bash
# Prints the size of each program the build made, the Windows programs' against the budget
# that tests/e2e/check_exe.py holds them to. The docs give sizes in round numbers only: this
# is where the exact ones are. ./build.sh ends with it.
#
# Usage: bash scripts/sizes.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
budget=$(sed -n 's/^SIZE_BUDGET = \([0-9][0-9 *]*[0-9]\).*/\1/p' "$top/tests/e2e/check_exe.py")
budget=$((${budget:-0}))

# 48128 as 48,128, whatever the locale.
commas() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }

for program in win32/vsfx.exe win64/vsfx.exe host/vsfx host-arm64/vsfx host/vsfx-make win64/vsfx-make.exe; do
  file=$top/build/$program
  [ -f "$file" ] || continue
  size=$(stat -c %s "$file")
  line=$(printf '%-26s %10s bytes' "build/$program" "$(commas "$size")")
  case $program in
    win*/vsfx.exe) [ "$budget" -eq 0 ] ||
                     line+=" ($(commas $((budget - size))) left of the $(commas "$budget")-byte budget)" ;;
  esac
  echo "$line"
done
