#!/usr/bin/env bash
# Play mode loops: three cycles of the show on the virtual clock, then SIGTERM
# (which acts as Esc). The show must end cleanly with its report, without a
# sanitizer report, and its memory must not grow from cycle to cycle. Meant
# above all for the sanitizer build; it runs against any build.
source "$(dirname "$0")/lib.bash"
cd "$work"

# Small quarantine: freed blocks are reused soon, so resident memory shows
# what the program holds rather than what the sanitizer keeps back.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:quarantine_size_mb=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"

# The card's WAV output tells machine time: 22050 samples of 2 bytes a second.
# One cycle is as many ticks of the 70.086 Hz retrace as it has frames.
cycle=$(cycle_frames)
cycle_bytes=$(( cycle * 44100 * 1000 / 70086 ))
deadline=$(( $(date +%s) + ${AMOUR_CYCLES_TIMEOUT:-1500} ))

"$amour" --headless --stats --audio-out play.wav >out.txt 2>err.txt &
pid=$!
trap 'kill -KILL $pid 2>/dev/null; rm -rf "$work"' EXIT

# Waits until the card's WAV output holds at least the given number of bytes.
wait_machine_bytes() {
  while [ "$(stat -c %s play.wav 2>/dev/null || echo 0)" -lt "$1" ]; do
    kill -0 $pid 2>/dev/null || fail "the show ended by itself: $(cat out.txt err.txt)"
    [ "$(date +%s)" -lt "$deadline" ] || fail "three cycles did not pass in time"
    sleep 0.2
  done
}
resident_kb() { awk '/^VmRSS:/ { print $2 }' /proc/$pid/status; }

# Resident memory three machine seconds after the end of each cycle: the
# same point of the show (early in scene 1 of the next cycle) every time.
rss=()
for k in 1 2 3; do
  wait_machine_bytes $(( 44 + k * cycle_bytes + 3 * 44100 ))
  rss+=("$(resident_kb)")
done
kill -TERM $pid
code=0
wait $pid || code=$?
trap 'rm -rf "$work"' EXIT

if grep -E "Sanitizer|runtime error" err.txt >/dev/null; then
  fail "sanitizer report: $(cat err.txt)"
fi
expect_eq "$code" 0 "exit code after SIGTERM"
expect_eq "$(cat out.txt)" "Trous de son (sous-alimentations) : 0" "play-mode report"
grep -q "frame clock: locked to the retrace, 1702[45] counts" err.txt || fail "the frame clock did not lock: $(grep 'frame clock' err.txt)"
ticks=$(awk -F': ' '/ticks counted/ { print $NF }' err.txt)
[ -n "$ticks" ] && [ "$ticks" -ge $((3 * cycle)) ] || fail "ticks counted: '${ticks}', fewer than three cycles"

# What the C heap holds when a cycle begins (every scene released) is the
# same for every cycle to the byte: a leak of a cycle shows whole. Under the
# sanitizers their own allocator holds the memory and the figures stay at the
# host's few bytes; LeakSanitizer speaks for leaks there.
heap=$(sed -n 's/^amour: heap in use when cycle 2 began: \([0-9]*\) bytes, when cycle \([0-9]*\) began: \([0-9]*\) bytes$/\1 \2 \3/p' err.txt)
read -r heap_second last_cycle heap_last <<<"$heap" || fail "no heap figures in --stats: $(cat err.txt)"
[ "$last_cycle" -ge 4 ] || fail "the heap was measured only up to cycle $last_cycle"
heap_grown=$(( heap_last - heap_second ))
[ "$heap_grown" -le 0 ] || fail "the heap held $heap_grown bytes more when cycle $last_cycle began than when cycle 2 did ($heap_second, $heap_last)"
# Resident memory stays put once the first cycle has loaded and freed
# everything once. Pages freed inside the heap stay resident, so this bound
# catches only larger growth (with the sanitizers' quarantine, noise of a few
# hundred kB).
for k in 1 2; do
  grown=$(( rss[k] - rss[0] ))
  [ "$grown" -le 1024 ] || fail "resident memory grew by $grown kB from cycle 1 to cycle $((k + 1)) (${rss[*]} kB)"
done
echo "ok (heap $heap_second B when cycle 2 began, $heap_last B when cycle $last_cycle did; resident ${rss[*]} kB after cycles 1 2 3, $ticks ticks)"
