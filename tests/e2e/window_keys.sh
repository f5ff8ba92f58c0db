#!/usr/bin/env bash
# The window on an X display: the show opens it on the real clock, draws its
# pictures into it, takes keys from the host keyboard through the virtual
# keyboard controller (any key but Esc is ignored, Esc ends the show) and
# ends with its play-mode report.
source "$(dirname "$0")/lib.bash"
cd "$work"
for tool in Xvfb xdotool import; do
  have "$tool" || { echo "skipped: $tool is not installed"; exit 77; }
done

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display.txt 2>xvfb.log &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done
[ -s display.txt ] || fail "Xvfb did not start: $(cat xvfb.log)"
export DISPLAY=":$(cat display.txt)"

SDL_AUDIODRIVER=dummy "$amour" --stats >out.txt 2>err.txt &
pid=$!
window=$(timeout 20 xdotool search --sync --name '^amour$' | head -1) || fail "no window appeared: $(cat err.txt)"
grep -q "running headless" err.txt && fail "the show ran headless with a display"

# Scene 1 (from 1 s on) lights a point over drifting dust: some pixels of
# the window are not black.
sleep 5
import -window "$window" shot.png
lit=$(convert shot.png -colorspace gray -format '%[fx:maxima]' info:)
within "$lit" 0.05 1 || fail "the window shows only black (brightest pixel $lit)"

xdotool windowfocus --sync "$window" key a
sleep 1
kill -0 $pid 2>/dev/null || fail "a key other than Esc ended the show"
xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { kill $pid; fail "Esc did not end the show"; }
code=0
wait $pid || code=$?
expect_eq "$code" 0 "exit code after Esc"
grep -qx "Trous de son (sous-alimentations) : [0-9]*" out.txt || fail "play-mode report: $(cat out.txt)"
grep -q "frame clock: " err.txt || fail "no --stats figures: $(cat err.txt)"
echo "ok ($(grep -E 'missed retraces|frame clock' err.txt | tr '\n' ' '))"
