#!/usr/bin/env bash
# Whole-program and kernel figures in one table: the time of a fast recording
# of the whole show against its length, with the default encoder threads,
# with --jobs=1 and on two processors (taskset -c 0,1), idle and shared with
# 16 busy loops; the show's own thread alone (a play of the same length on
# the virtual clock) and the recording against it; ffmpeg's own ZMBV encoder
# on the same pictures; the recording's peak resident memory at 1 to 64
# encoder threads; the palette loops; each scene's slowest drawing step; and
# the cost of the voice mixer and the music renderer per second of sound.
# Each timed figure is the median of AMOUR_BENCH_RUNS runs, the runs of the
# figures compared taken in turn so that a drifting load touches them alike.
# The machine's load average is printed with the figures. Builds what it
# needs (Release, with the benchmarks) in build-bench/.
# Usage: scripts/bench.sh
# Environment: AMOUR_BENCH_BUILD (build directory), AMOUR_BENCH_TYPE (build
# type, default Release), AMOUR_BENCH_JOBS (parallel build jobs),
# AMOUR_BENCH_RUNS (runs of each timed figure, default 5),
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
runs=${AMOUR_BENCH_RUNS:-5}
# record NAME RUN [COMMAND PREFIX...] -- [HOST OPTIONS...]: one whole-show
# /FAST recording under time -v, its figures in NAME.RUN.time and NAME.out.
record() {
  local name=$1 run=$2; shift 2
  local prefix=()
  while [ "$1" != -- ]; do prefix+=("$1"); shift; done; shift
  /usr/bin/time -v -o "$name.$run.time" "${prefix[@]}" "$build/amour" --headless "$@" /REC "$name.avi" /FAST >"$name.out"
  grep -q "termine" "$name.out" || { echo "the recording failed: $(cat "$name.out")" >&2; exit 1; }
}
# play NAME RUN SECONDS [COMMAND PREFIX...]: the show's thread alone, a play
# of the same length on the virtual clock.
play() {
  local name=$1 run=$2 seconds=$3; shift 3
  /usr/bin/time -v -o "$name.$run.time" "$@" "$build/amour" --headless --quit-after="$seconds" >/dev/null
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The median over the runs of NAME of one figure (wall, cpu, peak).
wall_of() { elapsed_seconds "$1"; }
cpu_of() { calc "%.2f" "$(time_field "$1" "User time") + $(time_field "$1" "System time")"; }
peak_of() { time_field "$1" "Maximum resident set size"; }
figure() {
  local what=$1 name=$2 f
  for f in "$name".*.time; do printf '%s\n' "$("${what}_of" "$f")"; done | median
}
wall() { figure wall "$1"; }
cpu() { figure cpu "$1"; }
# The median of the ratios A/B of the walls, run by run.
paired() {
  local a=$1 b=$2 r
  for ((r = 1; r <= runs; r++)); do calc "%.4f\n" "$(wall_of "$a.$r.time") / $(wall_of "$b.$r.time")"; done | median
}
# Busy loops on processors 0 and 1, for as long as the figures that share them.
busy_pids=()
start_busy() {
  local i
  for ((i = 0; i < 16; i++)); do taskset -c 0,1 sh -c 'while :; do :; done' & busy_pids+=($!); done
}
stop_busy() { kill "${busy_pids[@]}" 2>/dev/null || true; wait "${busy_pids[@]}" 2>/dev/null || true; busy_pids=(); }
trap 'stop_busy; rm -rf "$tmp"' EXIT

echo "Recording the whole show: default jobs, --jobs=1, the play of the same length ($runs runs each) ..." >&2
record rec 0 --  # the length of the show, and a warm start
frames=$(awk '/images/ { print $1 }' rec.out)
show_s=$(calc "%.2f" "$frames / 70")
play_s=$(calc "%.2f" "$frames / 70")
for ((r = 1; r <= runs; r++)); do
  record rec $r --
  play alone $r "$play_s"
  record one $r -- --jobs=1
done
rm -f rec.0.time
have_taskset=0
if command -v taskset >/dev/null; then
  have_taskset=1
  echo "... on two processors, idle and shared with 16 busy loops ..." >&2
  for ((r = 1; r <= runs; r++)); do record two $r taskset -c 0,1 --; done
  start_busy
  for ((r = 1; r <= runs; r++)); do
    record busy $r taskset -c 0,1 --
    record busyone $r taskset -c 0,1 -- --jobs=1
  done
  stop_busy
fi
cmp -s rec.avi one.avi || { echo "--jobs=1 recorded other bytes" >&2; exit 1; }
echo "... the peak memory at 1 to 64 encoder threads ..." >&2
peaks=()
for jobs in 1 2 4 8 16 32 64; do
  record mem$jobs 1 -- --jobs=$jobs
  cmp -s rec.avi mem$jobs.avi || { echo "--jobs=$jobs recorded other bytes" >&2; exit 1; }
  peaks+=("$jobs:$(calc "%.1f" "$(peak_of mem$jobs.1.time) / 1024")")
  rm -f mem$jobs.avi
done
ours_s=$(wall rec)
ours_cpu=$(cpu rec)
peak_kb=$(figure peak rec)
largest_peak_kb=$(for jobs in 1 2 4 8 16 32 64; do peak_of mem$jobs.1.time; done | sort -g | tail -1)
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
row "the show's thread alone (play of ${play_s} s), wall" "$(wall alone) s" ""
row "  the recording against it, paired" "$(paired rec alone)x" "<= 1.25x $(verdict "$(paired rec alone) <= 1.25")"
row "same with --jobs=1, wall / CPU" "$(wall one) s / $(cpu one) s" "$(calc "%.1f" "$show_s / $(wall one)")x real time"
row "  speed-up of the default jobs, paired" "$(calc "%.2f" "1 / $(paired rec one)")x" ""
if [ $have_taskset = 1 ]; then
  row "same on two processors (taskset -c 0,1), wall / CPU" "$(wall two) s / $(cpu two) s" \
    ">= 35x $(verdict "$show_s / $(wall two) >= 35") ($(calc "%.1f" "$show_s / $(wall two)")x)"
  row "  two processors with 16 busy loops, default / --jobs=1" "$(wall busy) s / $(wall busyone) s" \
    "<= 1.1x $(verdict "$(paired busy busyone) <= 1.1") ($(paired busy busyone)x paired)"
fi
if [ -n "$ff_s" ]; then
  row "ffmpeg ZMBV, same $ff_frames pictures, wall clock" "${ff_s} s" ""
  row "  same, CPU time of the encoder alone" "${ff_cpu} s" "ours faster $(verdict "$ours_cpu < $ff_cpu")"
  row "  its video stream" "$(calc "%.1f" "$ff_video / 1048576") MiB" ""
fi
row "peak resident memory of the recording" "$(calc "%.1f" "$peak_kb / 1024") MiB" "< 48 MiB $(verdict "$peak_kb < 49152")"
row "  at --jobs=${peaks[0]%%:*} to ${peaks[-1]%%:*} (jobs:MiB)" "$(calc "%.1f" "$largest_peak_kb / 1024") MiB" \
  "< 48 MiB $(verdict "$largest_peak_kb < 49152") ${peaks[*]}"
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
