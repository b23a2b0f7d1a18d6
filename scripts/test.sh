#!/usr/bin/env bash
# Runs every test of vsfx on a Debian 12 machine, as root: installs what is missing, builds both
# programs, runs the host suite (unit and end-to-end), the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzzer for a minute.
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
  local folder=$1 log skipped=0
  echo "==> tests in $folder"
  log=$(mktemp)
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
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

step "install dependencies" bash scripts/install-deps.sh
step "build both programs" build_host
[ -f build/host/CTestTestfile.cmake ] && run_ctest build/host
if build_sanitized; then
  count_step 0 "sanitized build"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build/asan
else
  count_step 1 "sanitized build"
fi
if [ -f tests/fuzz/run.sh ]; then
  VSFX_FUZZ_SECONDS=60 step "fuzzing, 60 s per target" bash tests/fuzz/run.sh 60
fi

for note in "${notes[@]}"; do echo "$note"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
