#!/usr/bin/env bash
# Without a window to open, the program says what to do and exits 2, unless
# it records (then without a window, and without a word when no display is
# announced at all) or plays --headless on purpose.
source "$(dirname "$0")/lib.bash"
cd "$work"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

# A display number with no server behind it.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
advice="record with /REC [file], or play without a window with --headless"

# Each case: environment (VAR=value words) | the start of the line on stderr.
cases=(
  "|amour: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): $advice"
  "DISPLAY=:$n|amour: cannot open a window on DISPLAY=:$n (SDL: "
  "DISPLAY=:$n SDL_VIDEODRIVER=dummy|amour: cannot open a window on DISPLAY=:$n: SDL's video driver 'dummy' shows nothing: $advice"
  "DISPLAY=:$n SDL_VIDEODRIVER=offscreen|amour: cannot open a window on DISPLAY=:$n: SDL's video driver 'offscreen' shows nothing: $advice"
)
for c in "${cases[@]}"; do
  IFS='|' read -r vars want <<<"$c"
  code=0
  # shellcheck disable=SC2086  # the variables are words
  timeout 20 env $vars "$amour" >out.txt 2>err.txt || code=$?
  expect_eq "$code" 2 "exit code with '$vars'"
  [ ! -s out.txt ] || fail "standard output with '$vars': $(cat out.txt)"
  # The line that tells what to do ends the messages (libraries may chatter first).
  last=$(tail -n 1 err.txt)
  [[ "$last" == "$want"* && "$last" == *": $advice" ]] || fail "stderr with '$vars': $(cat err.txt)"
done

# Recording needs no window.
code=0
out=$(DISPLAY=:$n "$amour" /REC x.avi /FAST /TIME 1 2>err.txt) || code=$?
expect_eq "$code" 0 "exit code of a recording without a display"
expect_eq "$out" $'Enregistrement x.avi : termine\n70 images, 1,00 s' "report of a recording without a display"
grep -q ": recording without a window$" err.txt || fail "no word of the missing window: $(cat err.txt)"
# With no display at all, a recording is what was asked: not a word.
code=0
out=$("$amour" /REC x.avi /FAST /TIME 1 2>err.txt) || code=$?
expect_eq "$code" 0 "exit code of a recording with no display announced"
expect_eq "$out" $'Enregistrement x.avi : termine\n70 images, 1,00 s' "report of a recording with no display announced"
[ ! -s err.txt ] || fail "a recording with no display announced said: $(cat err.txt)"

# --headless plays on purpose, without a word.
code=0
timeout --preserve-status -s TERM 1 "$amour" --headless >out.txt 2>err.txt || code=$?
expect_eq "$code" 0 "exit code of --headless play"
expect_eq "$(cat out.txt)" "Trous de son (sous-alimentations) : 0" "report of --headless play"
[ ! -s err.txt ] || fail "--headless play said: $(cat err.txt)"
echo "ok"
