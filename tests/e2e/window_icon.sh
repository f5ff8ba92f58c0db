#!/usr/bin/env bash
# The window carries the program's icon: the 64 x 64 pixels of the theme's
# icon, as the window manager reads them (_NET_WM_ICON, one ARGB word each).
source "$(dirname "$0")/lib.bash"
have ffmpeg || { echo "skipped: ffmpeg is not installed"; exit 77; }
icon=$(dirname "$amour")/icons/hicolor/64x64/apps/amour.png
[ -f "$icon" ] || fail "no icon at $icon"
cd "$work"
start_display 1024x768

SDL_AUDIODRIVER=dummy "$amour" >out.txt 2>err.txt &
pid=$!
at_exit "kill $pid 2>/dev/null"
window=$(program_window $pid) || fail "no window appeared: $(cat err.txt)"
xprop -id "$window" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= *//' | tr -d ' ' | tr ',' '\n' >shown.txt
kill $pid

# The PNG as the same words: alpha, red, green, blue from high to low byte.
{
  echo 64
  echo 64
  ffmpeg -v error -i "$icon" -pix_fmt rgba -f rawvideo - | od -An -v -tu1 -w4 |
    awk '{ printf "%.0f\n", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }'
} >wanted.txt
expect_eq "$(head -2 shown.txt | tr '\n' ' ')" "64 64 " "size of the window's icon"
cmp -s shown.txt wanted.txt || fail "the window's icon differs from $icon ($(diff shown.txt wanted.txt | head -3))"
echo "ok"
