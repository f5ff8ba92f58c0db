#!/usr/bin/env bash
# Recording on several encoder threads: any --jobs gives the same bytes; bad
# --jobs values are refused; a full disk ends the recording with its report,
# the frames that fit and no hang (SIGINT in the middle: record_container.sh).
source "$(dirname "$0")/lib.bash"
cd "$work"

# Runs the program with a deadline, so that a hang fails instead of waiting.
run_amour() { timeout 300 "$amour" "$@"; }

for jobs in 1 2 3 8; do
  code=0
  out=$(run_amour --headless --jobs=$jobs /REC j$jobs.avi /FAST /TIME 0:40 /FADE 5) || code=$?
  expect_eq "$code" 0 "exit code with --jobs=$jobs"
  expect_eq "$out" $'Enregistrement j'$jobs$'.avi : termine\n2800 images, 40,00 s' "report with --jobs=$jobs"
  [ $jobs = 1 ] || cmp -s j1.avi j$jobs.avi || fail "--jobs=$jobs records other bytes than --jobs=1"
done

for bad in 0 -1 abc 100000 "" 2x; do
  code=0
  out=$("$amour" --headless --jobs="$bad" /REC bad.avi /FAST /TIME 1 2>err.txt) || code=$?
  expect_eq "$code" 2 "exit code of --jobs='$bad'"
  expect_eq "$out" "" "standard output of --jobs='$bad'"
  grep -q "invalid argument '$bad' for '--jobs'" err.txt || fail "no clear message for --jobs='$bad': $(cat err.txt)"
  [ ! -e bad.avi ] || fail "--jobs='$bad' created a file"
done

# A disk that fills up on the way: the frames that reached it are kept,
# with their header and index, and the system's reason is given.
mkdir small
if mount -t tmpfs -o size=1m tmpfs small 2>/dev/null; then
  trap 'umount "$work/small"; rm -rf "$work"' EXIT
  for jobs in 1 8; do
    code=0
    out=$(run_amour --headless --jobs=$jobs /REC small/show.avi /FAST /TIME 0:40 2>err.txt) || code=$?
    [ "$code" != 124 ] || fail "the recording to a full disk with --jobs=$jobs hangs"
    expect_eq "$code" 1 "exit code of a full disk (--jobs=$jobs)"
    expect_eq "$(head -1 <<<"$out")" "Enregistrement small/show.avi : erreur d'ecriture (disque plein ?)" \
      "report of a full disk (--jobs=$jobs)"
    grep -qx "amour: small/show.avi: No space left on device" err.txt ||
      fail "no reason for the full disk (--jobs=$jobs): $(cat err.txt)"
    if command -v ffprobe >/dev/null; then
      frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
        -of csv=p=0 small/show.avi) || fail "ffprobe cannot read what the full disk kept (--jobs=$jobs)"
      [ "${frames:-0}" -gt 0 ] || fail "nothing of the recording was kept on the full disk (--jobs=$jobs)"
    fi
    rm -f small/show.avi
  done
fi

echo "ok"
