#!/usr/bin/env bash
# The suite on a busy machine: with 2 x nproc busy loops beside it, runs
# ./test.sh SUITE_RUNS times in a row (3 by default), then the unit tests
# on the real clock CLOCK_RUNS times (50 by default); 0 leaves a part out.
# Prints each run's outcome and time; exits non-zero when any run failed.
# Usage: scripts/soak.sh [SUITE_RUNS [CLOCK_RUNS]]
set -uo pipefail
set -m  # each run in a process group of its own
here=$(cd "$(dirname "$0")/.." && pwd)
suite_runs=${1:-3}
clock_runs=${2:-50}
logs=$here/build-soak
mkdir -p "$logs"

loops=()
child=""
# Stops the busy loops, and the run under way with all it started (its
# process group, job control being on).
stop_all() {
  local pid
  set +m  # no word from the shell of each loop it ends
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null; done
  loops=()
  [ -z "$child" ] || kill -- "-$child" 2>/dev/null
}
trap stop_all EXIT
trap 'exit 143' TERM INT
for _ in $(seq $((2 * $(nproc)))); do
  nice -n 0 yes >/dev/null &
  loops+=($!)
done
echo "soak: ${#loops[@]} busy loops; load average $(cut -d' ' -f1-3 /proc/loadavg)"

failures=0
# Runs "$@" as run $1 of part $2, its output in a log; one line of outcome.
run() {
  local part=$1 n=$2 log
  shift 2
  log=$logs/$part-$n.log
  local started=$SECONDS code=0
  # In the background, so that a signal to the soak stops it at once.
  "$@" >"$log" 2>&1 &
  child=$!
  wait $child || code=$?
  child=""
  local outcome=passed
  grep -q '^\[  SKIPPED \]' "$log" && outcome="passed, with tests skipped"
  [ $code -eq 0 ] || { outcome="FAILED (exit $code; $log)"; failures=$((failures + 1)); }
  echo "$part run $n: $outcome in $((SECONDS - started)) s, load average $(cut -d' ' -f1 /proc/loadavg)"
  [ "$part" != suite ] || tail -n 6 "$log" | sed 's/^/    /'
}

for n in $(seq "$suite_runs"); do run suite "$n" "$here/test.sh"; done

if [ "$clock_runs" -gt 0 ]; then
  build=$here/build-test
  [ -x "$build/tests/test_pc" ] && [ -x "$build/tests/test_clock" ] ||
    { echo "soak: no $build/tests/test_pc or test_clock: run ./test.sh first" >&2; exit 1; }
  # Every unit test that runs the machine on the host's clock.
  real_clock_tests() {
    "$build/tests/test_pc" --gtest_filter='Real*' &&
      "$build/tests/test_clock" --gtest_filter='*OnTheRealClock*'
  }
  for n in $(seq "$clock_runs"); do run real-clock "$n" real_clock_tests; done
fi
echo "soak: $failures failed run(s)"
[ $failures -eq 0 ]
