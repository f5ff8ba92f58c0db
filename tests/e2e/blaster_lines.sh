#!/usr/bin/env bash
# A BLASTER naming the timer's, the keyboard's or the cascade line names no
# card: the show says so, runs silent and ends on Esc and on SIGTERM. Each
# run is under a timeout, so that a program that takes one of those lines
# and hangs fails the test instead of stalling it.
source "$(dirname "$0")/lib.bash"
cd "$work"
for line in 0 1 2; do
  export BLASTER="A220 I$line D1 H5"
  # Esc, pressed by the host at 3 s of machine time.
  timeout 60 "$amour" --headless --audio-out esc$line.wav --quit-after=3 >out 2>err \
    || fail "line $line: the show did not end on Esc (exit $?)"
  grep -q "BLASTER=\"$BLASTER\": no sound card there" err || fail "line $line: no word on stderr: $(cat err)"
  sound_is_silent <(tail -c +45 esc$line.wav) || fail "line $line: the card played"
  [ "$(stat -c %s esc$line.wav)" -gt $((44 + 2 * 22050 * 2)) ] || fail "line $line: the machine did not run"
  # SIGTERM, once the show is well under way.
  timeout 60 "$amour" --headless >out 2>err &
  pid=$!
  sleep 2
  kill -TERM $pid
  code=0
  wait $pid || code=$?
  [ $code -eq 0 ] || fail "line $line: the show did not end on SIGTERM (exit $code)"
  grep -q "sous-alimentations" out || fail "line $line: no report after SIGTERM"
done
echo "ok"
