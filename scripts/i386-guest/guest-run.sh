#!/bin/sh
# Runs inside the i386 guest, from the data disk (/data/run.sh): starts Xvfb and one wineserver,
# then runs each case of /data/cases.tsv and writes what it saw to /data/results, for the host to
# check:
#   NAME.out, NAME.err   what the command printed (the dialog driver prints "exit N")
#   NAME.status          the driver's "exit N" when it printed one, else the command's status
#   NAME.tree            what the case's folder holds afterwards: "F <sha256> <size> <path>"
#                        per file, "L <target> <path>" per link, "D <path>" per folder
#   stray.txt            every file made outside the case folders while the cases ran, and
#                        every temporary folder of the program left in the user's Temp
#   summary.txt          "CASE <name> status <N> time <seconds>" per case
# cases.tsv: NAME <tab> COMMAND. COMMAND is run by sh in the case's folder C:\out\NAME (made
# from /data/pre/NAME when that exists), with $IN = the input folder (Z:\data\in), $OUT = the
# case's folder and $RES = the results folder as Windows sees them.
set -u
R=/data/results
rm -rf "$R"; mkdir -p "$R"
now() { cut -d' ' -f1 /proc/uptime; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
export HOME=/root WINEPREFIX=/root/.wine WINEARCH=win32 WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' DISPLAY=:1
export IN='Z:\data\in' RES='Z:\data\results'
# Under emulation a dialog may take far longer to come than on a real machine.
export VSFX_DRIVER_WAIT_MS=90000
echo "STEP guest $(uname -m) kernel $(uname -r), $(wine --version), cpu$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2)"
grep -qw pclmulqdq /proc/cpuinfo && echo "STEP cpu has pclmulqdq" || echo "STEP cpu has no pclmulqdq"
[ -f "$WINEPREFIX/system.reg" ] || { echo "STEP the image has no Wine prefix"; exit 1; }

t=$(now)
Xvfb :1 -screen 0 1024x768x24 -nolisten tcp > /tmp/xvfb.log 2>&1 &
xvfb=$!
i=0
while [ ! -S /tmp/.X11-unix/X1 ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
[ -S /tmp/.X11-unix/X1 ] || { echo "STEP xvfb did not start"; cat /tmp/xvfb.log; exit 1; }
echo "STEP xvfb time $(since "$t")"
# One server for all cases: each program then starts without a new server.
wineserver -p
out_root=$WINEPREFIX/drive_c/out
mkdir -p "$out_root"
touch /tmp/stamp
sleep 1   # a file made in the same second as the stamp would not be newer

tree() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r p; do
    p=${p#./}
    if [ -L "$p" ]; then echo "L $(readlink "$p") $p"
    elif [ -d "$p" ]; then echo "D $p"
    else echo "F $(sha256sum < "$p" | cut -c1-64) $(stat -c %s "$p") $p"
    fi
  done)
}

tab=$(printf '\t')
# Runs a case in a fresh folder made from its files placed there first; its status in status.
run_case() {
  rm -rf "$dir"
  mkdir -p "$dir"
  [ -d "/data/pre/$name" ] && cp -a "/data/pre/$name/." "$dir/"
  (cd "$dir" && eval "timeout 600 $command") > "$R/$name.out" 2> "$R/$name.err" < /dev/null
  status=$?
}
while IFS="$tab" read -r name command; do
  case $name in '' | '#'*) continue ;; esac
  dir=$out_root/$name
  export OUT="C:\\out\\$name"
  t=$(now)
  run_case
  # Now and then, while the host is busy beside the guest, a program under this Wine gets no
  # window at all: a dialog or message box never comes, or the program ends at once with the
  # status of a closed start dialog (2), since its dialog could not be made. Such a case runs
  # once more, said in its line; its first output is kept as NAME.first.out and .first.err.
  if ! tr -d '\r' < "$R/$name.out" | grep -q '^seen ' &&
     tr -d '\r' < "$R/$name.out" | grep -Eq '^(fail (wait|waitnew|msgbox) |exit 2$)'; then
    mv "$R/$name.out" "$R/$name.first.out"
    mv "$R/$name.err" "$R/$name.first.err"
    echo "CASE $name retried: no window came in $(since "$t") s" | tee -a "$R/summary.txt"
    run_case
  fi
  took=$(since "$t")
  driver=$(tr -d '\r' < "$R/$name.out" | sed -n 's/^exit \([0-9]*\)$/\1/p' | tail -1)
  [ -n "$driver" ] && status=$driver
  echo "$status" > "$R/$name.status"
  tree "$dir" > "$R/$name.tree"
  echo "CASE $name status $status time $took" | tee -a "$R/summary.txt"
done < /data/cases.tsv

# Programs a case started and did not wait for (a setup program) end before the check.
sleep 2
wineserver -k
kill $xvfb; wait $xvfb 2> /dev/null
{
  # Wine itself keeps its registry and makes the links of the serial ports on the way.
  find / -xdev -newer /tmp/stamp ! -type d ! -path "$out_root/*/*" \
    ! -path "$WINEPREFIX/*.reg" ! -path "$WINEPREFIX/dosdevices/*" 2> /dev/null
  find "$WINEPREFIX"/drive_c/users/*/Temp -maxdepth 1 -name 'VokSFX*' 2> /dev/null
} | LC_ALL=C sort > "$R/stray.txt"
echo "STEP done"
