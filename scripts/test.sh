#!/usr/bin/env bash
# Runs every test of vsfx on a Debian 12 machine, as root: installs what is missing, builds both
# programs, runs the host suite (unit and end-to-end), the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzzer for two minutes. The 32-bit
# Windows program runs under Wine natively where the machine runs 32-bit code, else in an i386
# guest (qemu-system-i386), whose image is built once per machine, in the background. Once the
# programs are built, that suite, the sanitized build with its tests and the fuzzers start
# beside the host suite: most of the run is Wine waiting on dialogs and the guest emulating
# one processor.
# Ends with "N passed, N failed" (tests and steps) and a non-zero status on any failure; the
# lines before it name every test that was skipped, and why, and how many Wine tests ran
# against which Windows program.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${VSFX_JOBS:-2}
passed=0
failed=0
notes=()

count_step() {
  if [ "$1" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $2"; fi
}

step() {
  local name=$1
  shift
  echo "==> $name"
  "$@"
  count_step $? "$name"
}

# What a skipped test printed last about itself ("skipped: ..." or "SKIP: ...").
skip_reason() {
  awk -v name="$2" '
    /^[0-9]+\/[0-9]+ Test: / { inside = ($3 == name) }
    inside && /^(skipped|SKIP): / { reason = $0 }
    END { print (reason == "" ? "no reason given" : reason) }' "$1/Testing/Temporary/LastTest.log" 2>/dev/null
}

# ctest prints "NN% tests passed, F tests failed out of T": each test counts once; skipped
# tests are among the T and are counted apart.
run_ctest() {
  local folder=$1 log
  shift
  echo "==> tests in $folder $*"
  log=$(mktemp)
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  count_ctest "$folder" "${PIPESTATUS[0]}" "$log"
}

# Counts the tests of one ctest run from its status and its output (then removed).
count_ctest() {
  local folder=$1 status=$2 log=$3 skipped=0
  local summary name
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  # A skipped test is not counted as passed: it is named with the reason it printed.
  while read -r name; do
    skipped=$((skipped + 1))
    notes+=("skipped: $name ($(skip_reason "$folder" "$name"))")
  done < <(sed -nE 's/^\s*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$log")
  while read -r name; do notes+=("$name"); done < <(grep -h '^wine suite: ' \
    "$folder/Testing/Temporary/LastTest.log" 2>/dev/null)
  rm -f "$log"
  if [ -z "$summary" ]; then
    count_step 1 "ctest in $folder"
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
  passed=$((passed + total - bad - skipped))
  failed=$((failed + bad))
  [ "$status" -eq 0 ] || [ "$bad" -gt 0 ] || count_step 1 "ctest in $folder"
}

build_host() {
  if [ -f build.sh ]; then
    bash build.sh
  else
    cmake -S . -B build/host -GNinja && cmake --build build/host -j "$jobs"
  fi
}

build_sanitized() {
  cmake -S . -B build/asan -GNinja -DVSFX_SANITIZE=ON -DVSFX_BENCH=OFF &&
    cmake --build build/asan -j "$jobs"
}

# Work that runs beside the steps, each in its own process group, so that nothing of it
# outlives this script; and the tests' scratch folder, removed at the end.
beside=()
scratch=
clean_up() {
  local pid
  for pid in "${beside[@]}"; do
    kill -0 "$pid" 2>/dev/null && kill -- -"$pid" 2>/dev/null
  done
  [ -n "$scratch" ] && rm -rf "$scratch"
  return 0
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

# Starts a command beside the steps, in its own process group, its output kept in a new file
# (left in started_log; its process in started).
started=
started_log=
start_beside() {
  local name=$1
  shift
  started_log=$(mktemp)
  echo "==> $name, in the background"
  setsid "$@" > "$started_log" 2>&1 < /dev/null &
  started=$!
  beside+=("$started")
}
# Waits for what start_beside started and shows its output; its status is left in ended.
ended=0
finish_beside() {
  ended=0
  wait "$2" || ended=$?
  echo "==> $1"
  cat "$3"
}

# The tests' temporary folders in memory (/dev/shm) unless TMPDIR names a place: they make
# and delete hundreds of thousands of small files, and on a disk each deletion may wait for
# the disk (discard). Every test still makes its own folder there. Open to all as /tmp is:
# some tests drop root's privileges and must still reach their folders.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/vsfx-test-XXXXXX) && chmod 1777 "$scratch" && export TMPDIR=$scratch
fi

# The i386 guest's image, where this machine runs no 32-bit code: built (once per machine,
# 12-25 minutes) while everything else runs; the guest suite waits for it.
start_guest_image() {
  case " $(bash scripts/wine-machine.sh builds 2>/dev/null) " in *" 32 "*) return ;; esac
  local log=build/i386-guest-image.log
  mkdir -p build
  echo "==> i386 guest image, in the background (log: $log)"
  setsid bash scripts/i386-guest/image.sh > "$log" 2>&1 < /dev/null &
  beside+=($!)
}

# The sanitized build and its suite, niced, beside the host suite: much of that suite waits
# on Wine, and the guest's one emulated processor comes first. Its output is shown when it
# ends; the statuses of the build and of its ctest run come back through files.
sanitized=
sanitized_dir=
run_sanitized() {
  build_sanitized > "$sanitized_dir/build.log" 2>&1
  echo $? > "$sanitized_dir/build.status"
  [ "$(cat "$sanitized_dir/build.status")" = 0 ] || return 0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs" > "$sanitized_dir/tests.log" 2>&1
  echo $? > "$sanitized_dir/tests.status"
}
start_sanitized_suite() {
  sanitized_dir=$(mktemp -d)
  start_beside "sanitized build and its tests" nice -n 10 bash -c "$(declare -f build_sanitized run_sanitized)
    jobs=$jobs sanitized_dir=$sanitized_dir run_sanitized"
  sanitized=$started
  rm -f "$started_log"
}
finish_sanitized_suite() {
  wait "$sanitized"
  echo "==> sanitized build"
  cat "$sanitized_dir/build.log"
  count_step "$(cat "$sanitized_dir/build.status" 2>/dev/null || echo 1)" "sanitized build"
  if [ -f "$sanitized_dir/tests.status" ]; then
    echo "==> tests in build/asan"
    cat "$sanitized_dir/tests.log"
    count_ctest build/asan "$(cat "$sanitized_dir/tests.status")" "$sanitized_dir/tests.log"
  fi
  rm -rf "$sanitized_dir"
}

# The 32-bit program in the i386 guest (skipped, saying why, where win32_wine ran it): qemu
# emulates on one processor, for minutes, so it starts as soon as the programs are built and
# runs beside everything else; its output is shown when it ends. Its test has a folder of its
# own in the build, where ctest keeps that run's log apart from the other runs' logs.
guest_tests=build/host/tests/e2e/guest
guest_suite=
guest_log=
start_guest_suite() {
  [ -f "$guest_tests/CTestTestfile.cmake" ] || return 0
  start_beside "tests in $guest_tests" env VSFX_GUEST_NICE=0 \
    ctest --test-dir "$guest_tests" --output-on-failure
  guest_suite=$started guest_log=$started_log
}
finish_guest_suite() {
  [ -n "$guest_suite" ] || return 0
  finish_beside "tests in $guest_tests" "$guest_suite" "$guest_log"
  count_ctest "$guest_tests" "$ended" "$guest_log"
}

# The fuzzers, each for two minutes, beside the host suite: most of that suite's time is the
# Wine suite waiting on its dialogs, and they share the processors with it. Their output is
# shown when they end.
fuzzing=
fuzz_log=
start_fuzzing() {
  [ -f tests/fuzz/run.sh ] || return 0
  start_beside "fuzzing, 120 s per target" bash tests/fuzz/run.sh 120
  fuzzing=$started fuzz_log=$started_log
}
finish_fuzzing() {
  [ -n "$fuzzing" ] || return 0
  finish_beside "fuzzing, 120 s per target" "$fuzzing" "$fuzz_log"
  rm -f "$fuzz_log"
  count_step "$ended" "fuzzing, 120 s per target"
}

step "install dependencies" bash scripts/install-deps.sh
start_guest_image
step "build both programs" build_host
start_guest_suite
start_sanitized_suite
start_fuzzing
[ -f build/host/CTestTestfile.cmake ] && run_ctest build/host -LE guest
finish_sanitized_suite
finish_fuzzing
finish_guest_suite

for note in "${notes[@]}"; do echo "$note"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
