#!/usr/bin/env bash
# Whole-program and kernel figures in one table: the time of a fast recording
# of the whole show against its length, ffmpeg's own ZMBV encoder on the same
# pictures, the recording's peak resident memory, each scene's slowest drawing
# step, and the cost of the voice mixer and the music renderer per second of
# sound. Builds what it needs (Release, with the benchmarks) in build-bench/.
# Usage: scripts/bench.sh
# Environment: AMOUR_BENCH_BUILD (build directory), AMOUR_BENCH_TYPE (build
# type, default Release), AMOUR_BENCH_JOBS (parallel build jobs).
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

echo "Recording the whole show ..." >&2
/usr/bin/time -v -o rec.time "$build/amour" --headless /REC show.avi /FAST >rec.out
grep -q "termine" rec.out || { echo "the recording failed: $(cat rec.out)" >&2; exit 1; }
frames=$(awk '/images/ { print $1 }' rec.out)
show_s=$(calc "%.2f" "$frames / 70")
ours_s=$(elapsed_seconds rec.time)
ours_cpu=$(calc "%.2f" "$(time_field rec.time "User time") + $(time_field rec.time "System time")")
peak_kb=$(time_field rec.time "Maximum resident set size")
ours_size=$(stat -c %s show.avi)

echo "Encoding the same pictures with ffmpeg's ZMBV encoder ..." >&2
ffmpeg -v error -i show.avi -map 0:v -f rawvideo -pix_fmt bgr0 - |
  /usr/bin/time -v -o ff.time ffmpeg -v error -y -f rawvideo -pix_fmt bgr0 -s 320x200 -r 70 -i - \
    -c:v zmbv -g 300 ff.avi
ff_s=$(elapsed_seconds ff.time)
ff_cpu=$(calc "%.2f" "$(time_field ff.time "User time") + $(time_field ff.time "System time")")
ff_frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 ff.avi)
ff_size=$(stat -c %s ff.avi)

echo "Running the kernels ..." >&2
"$build/bench/amour_bench" --benchmark_filter='BM_Scene[0-9]+Step|BM_MixVoices|BM_MusicRender' \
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
row "show length ($frames frames at 70 Hz)" "${show_s} s" ""
row "whole-show /FAST recording, wall clock" "${ours_s} s" ""
row "  same, CPU time" "${ours_cpu} s" ""
row "  faster than real time" "$(calc "%.1f" "$show_s / $ours_s")x" ">= 20x $(verdict "$show_s / $ours_s >= 20")"
row "  file size" "$(calc "%.1f" "$ours_size / 1048576") MiB" ""
row "ffmpeg ZMBV, same $ff_frames pictures, wall clock" "${ff_s} s" ""
row "  same, CPU time of the encoder alone" "${ff_cpu} s" "ours faster $(verdict "$ours_cpu < $ff_cpu")"
row "  file size (video only)" "$(calc "%.1f" "$ff_size / 1048576") MiB" ""
row "peak resident memory of the recording" "$(calc "%.1f" "$peak_kb / 1024") MiB" "< 64 MiB $(verdict "$peak_kb < 65536")"
for s in 01 02 03 04 05 06 07 08 09 10 11 12 14; do
  slow=$(kernel "BM_Scene${s}Step" slowest_us)
  median=$(kernel "BM_Scene${s}Step" median_us)
  if [ -n "$slow" ]; then
    row "scene $s drawing step, slowest (median)" "$(calc "%.2f" "$slow / 1000") ms" "median $(calc "%.2f" "$median / 1000") ms"
  else
    row "scene $s drawing step" "no kernel" ""
  fi
done
# Cost per second of sound: 22050 samples at the measured samples per second.
for name in $(awk '$1 ~ /^BM_(MixVoices|MusicRender)/ && $2 == "items_per_second" { print $1 }' kernels.txt); do
  ips=$(kernel "$name" items_per_second)
  row "${name#BM_} per second of sound" "$(calc "%.3f" "22050 * 1000 / $ips") ms" "$(calc "%.2f" "22050 * 100 / $ips") % of a core"
done
awk '$2 == "error_message"' kernels.txt | while read -r name _ msg; do row "$name" "skipped" "$msg"; done
