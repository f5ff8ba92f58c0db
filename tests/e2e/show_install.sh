#!/usr/bin/env bash
# `cmake --install` puts the program and its audios/ side by side, and the
# installed program finds its sound from any working directory.
source "$(dirname "$0")/lib.bash"
have ffmpeg || fail "ffmpeg is needed"
have cmake || fail "cmake is needed"
cd "$work"

build=$(dirname "$amour")
cmake --install "$build" --prefix "$work/prefix" >install.log 2>&1 || fail "install failed: $(cat install.log)"
bin=$work/prefix/bin
[ -x "$bin/amour" ] || fail "no program in $bin"
for f in point.wav souffle.wav corde.wav peau.wav bulles.wav drone.wav coeur.wav cri.wav claque.wav infra.wav \
         nappe.s3m abysse.s3m; do
  cmp -s "$build/audios/$f" "$bin/audios/$f" || fail "audios/$f is not installed beside the program"
done

# Four seconds reach the first sounds of scene 1. The file is named relative
# to / because a name after /REC that begins with a slash is an option.
record_from_root() {
  local code=0 out file=${work#/}/$1.avi
  out=$(cd / && "$bin/amour" --headless /REC "$file" /FAST /TIME 4 /FADE 0) || code=$?
  expect_eq "$code" 0 "exit code ($1)"
  expect_eq "$out" "Enregistrement $file : termine"$'\n280 images, 4,00 s' "report ($1)"
  extract_sound "$work/$1.avi" "$1.pcm"
  expect_eq "$(( $(stat -c %s "$1.pcm") / 2 ))" $((280 * 315)) "audio samples ($1)"
}

record_from_root installed
sound_is_silent installed.pcm && fail "the installed program is silent"

# Without the installed audios/ it is silent: the sound above came from there.
rm -rf "$bin/audios"
record_from_root bare
sound_is_silent bare.pcm || fail "the installed program still finds sound without its audios/"
echo "ok"
