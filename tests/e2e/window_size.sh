#!/usr/bin/env bash
# The window's size and place under a window manager, on a small screen
# (800 x 600): it opens at the largest multiple of 320 x 240 whose frame,
# title bar included, fits the screen (640 x 480), the frame wholly on it;
# leaving full screen gives back the size and place it had, toggle after
# toggle, by F11 and by Alt+Enter, from a window and after --fullscreen, and
# a size the user chose; the minimum size holds however it started.
source "$(dirname "$0")/lib.bash"
cd "$work"
have xwininfo || { echo "skipped: xwininfo is not installed"; exit 77; }
AMOUR_E2E_WM=${AMOUR_E2E_WM:-openbox} start_display 800x600
[ -n "$display_wm" ] || { echo "skipped: needs a window manager"; exit 77; }
export SDL_AUDIODRIVER=dummy
pid=
at_exit '[ -z "$pid" ] || kill $pid 2>/dev/null'

start() {
  "$amour" "$@" >out.txt 2>err.txt &
  pid=$!
  window=$(program_window $pid) || fail "no window appeared: $(cat err.txt)"
}
quit() {
  send_keys "$window" Escape
  wait_for 30 process_ended $pid || { kill -9 $pid; fail "Esc did not end the show"; }
  wait $pid || fail "exit code $? after Esc: $(cat err.txt)"
  pid=
}
# The manager's frame around window $1 (the window's topmost ancestor below
# the root): "W H X Y".
frame_of() {
  local w=$1 parent
  while parent=$(xwininfo -tree -id "$w" | awk '/Parent window id/ { print $4 }') &&
        [ "$parent" != "$(xwininfo -root | awk '/Window id/ { print $4 }')" ]; do
    w=$parent
  done
  xwininfo -id "$w" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                           /Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h, x, y }'
}
# "W H" of the window, then its frame: what a toggle must give back.
placement() { echo "$(window_size "$window") / $(frame_of "$window")"; }
frame_on_screen() {
  local w h x y
  read -r w h x y <<<"$(frame_of "$window")"
  ((x >= 0 && y >= 0 && x + w <= 800 && y + h <= 600))
}
# Toggles full screen with key $1, waits for the screen to be filled, then
# toggles back and waits for placement "$2" (it may take the manager a
# moment to settle).
toggle_twice() {
  send_keys "$window" "$1"
  wait_for 10 window_has_size "$window" 800 600 || fail "$1 did not fill the screen: $(placement)"
  send_keys "$window" "$1"
  wait_for 10 placement_is "$2" || fail "leaving full screen by $1: $(placement), not $2 as before"
}
placement_is() { [ "$(placement)" = "$1" ]; }
has_minimum_size() { xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 320 by 240"; }

# ---- from a window: 640 x 480 with its frame on the screen, then 8 toggles -------
start
expect_eq "$(window_size "$window")" "640 480" "first size on an 800 x 600 screen"
frame_on_screen || fail "the frame is not wholly on the screen: $(frame_of "$window")"
has_minimum_size || fail "no minimum size: $(xprop -id "$window" WM_NORMAL_HINTS)"
before=$(placement)
for key in F11 alt+Return F11 alt+Return; do toggle_twice "$key" "$before"; done
# A size the user chose is the one given back.
resize_window "$window" 500 400
before=$(placement)
toggle_twice F11 "$before"
quit

# ---- after --fullscreen: the window's own size and place, the minimum size -----
start --fullscreen
wait_for 10 window_has_size "$window" 800 600 || fail "--fullscreen did not fill the screen: $(placement)"
send_keys "$window" F11
wait_for 10 window_has_size "$window" 640 480 || fail "leaving --fullscreen: $(placement), not 640 x 480"
frame_on_screen || fail "after --fullscreen, the frame is not wholly on the screen: $(frame_of "$window")"
has_minimum_size || fail "no minimum size after --fullscreen: $(xprop -id "$window" WM_NORMAL_HINTS)"
before=$(placement)
for key in F11 alt+Return F11; do toggle_twice "$key" "$before"; done
quit
echo "ok"
