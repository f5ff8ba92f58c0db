#!/usr/bin/env bash
# Builds and runs every test, in four stages: the unit and end-to-end tests;
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
# play mode in cycles under the sanitizers; the loaders of outside input
# under libFuzzer. Every stage runs whatever the one before it did; the end
# gives one line per stage and the count of all tests, and the exit code is
# non-zero when anything failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Every test's outcome, one line each: "passed NAME", "failed NAME" or
# "skipped NAME"; and one line per stage for the end.
outcomes=$logs/outcomes
stage_lines=()
note() { echo "$1 $2" >>"$outcomes"; }

# Each test's outcome in a ctest log, as note() writes them. ctest reports
# "  3/524 Test   #3: name ....   Passed  0.01 sec" (or ***Failed, ***Skipped...).
ctest_outcomes() {
  awk '$2 == "Test" && $3 ~ /^#[0-9]+:$/ {
    rest = substr($0, index($0, $4) + length($4))
    if (rest ~ / Passed /) print "passed", $4
    else if (rest ~ /\*\*\*Skipped|Disabled/) print "skipped", $4
    else print "failed", $4
  }' "$1"
}
# Builds with cmake in build directory $1 (configure options after it); a
# failed build counts as one failed test named after the directory.
build() {
  local dir=$1
  shift
  if cmake -S "$here" -B "$here/$dir" -G Ninja -DAMOUR_WERROR=ON "$@" >"$logs/$dir.configure" 2>&1 &&
    cmake --build "$here/$dir" -j "$jobs" ${targets:+--target $targets}; then
    return 0
  fi
  cat "$logs/$dir.configure"
  note failed "$dir:build"
  return 1
}
# Runs ctest in build directory $1 (its options after it), noting each test.
run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$here/$dir" --output-on-failure --no-tests=error -j "$jobs" "$@" | tee "$logs/$dir.ctest"
  ctest_outcomes "$logs/$dir.ctest" >>"$outcomes"
  # ctest stopped before it listed its tests (none found, say).
  grep -q 'Test *#' "$logs/$dir.ctest" || note failed "$dir:ctest"
}
# Runs a stage (the function "$2") and sums up what it noted as line "$1".
stage() {
  local title=$1 before started=$SECONDS
  before=$(wc -l <"$outcomes")
  echo "==== $title"
  "$2"
  local p f s
  p=$(tail -n +$((before + 1)) "$outcomes" | grep -c '^passed ')
  f=$(tail -n +$((before + 1)) "$outcomes" | grep -c '^failed ')
  s=$(tail -n +$((before + 1)) "$outcomes" | grep -c '^skipped ')
  local line verdict=ok
  [ "$f" -eq 0 ] || verdict=FAILED
  line=$(printf '%-16s %-6s %d passed, %d failed, %d skipped (%d s)' "$title:" "$verdict" "$p" "$f" "$s" $((SECONDS - started)))
  [ "$f" -eq 0 ] || line+="; failed: $(tail -n +$((before + 1)) "$outcomes" | sed -n 's/^failed //p' | paste -sd' ' -)"
  stage_lines+=("$line")
}

plain_suite() {
  # Without the tools, the tests that need them skip themselves.
  "$here/scripts/deps.sh" test || note failed "scripts/deps.sh"
  build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo || return 0
  run_ctest build-test
}
sanitizer_suite() {
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DAMOUR_SANITIZE=ON || return 0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan -L unit
}
# Three cycles of play mode under the sanitizers: no leak, no growth.
play_cycles() {
  if [ ! -x "$here/build-asan/amour" ]; then
    note failed show_play_cycles
  elif ASAN_OPTIONS=detect_leaks=1 bash "$here/tests/e2e/show_play_cycles.sh" "$here/build-asan/amour"; then
    note passed show_play_cycles
  else
    note failed show_play_cycles
  fi
}
# The loaders of outside input under libFuzzer, briefly (clang).
fuzzers() {
  local names
  names=$(cd "$here/fuzz" && ls *.cpp | sed 's/\.cpp$//')
  targets="$names fuzz_seeds" build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DAMOUR_FUZZ=ON -DAMOUR_TESTS=OFF || return 0
  local f
  for f in $names; do
    echo "fuzzing $f"
    # The corpus grows in the build tree from run to run; the seeds are small
    # whole files, and inputs may grow to twice the largest of them.
    local corpus=$here/build-fuzz/corpus/$f seeds=$here/build-fuzz/seeds/$f artifacts=$here/build-fuzz/artifacts/$f/
    mkdir -p "$corpus" "$artifacts"
    local options=(-max_total_time=20 -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$artifacts")
    local dirs=("$corpus")
    if [ -d "$seeds" ]; then
      options+=(-max_len=$((2 * $(find "$seeds" -type f -printf '%s\n' | sort -n | tail -n 1))))
      dirs+=("$seeds")
    fi
    local log=$here/build-fuzz/$f.log
    if "$here/build-fuzz/fuzz/$f" "${options[@]}" "${dirs[@]}" >"$log" 2>&1; then
      grep -E '^#[0-9]+.*DONE' "$log" | tail -n 1
      note passed "fuzz:$f"
    else
      cat "$log"
      echo "$f failed; the input is in $artifacts" >&2
      note failed "fuzz:$f"
    fi
  done
}

: >"$outcomes"
stage "plain suite" plain_suite
stage "sanitizers" sanitizer_suite
stage "play cycles" play_cycles
stage "fuzzers" fuzzers

echo "===="
printf '%s\n' "${stage_lines[@]}"
passed=$(grep -c '^passed ' "$outcomes")
failed=$(grep -c '^failed ' "$outcomes")
skipped=$(sed -n 's/^skipped //p' "$outcomes" | sort -u)
line="$passed passed, $failed failed"
[ -z "$skipped" ] || line+=", $(echo "$skipped" | wc -l) skipped ($(echo "$skipped" | paste -sd, - | sed 's/,/, /g'))"
echo "$line"
[ "$failed" -eq 0 ]
