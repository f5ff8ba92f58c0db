#!/usr/bin/env bash
# --quit-after of any value ends a play run: a time before the show listens
# to its keyboard (its first fifth of a second) ends it at its first frame,
# a later one at that machine time (70 ticks a second, counted from when the
# frame clock starts), one in the second cycle with --stats' figure for it.
source "$(dirname "$0")/lib.bash"
cd "$work"

# Ticks counted (--stats) when the show ended after --quit-after=$1 on the
# virtual clock; the run must end by itself well within the bound.
ticks_after() {
  local code=0
  timeout 60 "$amour" --headless --quit-after="$1" --stats >out.txt 2>err.txt || code=$?
  expect_eq "$code" 0 "exit code of --quit-after=$1"
  expect_eq "$(cat out.txt)" "Trous de son (sous-alimentations) : 0" "report of --quit-after=$1"
  sed -n 's/^amour: ticks counted: //p' err.txt
}

first=$(ticks_after 0)
expect_eq "$(sed -n 's/^amour: frames presented: //p' err.txt)" 1 "frames presented after --quit-after=0"
for t in 0.001 0.05 0.1 0.19; do
  expect_eq "$(ticks_after $t)" "$first" "ticks after --quit-after=$t (as after 0)"
done
for t in 0.5 1 2; do
  ticks=$(ticks_after $t)
  within "$ticks" "$(awk -v t=$t 'BEGIN { print 70 * (t - 0.25) }')" "$(awk -v t=$t 'BEGIN { print 70 * t }')" ||
    fail "--quit-after=$t ended after $ticks ticks"
done

# Past the end of the first cycle (317 s) the run ends in the second, whose
# start --stats names once.
ticks_after 320 >/dev/null
grep -qx 'amour: heap in use when cycle 2 began: [0-9]* bytes' err.txt ||
  fail "--stats in cycle 2: $(grep heap err.txt)"

# The real clock too: the run ends by itself.
code=0
timeout 60 "$amour" --headless --clock=real --quit-after=0 >out.txt 2>err.txt || code=$?
expect_eq "$code" 0 "exit code of --quit-after=0 on the real clock"
grep -qx "Trous de son (sous-alimentations) : [0-9]*" out.txt || fail "report on the real clock: $(cat out.txt)"
echo "ok"
