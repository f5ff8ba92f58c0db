# Shared helpers for the end-to-end scripts (sourced; not a test itself).
set -euo pipefail
amour=$1
work=$(mktemp -d)
# Commands to run when the script ends, last added first; then $work goes.
exit_steps=()
at_exit() { exit_steps=("$1" "${exit_steps[@]}"); }
run_exit_steps() {
  local step
  for step in "${exit_steps[@]}"; do eval "$step" || true; done
  rm -rf "$work"
}
trap run_exit_steps EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"; }
have() { command -v "$1" >/dev/null 2>&1; }
# Frame and audio-sample counts of an AVI, from ffprobe.
video_frames() {
  ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
audio_samples() {
  echo $(( $(ffmpeg -v error -i "$1" -map 0:a -f s16le - | wc -c) / 2 ))
}

# ---- Pictures and sound of a recording --------------------------------------
# The show's shape as the program describes it (--scenes): one line a
# position of a cycle (position, scene, first frame, ticks, name, title), and
# after them "# N frames a cycle, R a second". Read once, on first use.
scene_table() {
  [ -s "$work/.scenes" ] || "$amour" --scenes >"$work/.scenes" || fail "amour --scenes failed"
  cat "$work/.scenes"
}
# First frame of position p of the first cycle, and its length in ticks
# (a position occupies its length + 1 frames of a recording).
position_start() { scene_table | awk -F'\t' -v p="$1" '$1 == p { print $3; found = 1 } END { exit !found }'; }
position_length() { scene_table | awk -F'\t' -v p="$1" '$1 == p { print $4; found = 1 } END { exit !found }'; }
# The positions of a cycle, the frames it lasts and the ticks of a second.
cycle_positions() { scene_table | grep -vc '^#'; }
cycle_frames() { scene_table | sed -n 's/^# \([0-9]*\) frames a cycle.*/\1/p'; }
ticks_per_second() { scene_table | sed -n 's/^# .* frames a cycle, \([0-9]*\) a second$/\1/p'; }
# The last line of a recording's report for n frames: "n images, s,cc s".
frame_report() {
  local n=$1 rate
  rate=$(ticks_per_second)
  printf '%d images, %d,%02d s' "$n" $((n / rate)) $(((n % rate) * 100 / rate))
}
picture_bytes=192000  # 320 x 200 x rgb24
# The select filter that keeps frames n1 n2 ... of a video stream. Decoded
# with -fps_mode passthrough -pix_fmt rgb24 -f rawvideo, they come out one
# after the other in ascending order.
frame_selection() {
  local sel="" n
  for n in "$@"; do sel="${sel:+$sel+}eq(n\\,$n)"; done
  echo "select='$sel'"
}
# The k-th picture (from 0) of such a file, as raw bytes on standard output.
picture_at() { dd if="$1" bs=$picture_bytes skip="$2" count=1 status=none; }
# Number of non-zero bytes of the k-th picture: 0 means a black picture.
picture_lit_bytes() { picture_at "$1" "$2" | tr -d '\0' | wc -c; }
# Sum of all colour bytes of the k-th picture.
picture_sum() { picture_at "$1" "$2" | od -An -v -tu1 | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s + 0 }'; }
# The sound of an AVI as raw signed 16-bit little-endian samples.
extract_sound() { ffmpeg -v error -y -i "$1" -map 0:a -f s16le "$2"; }
# Samples [first, first + count) of such a file, one decimal number a line.
samples_at() {
  dd if="$1" bs=2 skip="$2" count="$3" status=none | od -An -v -td2 -w2
}
# Root mean square of samples [first, first + count).
sound_rms() {
  samples_at "$@" | awk '{ s += $1 * $1; n++ } END { printf "%.3f\n", n ? sqrt(s / n) : 0 }'
}
# Largest magnitude among samples [first, first + count).
sound_peak() {
  samples_at "$@" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }'
}
# Whether a whole sound file holds nothing but zero samples.
sound_is_silent() { [ "$(tr -d '\0' <"$1" | head -c 1 | wc -c)" -eq 0 ]; }
# One checksum a line for each video packet of an AVI, in order. Equal
# packets from our deterministic encoder mean equal pictures.
video_packet_sums() {
  ffmpeg -v error -i "$1" -map 0:v -c copy -f framemd5 - | awk -F', *' '!/^#/ { print $NF }'
}
# a <= x <= b for decimal numbers.
within() { awk -v x="$1" -v a="$2" -v b="$3" 'BEGIN { exit !(x >= a && x <= b) }'; }


# ---- Waiting ------------------------------------------------------------------
# Microseconds of the host's clock, for bounds that only a fault can reach.
now_us() { echo "${EPOCHREALTIME/./}"; }
# Runs "${@:2}" every 0.1 s until it succeeds; false if it has not within $1 seconds.
wait_for() {
  local deadline=$(($(now_us) + $1 * 1000000))
  shift
  until "$@"; do
    (($(now_us) < deadline)) || return 1
    sleep 0.1
  done
}
# As wait_for, and fails with "$2" when the time is up.
wait_until() {
  local limit=$1 what=$2
  shift 2
  wait_for "$limit" "$@" || fail "$what (after $limit s)"
}

# Whether process $1 (a child of this script) has ended.
process_ended() { ! kill -0 "$1" 2>/dev/null; }

# ---- An X display for the window tests ------------------------------------------
# start_display [WIDTHxHEIGHT]: an Xvfb of its own with a window manager
# (openbox) on it, as a desktop has; AMOUR_E2E_WM=none leaves the manager
# out. Exports DISPLAY; $display_wm is the manager's name or empty; the
# screen as shown, pointer included, is the xwd file $display_fb. Both end
# with the script. Skips the script (77) when a tool is missing.
start_display() {
  local size=${1:-1280x800} tool wm=${AMOUR_E2E_WM:-openbox}
  for tool in Xvfb xdotool xprop; do have "$tool" || { echo "skipped: $tool is not installed"; exit 77; }; done
  [ "$wm" = none ] || have "$wm" || { echo "skipped: $wm is not installed"; exit 77; }
  mkdir -p "$work/fb" "$work/wm-config"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -fbdir "$work/fb" 3>"$work/display.txt" 2>"$work/xvfb.log" &
  at_exit "kill $! 2>/dev/null"
  # Bounds that only a fault reaches: on a saturated host Xvfb may take half a minute.
  wait_for 120 test -s "$work/display.txt" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(cat "$work/display.txt")"
  display_fb=$work/fb/Xvfb_screen0
  display_wm=""
  [ "$wm" = none ] && return 0
  # The manager's own settings are the system's, none from this user's home.
  XDG_CONFIG_HOME=$work/wm-config "$wm" --sm-disable >"$work/wm.log" 2>&1 &
  at_exit "kill $! 2>/dev/null"
  wait_for 120 manager_running || fail "$wm did not start: $(cat "$work/wm.log")"
  display_wm=$wm
}
# Whether a window manager has announced itself on the display.
manager_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# The window of process $1, found by its _NET_WM_PID: the newest one mapped,
# once it has stayed the newest for a second (a program may replace its
# first window). Its id on standard output.
program_window() {
  local pid=$1 seen="" since=0 w deadline=$(($(now_us) + 120000000))
  while (($(now_us) < deadline)); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort -n | tail -n 1)
    if [ -z "$w" ] || [ "$w" != "$seen" ]; then
      seen=$w since=$(now_us)
    elif (($(now_us) - since >= 1000000)); then
      echo "$w"
      return 0
    fi
    sleep 0.1
  done
  fail "no window of process $pid appeared ($(windows_of "$pid"))"
}
# What the display holds of process $1's windows, for a message.
windows_of() {
  local w
  for w in $(xdotool search --pid "$1" 2>/dev/null); do
    echo -n "window $w $(xwininfo -id "$w" 2>/dev/null | sed -n 's/^ *Map State: //p'); "
  done
  [ -z "$display_wm" ] || manager_running || echo -n "the window manager is gone; "
  echo -n "all windows: $(xdotool search --name . 2>/dev/null | wc -l)"
}
# Gives window $1 the keyboard, through the manager when there is one.
focus_window() {
  if [ -n "$display_wm" ]; then
    timeout 60 xdotool windowactivate --sync "$1" || fail "window $1 could not be activated"
  else
    timeout 60 xdotool windowfocus --sync "$1" || fail "window $1 could not be focused"
  fi
}
# Types keys "${@:2}" into window $1.
send_keys() {
  focus_window "$1"
  xdotool key "${@:2}"
}
# Width and height of window $1, as "W H".
window_size() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
  echo "$WIDTH $HEIGHT"
}
window_has_size() { [ "$(window_size "$1")" = "$2 $3" ]; }
# Asks for window $1 to be $2 x $3 until it is (a manager ignores the
# request while the window is in full screen, say, or on its way out).
resize_window() {
  local _
  for _ in $(seq 20); do
    xdotool windowsize "$1" "$2" "$3"
    wait_for 3 window_has_size "$@" && return 0
  done
  fail "window $1 did not become $2 x $3: it is $(window_size "$1")"
}

# ---- The Debian package ---------------------------------------------------------
# Makes the package of the build holding $amour in $work; prints its path.
build_package() {
  local build version
  build=$(dirname "$amour")
  version=$("$amour" --version | awk 'NR == 1 { print $2 }')
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >cpack.log 2>&1) ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  local deb=$work/amour_${version}-1_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work")"
  echo "$deb"
}
