#!/usr/bin/env bash
# The window on an X display: the pointer hides over the picture (at once in
# full screen, after a moment of stillness in a window), Q and Ctrl+Q end the
# show as Esc does, the window has a minimum size, a missing sound device is
# named, and a killed X connection or the window destroyed by another program
# ends the show cleanly with a complete recording.
source "$(dirname "$0")/lib.bash"
cd "$work"
have convert || { echo "skipped: convert is not installed"; exit 77; }
start_display
export SDL_AUDIODRIVER=dummy
pid=
at_exit '[ -z "$pid" ] || kill $pid 2>/dev/null'

start() {
  "$amour" "$@" >out.txt 2>err.txt &
  pid=$!
  window=$(program_window $pid) || fail "no window appeared: $(cat err.txt)"
}
# Waits for the show to end after "$1"; its exit code in $code.
wait_end() {
  wait_for 120 process_ended $pid || { kill -9 $pid; fail "$1 did not end the show"; }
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
  resize_window "$window" 1200 600
  xdotool mousemove --window "$window" "$1" 300
}
around_pointer() {
  eval "$(xdotool getmouselocation --shell)"
  convert "xwd:$display_fb" -crop "40x40+$((X - 20))+$((Y - 20))" +repage -colorspace gray \
    -format '%[fx:maxima]' info:
}
pointer_shown() { within "$(around_pointer)" 0.5 1; }
pointer_hidden() { within "$(around_pointer)" 0 0.05; }
# Moves the pointer by a pixel, to and fro.
nudge_pointer() {
  eval "$(xdotool getmouselocation --shell)"
  xdotool mousemove_relative -- $((X % 2 ? -1 : 1)) 0
}
moving_pointer_hidden() { nudge_pointer && pointer_hidden; }

# Xvfb draws its pointer into the framebuffer only once some client has set
# a cursor (a window manager does at once; without one, the program when it
# first hides it): it is moved, then left still, until it shows. Each check
# below that the pointer is hidden comes after one that it is shown.
pointer_shows_when_moved() {
  local x
  for x in 70 60 70 60 70 60 70 60 70 60; do
    xdotool mousemove --window "$window" $x 300
    wait_for 8 pointer_shown && return 0
  done
  return 1
}

# ---- in a window: shown while it moves, hidden once still, Q quits --------------
SDL_AUDIODRIVER=bogus start
grep -q "^amour: no sound device, nothing will be heard (SDL: .*bogus" err.txt ||
  fail "no word of the missing sound device: $(cat err.txt)"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 320 by 240" ||
  fail "no minimum size: $(xprop -id "$window" WM_NORMAL_HINTS)"
pointer_band 60
pointer_shows_when_moved || fail "the pointer is not shown when it moves in a window"
wait_until 20 "the pointer still shows after 20 s of stillness" pointer_hidden
# Shown again when it moves, and hidden once it has stood still for 2 s: not
# sooner, however busy the host, and not ten times later (a saturated host
# takes seconds to look at the screen).
moved=$(now_us)
nudge_pointer
wait_until 20 "the pointer is not shown when it moves again in a window" pointer_shown
wait_until 20 "the pointer still shows after 20 s of stillness" pointer_hidden
still_ms=$((($(now_us) - moved) / 1000))
((still_ms >= 2000)) || fail "the pointer hid after $still_ms ms of stillness, before 2 s"
send_keys "$window" q
wait_end "Q"
expect_played "Q"

# ---- in full screen: hidden even while it moves; Ctrl+Q quits ------------------
start --fullscreen
send_keys "$window" F11
pointer_band 60
wait_until 60 "the pointer is not shown in a window after leaving full screen" pointer_shown
send_keys "$window" F11
# A manager makes the window as large as the screen; without one it stays.
if [ -n "$display_wm" ]; then
  wait_for 60 window_has_size "$window" 1280 800 || fail "F11 did not fill the screen: the window is $(window_size "$window")"
fi
xdotool mousemove --window "$window" 60 300
# Moving all the while: only full screen hides it.
wait_until 60 "the pointer shows in full screen" moving_pointer_hidden
send_keys "$window" ctrl+q
wait_end "Ctrl+Q"
expect_played "Ctrl+Q"

# ---- the X connection killed, the window destroyed by another program: as ----
# ---- Esc, while playing and while recording ------------------------------------
# The way (an xdotool command on the window), then the line it draws on stderr.
recorded_some() { [ "$(stat -c %s rec.avi 2>/dev/null || echo 0)" -gt 100000 ]; }
ends=("windowkill|the display connection was lost: ending the show"
      "windowclose|the window was destroyed from outside: ending the show")
for end in "${ends[@]}"; do
  way=${end%%|*} said=${end#*|}
  start
  xdotool "$way" "$window"
  wait_end "xdotool $way"
  expect_played "xdotool $way"
  grep -qx "amour: $said" err.txt || fail "after xdotool $way, no '$said': $(cat err.txt)"

  # Once the recording holds some frames.
  rm -f rec.avi
  start /REC rec.avi
  wait_until 120 "the recording did not grow" recorded_some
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
