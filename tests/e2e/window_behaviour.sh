#!/usr/bin/env bash
# The window on an X display: the pointer hides over the picture (at once in
# full screen, after a moment of stillness in a window), Q and Ctrl+Q end the
# show as Esc does, the window has a minimum size, a missing sound device is
# named, and a killed X connection or the window destroyed by another program
# ends the show cleanly with a complete recording.
source "$(dirname "$0")/lib.bash"
cd "$work"
for tool in Xvfb xdotool xprop convert; do
  have "$tool" || { echo "skipped: $tool is not installed"; exit 77; }
done

# Xvfb's framebuffer file holds the screen as shown, pointer included (a
# screenshot taken through the server leaves the pointer out).
mkdir fb
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -fbdir "$work/fb" 3>display.txt 2>xvfb.log &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done
[ -s display.txt ] || fail "Xvfb did not start: $(cat xvfb.log)"
export DISPLAY=":$(cat display.txt)"
export SDL_AUDIODRIVER=dummy

start() {
  "$amour" "$@" >out.txt 2>err.txt &
  pid=$!
  timeout 20 xdotool search --sync --name '^amour$' >/dev/null || fail "no window appeared: $(cat err.txt)"
  # The first window may be replaced by one without OpenGL: take the newest.
  sleep 1
  window=$(xdotool search --name '^amour$' | tail -1)
}
# Waits for the show to end after "$1"; its exit code in $code.
wait_end() {
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { kill -9 $pid; fail "$1 did not end the show"; }
  code=0
  wait $pid || code=$?
}
expect_played() {
  expect_eq "$code" 0 "exit code after $1"
  grep -qx "Trous de son (sous-alimentations) : [0-9]*" out.txt || fail "play-mode report after $1: $(cat out.txt)"
}
# The window is made wider than 4:3, so that a black band lies left of the
# picture; the pointer is put in it. Brightest grey (0..1) around the pointer.
pointer_band() {
  xdotool windowsize "$window" 1200 600
  sleep 0.3
  xdotool mousemove --window "$window" "$1" 300
}
around_pointer() {
  eval "$(xdotool getmouselocation --shell)"
  convert "xwd:fb/Xvfb_screen0" -crop "40x40+$((X - 20))+$((Y - 20))" +repage -colorspace gray \
    -format '%[fx:maxima]' info:
}
pointer_shown() { within "$(around_pointer)" 0.5 1; }
pointer_hidden() { within "$(around_pointer)" 0 0.05; }

# Xvfb draws its pointer into the framebuffer only once some client has set
# a cursor; each check below that the pointer is hidden therefore comes
# after one that it is shown.

# ---- in a window: shown while it moves, hidden once still, Q quits --------------
SDL_AUDIODRIVER=bogus start
grep -q "^amour: no sound device, nothing will be heard (SDL: .*bogus" err.txt ||
  fail "no word of the missing sound device: $(cat err.txt)"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 320 by 240" ||
  fail "no minimum size: $(xprop -id "$window" WM_NORMAL_HINTS)"
pointer_band 60
sleep 3
xdotool mousemove --window "$window" 70 300
sleep 0.5
pointer_shown || fail "the pointer is not shown when it moves in a window"
sleep 3
pointer_hidden || fail "the pointer still shows after 3 s of stillness"
xdotool windowfocus --sync "$window" key q
wait_end "Q"
expect_played "Q"

# ---- in full screen: hidden even while it moves; Ctrl+Q quits ------------------
start --fullscreen
pointer_band 60
xdotool windowfocus --sync "$window" key F11
xdotool mousemove --window "$window" 70 300
sleep 0.5
pointer_shown || fail "the pointer is not shown in a window after leaving full screen"
xdotool windowfocus --sync "$window" key F11
xdotool mousemove --window "$window" 60 300
sleep 0.5
pointer_hidden || fail "the pointer shows in full screen"
xdotool windowfocus --sync "$window" key ctrl+q
wait_end "Ctrl+Q"
expect_played "Ctrl+Q"

# ---- the X connection killed, the window destroyed by another program: as ----
# ---- Esc, while playing and while recording ------------------------------------
# The way (an xdotool command on the window), then the line it draws on stderr.
ends=("windowkill|the display connection was lost: ending the show"
      "windowclose|the window was destroyed from outside: ending the show")
for end in "${ends[@]}"; do
  way=${end%%|*} said=${end#*|}
  start
  xdotool "$way" "$window"
  wait_end "xdotool $way"
  expect_played "xdotool $way"
  grep -qx "amour: $said" err.txt || fail "after xdotool $way, no '$said': $(cat err.txt)"

  rm -f rec.avi
  start /REC rec.avi
  sleep 1
  xdotool "$way" "$window"
  wait_end "xdotool $way while recording"
  expect_eq "$code" 0 "exit code of a recording after xdotool $way"
  frames=$(sed -n 's/^\([0-9]*\) images.*/\1/p' out.txt)
  grep -qx "Enregistrement rec.avi : termine" out.txt || fail "recording report after xdotool $way: $(cat out.txt)"
  [ "${frames:-0}" -gt 0 ] || fail "no frames recorded before xdotool $way: $(cat out.txt)"
  if have ffprobe; then
    expect_eq "$(video_frames rec.avi)" "$frames" "video frames of the recording after xdotool $way"
    expect_eq "$(audio_samples rec.avi)" "$((frames * 315))" "audio samples of the recording after xdotool $way"
  fi
done
echo "ok"
