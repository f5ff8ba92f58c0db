#!/usr/bin/env bash
# Builds and runs every test: unit and end-to-end tests, then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/deps.sh" test
jobs=$(nproc)

cmake -S "$here" -B "$here/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build-test" -j "$jobs"
# Every ctest run's output goes to a log as well, for the skipped tests named at the end.
ctest_log=$(mktemp)
trap 'rm -f "$ctest_log"' EXIT
ctest --test-dir "$here/build-test" --output-on-failure --no-tests=error -j "$jobs" | tee -a "$ctest_log"

cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAMOUR_SANITIZE=ON >/dev/null
cmake --build "$here/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$here/build-asan" --output-on-failure --no-tests=error -j "$jobs" -L unit | tee -a "$ctest_log"
# Three cycles of play mode under the sanitizers: no leak, no growth.
ASAN_OPTIONS=detect_leaks=1 bash "$here/tests/e2e/show_play_cycles.sh" "$here/build-asan/amour"
# The loaders of outside input under libFuzzer, briefly (clang).
cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DAMOUR_FUZZ=ON -DAMOUR_TESTS=OFF >/dev/null
fuzzers=$(cd "$here/fuzz" && ls *.cpp | sed 's/\.cpp$//')
cmake --build "$here/build-fuzz" -j "$jobs" --target $fuzzers fuzz_seeds
for f in $fuzzers; do
  echo "fuzzing $f"
  # The corpus grows in the build tree from run to run; the seeds are small
  # whole files, and inputs may grow to twice the largest of them.
  corpus=$here/build-fuzz/corpus/$f seeds=$here/build-fuzz/seeds/$f artifacts=$here/build-fuzz/artifacts/$f/
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time=20 -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$artifacts")
  dirs=("$corpus")
  if [ -d "$seeds" ]; then
    options+=(-max_len=$((2 * $(find "$seeds" -type f -printf '%s\n' | sort -n | tail -n 1))))
    dirs+=("$seeds")
  fi
  log=$here/build-fuzz/$f.log
  if ! "$here/build-fuzz/fuzz/$f" "${options[@]}" "${dirs[@]}" >"$log" 2>&1; then
    cat "$log"
    echo "$f failed; the input is in $artifacts" >&2
    exit 1
  fi
  grep -E '^#[0-9]+.*DONE' "$log" | tail -n 1
done
# ctest lists what did not run as "  12 - name (Skipped)".
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$ctest_log" | sort -u)
if [ -z "$skipped" ]; then
  echo "All tests passed."
else
  echo "All tests that ran passed; skipped ($(echo "$skipped" | wc -l)): $(echo "$skipped" | paste -sd, - | sed 's/,/, /g')."
fi
