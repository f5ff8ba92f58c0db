#!/usr/bin/env bash
# The viewer's keys in the window, on the real clock: Space pauses (machine
# time stands still, the title says so, no underrun) and resumes; Page Down
# and Page Up start the show again at the next and the previous scene's first
# frame by a fast run; F12 writes the picture as a 1600 x 1200 PNG into the
# pictures folder and prints its path.
source "$(dirname "$0")/lib.bash"
cd "$work"
for tool in Xvfb xdotool xdg-user-dir python3; do
  have "$tool" || { echo "skipped: $tool is not installed"; exit 77; }
done

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display.txt 2>xvfb.log &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done
[ -s display.txt ] || fail "Xvfb did not start: $(cat xvfb.log)"
export DISPLAY=":$(cat display.txt)"
export HOME="$work/home"
mkdir -p "$HOME/.config" "$HOME/Bilder"
printf 'XDG_PICTURES_DIR="$HOME/Bilder"\n' >"$HOME/.config/user-dirs.dirs"

now() { date +%s.%N; }
# Waits for a window of that title; its id. The window opens twice where
# OpenGL is only a software rasteriser: the second is the one that stays.
show_window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
wait_end() {
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && { kill "$1"; fail "Esc did not end the show"; }
  wait "$1" || fail "exit code $?: $(cat err.txt)"
}
stat_of() { sed -n "s/^amour: $1//p" err.txt; }
# Starts the show in a window with --stats; the window's id in $window once
# it is up for `$1` seconds, the process's in $pid.
launch() {
  SDL_AUDIODRIVER=dummy "$amour" --stats >out.txt 2>err.txt &
  pid=$!
  show_window '^amour$' >/dev/null || fail "no window appeared: $(cat err.txt)"
  sleep "$1"
  window=$(show_window '^amour$')
}

# ---- Space: pause and resume ----------------------------------------------
began=$(now)
launch 1
xdotool windowfocus --sync "$window" key space
show_window 'paused' >/dev/null || fail "the title does not say the show is paused"
sleep 2
xdotool windowfocus --sync "$window" key space
show_window '^amour$' >/dev/null || fail "the title still says paused after the resume"
sleep 1
xdotool windowfocus --sync "$window" key F12
sleep 1
xdotool windowfocus --sync "$window" key Escape
wait_end $pid
ended=$(now)
# (Underruns on a loaded host are its timing; that the pause is none is the
# engine's test on the paced clock.)
grep -qx "Trous de son (sous-alimentations) : [0-9]*" out.txt || fail "play-mode report: $(cat out.txt)"
pauses=$(stat_of 'paused by the viewer: ' | awk '{ print $1 }')
expect_eq "$pauses" 1 "pauses counted"
paused_s=$(stat_of 'paused by the viewer: ' | awk '{ print $3 }')
machine_s=$(stat_of 'machine time: ' | awk '{ print $1 }')
# Machine time never runs ahead of the host's, and stood still while
# paused: with the pause it fits in the run's wall time, whatever the load.
awk -v m="$machine_s" -v p="$paused_s" -v b="$began" -v e="$ended" 'BEGIN { exit !(p > 0 && m + p <= e - b) }' ||
  fail "machine time $machine_s s and $paused_s s paused do not fit in $(awk -v b="$began" -v e="$ended" 'BEGIN { print e - b }') s"

# F12's file: its path alone on standard output, in the pictures folder.
picture=$(grep '\.png$' out.txt) || fail "F12 printed no path: $(cat out.txt)"
case "$picture" in "$HOME/Bilder/amour-"*.png) ;; *) fail "the picture went to $picture" ;; esac
python3 - "$picture" <<'EOF' || fail "the picture is not a 1600 x 1200 RGB PNG"
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n' and data[12:16] == b'IHDR'
width, height, depth, colour = struct.unpack('>IIBB', data[16:26])
assert (width, height, depth, colour) == (1600, 1200, 8, 2), (width, height, depth, colour)
EOF

# ---- Page Down, Page Up: jumps by a fast run -------------------------------
# Scene 1 plays from 1 s on, for 14 s: Page Down goes to position 2.
launch 3
xdotool windowfocus --sync "$window" key Next
sleep 3
xdotool windowfocus --sync "$window" key Prior
sleep 2
xdotool windowfocus --sync "$window" key Escape
wait_end $pid
grep -qx "Trous de son (sous-alimentations) : [0-9]*" out.txt || fail "no report after the jumps: $(cat out.txt)"
expect_eq "$(grep -c 'Trous de son' out.txt)" 1 "reports (one for the whole run)"
expect_eq "$(stat_of 'fast run to frame ' | awk '{ print $1 }' | tr -d :)" "$(position_start 1)" \
  "the last jump's start frame (Page Up from position 2)"
echo "ok (paused $paused_s s; $(stat_of 'fast run to frame '))"
