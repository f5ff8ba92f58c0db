#!/usr/bin/env bash
# Data files that are no files, or that claim far more than they hold: a
# FIFO, a directory, /dev/zero, a symbolic-link loop, WAV and S3M size fields
# claiming megabytes and gigabytes, a WAV of unknown data size (0xFFFFFFFF)
# with its data present. A short recording completes at once with the very
# pictures of intact data, names each file it cannot open and each that
# claims more than it holds, and its memory stays that of the intact run.
source "$(dirname "$0")/lib.bash"
have ffmpeg || fail "ffmpeg is needed"
[ -x /usr/bin/time ] || { echo "skipped: /usr/bin/time is needed"; exit 77; }
cd "$work"
data=$(dirname "$amour")/audios

# Writes the little-endian 32-bit value $3 at offset $2 of file $1.
put_u32() {
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
u16_at() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
# Offset of the size field of the first data chunk of a WAV file.
data_size_at() { echo $(( $(grep -boa data "$1" | head -n 1 | cut -d: -f1) + 4 )); }
# Every instrument of an S3M module claims $2 frames.
claim_frames() {
  local orders instruments i header
  orders=$(u16_at "$1" 32) instruments=$(u16_at "$1" 34)
  for ((i = 0; i < instruments; i++)); do
    header=$(( $(u16_at "$1" $((96 + orders + 2 * i))) * 16 ))
    [ "$header" -eq 0 ] || put_u32 "$1" $((header + 16)) "$2"
  done
}

make_hostile() {
  local a=prog/audios
  rm -f $a/point.wav $a/souffle.wav $a/corde.wav $a/peau.wav
  mkfifo $a/point.wav
  mkdir $a/souffle.wav
  ln -s /dev/zero $a/corde.wav
  ln -s peau.wav $a/peau.wav
  head -c 244 "$data/bulles.wav" >$a/bulles.wav  # 244 bytes claiming 16 MiB - 2
  put_u32 $a/bulles.wav "$(data_size_at $a/bulles.wav)" $(((16 << 20) - 2))
  head -c 300 "$data/claque.wav" >$a/claque.wav  # claiming 2 GB
  put_u32 $a/claque.wav "$(data_size_at $a/claque.wav)" $((0x7FFFFFF0))
  put_u32 $a/drone.wav "$(data_size_at $a/drone.wav)" $((0xFFFFFFFF))
  claim_frames $a/nappe.s3m $((0xFFFFFF))
}

# Records 30 s into run/NAME.avi; leaves the video packet sums, standard
# error and the largest resident size in kB.
record() {
  local name=$1 code=0 out
  out=$(cd run && timeout -s KILL 120 /usr/bin/time -f %M -o "$name.rss" ../prog/amour --headless \
    /REC "$name.avi" /FAST /TIME 0:30 </dev/null 2>"$name.err") || code=$?
  expect_eq "$code" 0 "exit code ($name)"
  expect_eq "$out" "Enregistrement $name.avi : termine"$'\n2100 images, 30,00 s' "report ($name)"
  video_packet_sums "run/$name.avi" >"run/$name.sums"
  expect_eq "$(wc -l <"run/$name.sums")" 2100 "video frames ($name)"
}

mkdir -p prog run
cp "$amour" prog/amour
cp -r "$data" prog/audios
record intact
[ ! -s run/intact.err ] || fail "messages with intact data: $(cat run/intact.err)"
make_hostile
record hostile
cmp -s run/intact.sums run/hostile.sums || fail "pictures differ with hostile data"
# Bytes of sound a WAV file claims beyond its end.
missing() { echo $(( $2 - ($(stat -c %s "$1") - $(data_size_at "$1") - 4) )); }
expected="amour: audios/bulles.wav: truncated ($(missing prog/audios/bulles.wav $(((16 << 20) - 2))) bytes of sound missing); playing what it holds
amour: audios/claque.wav: truncated ($(missing prog/audios/claque.wav $((0x7FFFFFF0))) bytes of sound missing); playing what it holds
amour: audios/corde.wav: cannot open (not a regular file); playing without it
amour: audios/peau.wav: cannot open (Too many levels of symbolic links); playing without it
amour: audios/point.wav: cannot open (not a regular file); playing without it
amour: audios/souffle.wav: cannot open (a directory); playing without it"
expect_eq "$(sort run/hostile.err)" "$expected" "messages (the files that claim more load what they hold, and say so)"
intact_kb=$(tail -n 1 run/intact.rss) hostile_kb=$(tail -n 1 run/hostile.rss)
[ "$hostile_kb" -le $((intact_kb + 4096)) ] ||
  fail "memory: $hostile_kb kB with hostile data against $intact_kb kB with intact data"
echo "ok (memory: $hostile_kb kB with hostile data, $intact_kb kB with intact data)"
