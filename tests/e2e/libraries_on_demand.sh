#!/usr/bin/env bash
# The program links neither SDL nor Xlib: it loads SDL when it opens a window
# and never without one. Where SDL cannot be loaded, the window does not open,
# with the reason, and the program goes on as it does without a display.
source "$(dirname "$0")/lib.bash"
have ldd || { echo "skipped: needs ldd"; exit 77; }
cd "$work"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
pid=
trap '[ -z "$pid" ] || kill -KILL $pid 2>/dev/null; rm -rf "$work"' EXIT

sdl_or_xlib='lib(SDL2|X11)'
linked=$(ldd "$amour" | grep -E "$sdl_or_xlib" || true)
[ -z "$linked" ] || fail "the program links SDL or Xlib: $linked"

# Headless play, half a second in: nothing of SDL or Xlib is mapped.
"$amour" --headless </dev/null >out.txt 2>err.txt &
pid=$!
sleep 0.5
maps=$(grep -E "$sdl_or_xlib" "/proc/$pid/maps" || true)
kill -TERM $pid
code=0
wait $pid || code=$?
pid=
[ -z "$maps" ] || fail "headless play has mapped: $maps"
expect_eq "$code" 0 "exit code of headless play"

# A display number with no server behind it: SDL is never asked to reach it.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
advice="record with /REC [file], or play without a window with --headless"
mkdir broken
echo "not a library" >broken/libSDL2-2.0.so.0
cases=("broken|cannot load libSDL2-2.0.so.0: ")
if have cc; then
  mkdir empty
  echo 'int amour_nothing_here;' >empty.c
  cc -shared -fPIC -o empty/libSDL2-2.0.so.0 empty.c
  cases+=("empty|libSDL2-2.0.so.0 has no function SDL_")
fi
for c in "${cases[@]}"; do
  IFS='|' read -r dir reason <<<"$c"
  want="amour: cannot open a window on DISPLAY=:$n ($reason"
  export LD_LIBRARY_PATH=$work/$dir DISPLAY=:$n
  code=0
  timeout 20 "$amour" </dev/null >out.txt 2>err.txt || code=$?
  expect_eq "$code" 2 "exit code with the $dir library"
  last=$(tail -n 1 err.txt)
  [[ "$last" == "$want"* && "$last" == *"): $advice" ]] || fail "stderr with the $dir library: $(cat err.txt)"

  code=0
  out=$(timeout 60 "$amour" /REC x.avi /FAST /TIME 1 2>err.txt) || code=$?
  expect_eq "$code" 0 "exit code of a recording with the $dir library"
  expect_eq "$out" $'Enregistrement x.avi : termine\n70 images, 1,00 s' "report with the $dir library"
  grep -q "^$want.*: recording without a window$" err.txt || fail "no word of the window with the $dir library: $(cat err.txt)"

  # Headless, nothing asks for SDL: not a word of it.
  code=0
  timeout 60 "$amour" --headless /REC x.avi /FAST /TIME 1 >out.txt 2>err.txt || code=$?
  expect_eq "$code" 0 "exit code of a headless recording with the $dir library"
  [ ! -s err.txt ] || fail "stderr of a headless recording with the $dir library: $(cat err.txt)"
  unset LD_LIBRARY_PATH DISPLAY
done
echo "ok"
