#!/usr/bin/env bash
# A host that lets the program start no more threads (ulimit -u) ends play
# with one line saying so and exit 1, never an abort; a data folder that
# cannot be read is named with the system's reason. Run as root, both are
# tried as the unprivileged user nobody, whom they bind.
source "$(dirname "$0")/lib.bash"
have prlimit || { echo "prlimit is needed"; exit 77; }
cd "$work"
chmod 755 "$work"
limited=(prlimit)
if [ "$(id -u)" = 0 ]; then
  have setpriv || { echo "setpriv is needed to drop root"; exit 77; }
  limited=(setpriv --reuid=65534 --regid=65534 --clear-groups prlimit)
fi
message="amour: cannot start the show's threads: Resource temporarily unavailable (the host's limit on processes, ulimit -u)"

# processes allowed, clock: the virtual clock needs one thread beside the
# main one, the real clock two.
for row in "1 virtual" "1 real" "2 real"; do
  read -r nproc clock <<<"$row"
  code=0
  timeout -k 5 60 "${limited[@]}" --nproc="$nproc" -- "$amour" --headless --clock="$clock" --quit-after=2 \
    </dev/null >out.txt 2>err.txt || code=$?
  expect_eq "$code" 1 "play with $nproc process(es) allowed on the $clock clock: exit code"
  expect_eq "$(cat err.txt)" "$message" "play with $nproc process(es) allowed on the $clock clock: message"
  [ ! -s out.txt ] || fail "play with $nproc process(es) allowed on the $clock clock: a report: $(cat out.txt)"
done
# The program beside a data folder it may not read.
mkdir prog
cp "$amour" prog/amour
cp -r "$(dirname "$amour")/audios" prog/audios
chmod 000 prog/audios
code=0
timeout -k 5 60 "${limited[@]}" -- prog/amour --headless --quit-after=1 </dev/null >out.txt 2>err.txt || code=$?
chmod 755 prog/audios
expect_eq "$code" 0 "an unreadable data folder: exit code"
grep -qx "amour: audios/point.wav: cannot open (Permission denied); playing without it" err.txt ||
  fail "an unreadable data folder: $(cat err.txt)"
echo "ok"
