#!/usr/bin/env bash
# Recording on several encoder threads: any --jobs gives the same bytes; the
# default follows the processors the program may run on; bad --jobs values
# are refused; a full disk ends the recording with its report, the frames
# that fit and no hang (SIGINT in the middle: record_container.sh).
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

# Without --jobs a recording encodes on as many threads as there are
# processors it may run on: the first one, two and three of them here.
cpu_list() {  # the CPUs of a list such as 0-3,8,10-11, one a line
  tr ',' '\n' <<<"$1" | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }'
}
if have taskset; then
  mapfile -t cpus < <(cpu_list "$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)")
  for n in 1 2 3; do
    ((${#cpus[@]} >= n)) || break
    set=$(IFS=,; echo "${cpus[*]:0:n}")
    taskset -c "$set" "$amour" --headless --stats /REC d$n.avi /FAST /TIME 0:02 >/dev/null 2>err.txt ||
      fail "a recording on CPUs $set failed: $(cat err.txt)"
    grep -q "^amour: encoder threads: $n\b" err.txt ||
      fail "on $n processor(s) ($set) the default is not $n encoder threads: $(grep 'encoder threads' err.txt)"
  done
fi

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
