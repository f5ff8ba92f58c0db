#!/usr/bin/env bash
# The window on an X display: the show opens it on the real clock, draws its
# pictures into it, takes keys from the host keyboard through the virtual
# keyboard controller (any key but Esc is ignored, Esc ends the show) and
# ends with its play-mode report.
source "$(dirname "$0")/lib.bash"
cd "$work"
have import || { echo "skipped: import is not installed"; exit 77; }
start_display 1024x768

SDL_AUDIODRIVER=dummy "$amour" --stats >out.txt 2>err.txt &
pid=$!
at_exit "kill $pid 2>/dev/null"
window=$(program_window $pid) || fail "no window appeared: $(cat err.txt)"
grep -q "running headless" err.txt && fail "the show ran headless with a display"

# Scene 1 (from 1 s on) lights a point over drifting dust: some pixels of
# the window are not black.
brightest() {
  timeout 60 import -window "$window" shot.png || fail "the screenshot did not finish"
  convert shot.png -colorspace gray -format '%[fx:maxima]' info:
}
window_lit() { within "$(brightest)" 0.05 1; }
wait_for 120 window_lit || fail "the window shows only black (brightest pixel $(brightest))"

# After another key the show goes on: its picture changes.
shot_after_key() {
  timeout 60 import -window "$window" "$1" 2>/dev/null && ! process_ended $pid && return 0
  # The window goes a moment before the program.
  wait_for 30 process_ended $pid && fail "a key other than Esc ended the show"
  fail "the screenshot did not finish"
}
send_keys "$window" a
shot_after_key after_key.png
picture_moved() {
  shot_after_key now.png
  ! cmp -s after_key.png now.png
}
wait_until 120 "the picture stood still after a key other than Esc" picture_moved
send_keys "$window" Escape
wait_for 120 process_ended $pid || { kill $pid; fail "Esc did not end the show"; }
code=0
wait $pid || code=$?
expect_eq "$code" 0 "exit code after Esc"
grep -qx "Trous de son (sous-alimentations) : [0-9]*" out.txt || fail "play-mode report: $(cat out.txt)"
grep -q "frame clock: " err.txt || fail "no --stats figures: $(cat err.txt)"
echo "ok ($(grep -E 'missed retraces|frame clock' err.txt | tr '\n' ' '))"
