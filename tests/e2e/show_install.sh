#!/usr/bin/env bash
# `cmake --install` puts the program alone in games/ and its data in
# share/amour/, and the installed program finds its sound there from any
# working directory; the manual page and the desktop entry are well formed.
source "$(dirname "$0")/lib.bash"
have ffmpeg || fail "ffmpeg is needed"
have cmake || fail "cmake is needed"
cd "$work"

build=$(dirname "$amour")
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >install.log 2>&1 || fail "install failed: $(cat install.log)"
expect_eq "$(ls -A "$prefix/games")" amour "what lies in games/"
[ ! -e "$prefix/bin" ] || fail "the install made bin/"
for f in point.wav souffle.wav corde.wav peau.wav bulles.wav drone.wav coeur.wav cri.wav claque.wav infra.wav \
         nappe.s3m abysse.s3m; do
  cmp -s "$build/audios/$f" "$prefix/share/amour/audios/$f" || fail "audios/$f is not installed in share/amour/"
done
for f in share/man/man6/amour.6.gz share/applications/amour.desktop \
         share/icons/hicolor/{32x32,48x48,64x64,128x128,256x256}/apps/amour.png; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done

# Four seconds reach the first sounds of scene 1. The file is named relative
# to / because a name after /REC that begins with a slash is an option.
# Usage: record_from_root NAME PROGRAM
record_from_root() {
  local code=0 out file=${work#/}/$1.avi
  out=$(cd / && "$2" --headless /REC "$file" /FAST /TIME 4 /FADE 0) || code=$?
  expect_eq "$code" 0 "exit code ($1)"
  expect_eq "$out" "Enregistrement $file : termine"$'\n280 images, 4,00 s' "report ($1)"
  extract_sound "$work/$1.avi" "$1.pcm"
  expect_eq "$(( $(stat -c %s "$1.pcm") / 2 ))" $((280 * 315)) "audio samples ($1)"
}

record_from_root installed "$prefix/games/amour"
sound_is_silent installed.pcm && fail "the installed program is silent"

# Without the installed data it is silent: the sound above came from there.
mv "$prefix/share/amour" data
record_from_root bare "$prefix/games/amour"
sound_is_silent bare.pcm || fail "the installed program still finds sound without share/amour/"

# A folder holding the program and its audios/ works wherever it is copied.
mkdir copied
cp "$prefix/games/amour" copied/
cp -r data/audios copied/
record_from_root copied "$work/copied/amour"
sound_is_silent copied.pcm && fail "the copied program does not find the audios/ beside it"
echo "ok"
