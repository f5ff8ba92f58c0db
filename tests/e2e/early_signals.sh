#!/usr/bin/env bash
# SIGINT and SIGTERM soon after start end the program as Esc does: with its
# report, exit 0 and, when recording, a complete file. The delays count from
# the moment the program's own code runs (its handler shows in
# /proc/PID/status), once the dynamic loader has mapped the libraries: an
# Esc pressed in the first milliseconds used to come before the show
# listened to its keyboard, and was lost.
source "$(dirname "$0")/lib.bash"
have ffprobe || fail "ffprobe is needed"
cd "$work"
pid=
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null; rm -rf "$work"' EXIT

catches_sigterm() {  # bit 15 of the caught-signals mask
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) && [ -n "$mask" ] && (( (16#$mask >> 14) & 1 ))
}

# signal, delay in seconds, mode (rec or play)
runs=(TERM 0 rec INT 0 rec TERM 0.001 rec TERM 0.002 rec INT 0.005 rec TERM 0.020 rec INT 0.040 rec
      TERM 0 play INT 0.002 play TERM 0.020 play)
for ((k = 0; k < ${#runs[@]}; k += 3)); do
  sig=${runs[k]} delay=${runs[k + 1]} mode=${runs[k + 2]}
  name="SIG$sig after $delay s ($mode)"
  rm -f show.avi child
  args=(--headless)
  [ "$mode" = rec ] && args+=(/REC show.avi /FAST /TIME 1:00)
  # The shell writes its process id and becomes the program.
  timeout -s KILL 60 bash -c 'echo $$ >child; exec "$0" "$@"' "$amour" "${args[@]}" </dev/null >out.txt 2>err.txt &
  pid=$!
  for ((i = 0; i < 10000; i++)); do [ -s child ] && catches_sigterm "$(cat child)" && break; sleep 0.0002; done
  [ "$i" -lt 10000 ] || fail "$name: the program never caught SIGTERM"
  [ "$delay" = 0 ] || sleep "$delay"
  kill -s "$sig" "$(cat child)"
  code=0
  wait $pid || code=$?
  pid=
  expect_eq "$code" 0 "$name: exit code"
  if [ "$mode" = play ]; then
    grep -qx 'Trous de son (sous-alimentations) : [0-9]*' out.txt || fail "$name: report: $(cat out.txt)"
    continue
  fi
  head -n 1 out.txt | grep -qx 'Enregistrement show.avi : termine' || fail "$name: report: $(cat out.txt)"
  frames=$(sed -n 2p out.txt | awk '{ print $1 }')
  # A lost signal lets the recording run its whole minute.
  [ "$frames" -lt 4200 ] || fail "$name: the signal was lost ($frames frames)"
  expect_eq "$(video_frames show.avi)" "$frames" "$name: frames in the file"
done
echo "ok"
