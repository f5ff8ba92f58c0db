#!/usr/bin/env bash
# Whole-program and kernel figures in one table: the time of a fast recording
# of the whole show against its length, with the default encoder threads,
# with --jobs=1 and on two processors (taskset -c 0,1); the show's own thread
# per frame; ffmpeg's own ZMBV encoder on the same pictures; the recording's
# peak resident memory; the palette loops; each scene's slowest drawing step;
# and the cost of the voice mixer and the music renderer per second of sound.
# The machine's load average is printed with the figures. Builds what it
# needs (Release, with the benchmarks) in build-bench/.
# Usage: scripts/bench.sh
# Environment: AMOUR_BENCH_BUILD (build directory), AMOUR_BENCH_TYPE (build
# type, default Release), AMOUR_BENCH_JOBS (parallel build jobs),
# AMOUR_BENCH_FFMPEG=0 (skip ffmpeg's encoder, which takes about 15 minutes).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${AMOUR_BENCH_BUILD:-$here/build-bench}
type=${AMOUR_BENCH_TYPE:-Release}
"$here/scripts/deps.sh" test
[ -x /usr/bin/time ] || { echo "bench.sh needs /usr/bin/time (Debian package 'time')" >&2; exit 1; }

echo "Building ($type) in $build ..." >&2
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DAMOUR_BENCH=ON -DAMOUR_TESTS=OFF >/dev/null
cmake --build "$build" -j "${AMOUR_BENCH_JOBS:-$(nproc)}" --target amour audios amour_bench >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# Seconds from the "Elapsed (wall clock)" field of time -v: [h:]m:ss.ss.
elapsed_seconds() {
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($NF, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$1"
}
time_field() { awk -F': ' -v key="$2" 'index($0, key) { print $NF }' "$1"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# record NAME [COMMAND PREFIX...] -- [HOST OPTIONS...]: one whole-show /FAST
# recording under time -v, its figures in NAME.time and NAME.out.
record() {
  local name=$1; shift
  local prefix=()
  while [ "$1" != -- ]; do prefix+=("$1"); shift; done; shift
  /usr/bin/time -v -o "$name.time" "${prefix[@]}" "$build/amour" --headless "$@" /REC "$name.avi" /FAST >"$name.out"
  grep -q "termine" "$name.out" || { echo "the recording failed: $(cat "$name.out")" >&2; exit 1; }
}
wall() { elapsed_seconds "$1.time"; }
cpu() { calc "%.2f" "$(time_field "$1.time" "User time") + $(time_field "$1.time" "System time")"; }

echo "Recording the whole show: default jobs, --jobs=1, two processors ..." >&2
record rec --
record one -- --jobs=1
have_taskset=0
if command -v taskset >/dev/null; then
  record two taskset -c 0,1 --
  have_taskset=1
fi
cmp -s rec.avi one.avi || { echo "--jobs=1 recorded other bytes" >&2; exit 1; }
frames=$(awk '/images/ { print $1 }' rec.out)
show_s=$(calc "%.2f" "$frames / 70")
ours_s=$(wall rec)
ours_cpu=$(cpu rec)
peak_kb=$(time_field rec.time "Maximum resident set size")
ours_size=$(stat -c %s rec.avi)
# Bytes of a file's video stream alone, the figure both encoders are compared on.
video_bytes() { ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" | awk '{ s += $1 } END { print s + 0 }'; }
ours_video=$(video_bytes rec.avi)
jobs=$(nproc)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

ff_s="" ff_cpu="" ff_frames="" ff_video=""
if [ "${AMOUR_BENCH_FFMPEG:-1}" != 0 ]; then
  echo "Encoding the same pictures with ffmpeg's ZMBV encoder ..." >&2
  ffmpeg -v error -i rec.avi -map 0:v -f rawvideo -pix_fmt bgr0 - |
    /usr/bin/time -v -o ff.time ffmpeg -v error -y -f rawvideo -pix_fmt bgr0 -s 320x200 -r 70 -i - \
      -c:v zmbv -g 300 ff.avi
  ff_s=$(elapsed_seconds ff.time)
  ff_cpu=$(calc "%.2f" "$(time_field ff.time "User time") + $(time_field ff.time "System time")")
  ff_frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 ff.avi)
  ff_video=$(video_bytes ff.avi)
fi

echo "Running the kernels ..." >&2
"$build/bench/amour_bench" --benchmark_filter='BM_Scene[0-9]+Step|BM_MixVoices|BM_MusicRender|BM_PaletteLoop' \
  --benchmark_format=json >kernels.json 2>kernels.err
# name, key, value for the fields this table uses.
awk -F': ' '
  /"name":/ { gsub(/[",]/, "", $2); name = $2 }
  /"(items_per_second|slowest_us|median_us|error_message)":/ {
    key = $1; gsub(/[" ]/, "", key); v = $2; gsub(/[",]/, "", v); print name, key, v
  }' kernels.json >kernels.txt
kernel() { awk -v n="$1" -v k="$2" '$1 == n && $2 == k { print $3 }' kernels.txt; }

verdict() { awk "BEGIN { print ($1) ? \"ok\" : \"MISSED\" }"; }
row() { printf '| %-50s | %12s | %-20s |\n' "$1" "$2" "$3"; }
rule() { printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..52})" "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..22})"; }

echo
row "figure" "value" "target"
rule
row "load average before / after the recordings" "$load_before" "$load_after"
row "show length ($frames frames at 70 Hz)" "${show_s} s" ""
row "whole-show /FAST recording, $jobs jobs, wall clock" "${ours_s} s" ""
row "  same, CPU time" "${ours_cpu} s" ""
row "  faster than real time" "$(calc "%.1f" "$show_s / $ours_s")x" ">= 60x $(verdict "$show_s / $ours_s >= 60")"
row "  the show's thread per frame (wall / frames)" "$(calc "%.1f" "$ours_s * 1000000 / $frames") us" ""
row "  file size, with its sound / its video stream" \
  "$(calc "%.1f" "$ours_size / 1048576") / $(calc "%.1f" "$ours_video / 1048576") MiB" ""
row "same with --jobs=1, wall / CPU" "$(wall one) s / $(cpu one) s" "$(calc "%.1f" "$show_s / $(wall one)")x real time"
row "  speed-up of the default jobs" "$(calc "%.2f" "$(wall one) / $ours_s")x" ""
if [ $have_taskset = 1 ]; then
  row "same on two processors (taskset -c 0,1), wall / CPU" "$(wall two) s / $(cpu two) s" \
    ">= 35x $(verdict "$show_s / $(wall two) >= 35") ($(calc "%.1f" "$show_s / $(wall two)")x)"
fi
if [ -n "$ff_s" ]; then
  row "ffmpeg ZMBV, same $ff_frames pictures, wall clock" "${ff_s} s" ""
  row "  same, CPU time of the encoder alone" "${ff_cpu} s" "ours faster $(verdict "$ours_cpu < $ff_cpu")"
  row "  its video stream" "$(calc "%.1f" "$ff_video / 1048576") MiB" ""
fi
row "peak resident memory of the recording" "$(calc "%.1f" "$peak_kb / 1024") MiB" "< 48 MiB $(verdict "$peak_kb < 49152")"
for s in 01 02 03 04 05 06 07 08 09 10 11 12 14; do
  slow=$(kernel "BM_Scene${s}Step" slowest_us)
  median=$(kernel "BM_Scene${s}Step" median_us)
  if [ -n "$slow" ]; then
    row "scene $s drawing step, slowest (median)" "$(calc "%.2f" "$slow / 1000") ms" "median $(calc "%.2f" "$median / 1000") ms"
  else
    row "scene $s drawing step" "no kernel" ""
  fi
done
for name in $(awk '$1 ~ /^BM_PaletteLoop/ && $2 == "items_per_second" { print $1 }' kernels.txt); do
  row "${name#BM_PaletteLoop_} palette loop, one picture" "$(calc "%.1f" "64000 * 1000000 / $(kernel "$name" items_per_second)") us" ""
done
# Cost per second of sound: 22050 samples at the measured samples per second.
for name in $(awk '$1 ~ /^BM_(MixVoices|MusicRender)/ && $2 == "items_per_second" { print $1 }' kernels.txt); do
  ips=$(kernel "$name" items_per_second)
  row "${name#BM_} per second of sound" "$(calc "%.3f" "22050 * 1000 / $ips") ms" "$(calc "%.2f" "22050 * 100 / $ips") % of a core"
done
awk '$2 == "error_message"' kernels.txt | while read -r name _ msg; do row "$name" "skipped" "$msg"; done
