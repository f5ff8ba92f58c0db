#!/usr/bin/env bash
# The flash analyser on the show's flashing parts: the end of scene 10
# (3:35-3:55) and scene 12, recorded from there with --start. By default the
# claps near 3:45 flash more than three times a second and the analyser says
# so (exit 1); with --gentle no second of either part holds more than three
# general or red flashes, and the default recording is not what --gentle made.
source "$(dirname "$0")/lib.bash"
have ffmpeg && have ffprobe || fail "ffmpeg and ffprobe are needed"
analyse="$(cd "$(dirname "$0")/../.." && pwd)/scripts/flashes.sh"
build=$(cd "$(dirname "$amour")" && pwd)
[ -x "$build/tools/flashes/flashes" ] || fail "no flash analyser in $build/tools/flashes"
cd "$work"

# part name | recording options
parts=("claps|/TIME 0:20 --start=3:35" "sparks|/TIME 0:18 --start=scene:12")
for part in "${parts[@]}"; do
  name=${part%%|*}
  read -r -a opts <<<"${part#*|}"
  "$amour" --headless /REC "$name.avi" /FAST "${opts[@]}" >/dev/null 2>&1 || fail "$name: recording failed"
  "$amour" --headless --gentle /REC "$name.gentle.avi" /FAST "${opts[@]}" >/dev/null 2>&1 ||
    fail "$name: recording with --gentle failed"
  set +e
  bash "$analyse" "$build" "$name.avi" >"$name.txt"
  plain=$?
  bash "$analyse" "$build" "$name.gentle.avi" >"$name.gentle.txt"
  gentle=$?
  set -e
  echo "$name: $(grep '^worst general' "$name.txt"); with --gentle: $(grep '^worst general' "$name.gentle.txt")"
  expect_eq "$gentle" 0 "$name with --gentle: the analyser's verdict ($(tail -3 "$name.gentle.txt" | tr '\n' ' '))"
  cmp -s "$name.avi" "$name.gentle.avi" && fail "$name: --gentle changed nothing"
  if [ "$name" = claps ]; then
    expect_eq "$plain" 1 "claps by default: the analyser's verdict ($(tail -3 "$name.txt" | tr '\n' ' '))"
    worst=$(sed -n 's/^worst general: \([0-9]*\) flashes.*/\1/p' "$name.txt")
    within "$worst" 4 20 || fail "claps by default: $worst flashes in the worst second"
  fi
done
echo "PASS"
