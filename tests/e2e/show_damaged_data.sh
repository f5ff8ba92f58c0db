#!/usr/bin/env bash
# Missing or damaged sound files: the show runs through, silent where a file
# could not be used, with the very same pictures and a complete recording,
# and says once for each unusable file that it plays without it (once for
# all of them when their folder is missing).
# The program reads audios/ beside its executable, so each case runs a copy
# of it next to a prepared audios/, from a directory that holds none.
source "$(dirname "$0")/lib.bash"
have ffmpeg || fail "ffmpeg is needed"
cd "$work"

data=$(dirname "$amour")/audios
files=(point.wav souffle.wav corde.wav peau.wav bulles.wav drone.wav coeur.wav cri.wav claque.wav infra.wav
       nappe.s3m abysse.s3m)
for f in "${files[@]}"; do [ -s "$data/$f" ] || fail "missing built data file $data/$f"; done
mkdir -p prog run

# Deterministic bytes from a small multiplicative generator.
garbage() {
  LC_ALL=C awk -v n="$1" -v seed="$2" \
    'BEGIN { s = seed; for (i = 0; i < n; i++) { s = (s * 16807) % 2147483647; printf "%c", s % 256 } }'
}

# Each case lays out prog/audios from the intact files.
prepare_intact() { :; }
prepare_missing() { rm -rf prog/audios; }
prepare_tiny() {  # cut inside the headers, at 1, 4, 7, ... 34 bytes
  local i=0 f
  for f in "${files[@]}"; do truncate -s $((3 * i + 1)) "prog/audios/$f"; i=$((i + 1)); done
}
prepare_garbage() {  # even files: plain garbage; odd files: garbage behind the right signature
  local i=0 f
  for f in "${files[@]}"; do
    if [ $((i % 2)) -eq 0 ]; then
      garbage 4096 $((i + 1)) >"prog/audios/$f"
    elif [ "${f##*.}" = wav ]; then
      { printf 'RIFF\374\17\0\0WAVE'; garbage 4084 $((i + 1)); } >"prog/audios/$f"
    else
      { garbage 44 $((i + 1)); printf 'SCRM'; garbage 4048 $((i + 101)); } >"prog/audios/$f"
    fi
    i=$((i + 1))
  done
}
prepare_half() {  # every file loses the second half of its data
  local f
  for f in "${files[@]}"; do truncate -s $(( $(stat -c %s "prog/audios/$f") / 2 )) "prog/audios/$f"; done
}

# The lines on standard error of a case: none where every file loads whole,
# one for each WAV file cut in half, saying so, one for the folder where
# there is none, else one for each file, naming it.
expect_reports() {
  local name=$1 f expected=""
  case $name in
    intact) ;;
    half)
      grep -qvE '^amour: audios/[a-z]+\.wav: truncated \([0-9]+ bytes of sound missing\); playing what it holds$' "run/$name.err" &&
        fail "unexpected messages ($name): $(cat "run/$name.err")"
      for f in "${files[@]}"; do [ "${f##*.}" = wav ] && expected+="audios/$f"$'\n'; done
      expect_eq "$(awk '{ print $2 }' "run/$name.err" | tr -d : | sort)" "$(printf %s "$expected" | sort)" "files reported ($name)"
      return ;;
    missing)  # no audios/ anywhere: one line, naming where it was looked for
      expected="amour: no audios/ folder in $(realpath prog), $(realpath "$work")/share/amour or the current"
      expected+=" directory ($(realpath run)): playing without its files"$'\n' ;;
    *) for f in "${files[@]}"; do expected+="audios/$f"$'\n'; done ;;
  esac
  if [ "$name" = tiny ] || [ "$name" = garbage ]; then
    grep -qvE '^amour: audios/[a-z]+\.(wav|s3m): cannot read \(.*\); playing without it$' "run/$name.err" &&
      fail "unexpected messages ($name): $(cat "run/$name.err")"
    expect_eq "$(awk '{ print $2 }' "run/$name.err" | tr -d : | sort)" "$(printf %s "$expected" | sort)" "files reported ($name)"
  else
    expect_eq "$(sort "run/$name.err")" "$(printf %s "$expected" | sort)" "messages on standard error ($name)"
  fi
}

# Records the whole show for one case into run/CASE.avi, checks the report,
# and leaves run/CASE.sums (video packets) and run/CASE.pcm (sound).
cycle=$(cycle_frames)
record_case() {
  local name=$1 code=0 out
  rm -rf prog/audios
  cp "$amour" prog/amour
  cp -r "$data" prog/audios
  "prepare_$name"
  out=$(cd run && ../prog/amour --headless /REC "$name.avi" /FAST 2>"$name.err") || code=$?
  expect_eq "$code" 0 "exit code ($name)"
  expect_eq "$out" "Enregistrement $name.avi : termine"$'\n'"$(frame_report "$cycle")" "report ($name)"
  expect_reports "$name"
  video_packet_sums "run/$name.avi" >"run/$name.sums"
  expect_eq "$(wc -l <"run/$name.sums")" "$cycle" "video frames ($name)"
  extract_sound "run/$name.avi" "run/$name.pcm"
  expect_eq "$(( $(stat -c %s "run/$name.pcm") / 2 ))" $((cycle * 315)) "audio samples ($name)"
  rm -f "run/$name.avi"
}

record_case intact
sound_is_silent run/intact.pcm && fail "the intact copy is silent: it did not find its audios/"

# Case, whether the whole show must be silent.
cases=(missing silent tiny silent garbage silent half sound)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  name=${cases[i]}
  record_case "$name"
  cmp -s run/intact.sums "run/$name.sums" ||
    fail "pictures differ with $name data, first at frame $(( $(cmp run/intact.sums "run/$name.sums" | awk '{ print $NF }') - 1 ))"
  case ${cases[i + 1]} in
    silent) sound_is_silent "run/$name.pcm" || fail "sound plays with $name data" ;;
    sound)
      sound_is_silent "run/$name.pcm" && fail "the show is silent with $name data"
      cmp -s run/intact.pcm "run/$name.pcm" && fail "$name data sounds like intact data: the files were not read"
      ;;
  esac
  rm -f "run/$name.pcm"
done
echo "ok"
