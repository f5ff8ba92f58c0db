#!/usr/bin/env bash
# Builds and runs every test: unit and end-to-end tests, then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/deps.sh" test
jobs=$(nproc)

cmake -S "$here" -B "$here/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMOUR_WERROR=ON >/dev/null
cmake --build "$here/build-test" -j "$jobs"
ctest --test-dir "$here/build-test" --output-on-failure -j "$jobs"

cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAMOUR_SANITIZE=ON -DAMOUR_WERROR=ON >/dev/null
cmake --build "$here/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$here/build-asan" --output-on-failure -j "$jobs" -L unit
# Three cycles of play mode under the sanitizers: no leak, no growth.
ASAN_OPTIONS=detect_leaks=1 bash "$here/tests/e2e/show_play_cycles.sh" "$here/build-asan/amour"
# The loaders of outside input under libFuzzer, briefly (clang).
cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DAMOUR_FUZZ=ON -DAMOUR_TESTS=OFF -DAMOUR_WERROR=ON >/dev/null
fuzzers=$(cd "$here/fuzz" && ls *.cpp | sed 's/\.cpp$//')
cmake --build "$here/build-fuzz" -j "$jobs" --target $fuzzers
for f in $fuzzers; do
  echo "fuzzing $f"
  mkdir -p "$here/build-fuzz/corpus/$f"
  # Seed the loaders with the show's own files.
  case $f in
    wav_fuzz) cp "$here"/build-test/audios/*.wav "$here/build-fuzz/corpus/$f/" ;;
    s3m_fuzz) cp "$here"/build-test/audios/*.s3m "$here/build-fuzz/corpus/$f/" ;;
  esac
  "$here/build-fuzz/fuzz/$f" -max_total_time=20 -max_len=4096 -rss_limit_mb=1024 \
    "$here/build-fuzz/corpus/$f" 2>&1 | tail -n 2
done
echo "All tests passed."
