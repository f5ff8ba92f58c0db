#!/usr/bin/env bash
# The show built for the web (scripts/web.sh): under node it records the
# whole show with the same bytes as the native program; build-web/site/
# holds the page's files alone. In headless Chromium and Firefox the page
# starts (by itself with ?autostart, or on its button), plays its sound
# (into a private sound server's null sink when there is one), draws a lit
# picture on its 4:3 canvas with the status below it, and ends on Esc with
# the show's report, whose sound figures are the page's. A stall of the page
# is taken out of machine time; sound that the browser holds back joins on
# a click; what the browser or the server lacks (WebAssembly, Web Audio, the
# worklet, amour.wasm, data files missing, damaged or never answered, a page
# opened as a file) is said on the page, which plays what it can.
source "$(dirname "$0")/lib.bash"
root=$(cd "$(dirname "$0")/../.." && pwd)
web="$root/build-web"
site="$web/site"
# The web build takes the native program's build stamp, whatever time that
# build was given, so that the two record the same credits.
native_stamp=$(dirname "$amour")/generated/build_stamp.h
if [ -f "$native_stamp" ]; then
  stamp=$(sed -n 's/^#define AMOUR_BUILD_\(DATE\|TIME\) "\(.*\)"$/\2/p' "$native_stamp" | paste -sd' ' -)
  if epoch=$(date -u -d "$stamp" +%s 2>/dev/null); then export SOURCE_DATE_EPOCH=$epoch; fi
fi
"$root/scripts/web.sh" test >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; fail "scripts/web.sh failed"; }
have node || { echo "skipped: no node"; exit 77; }

# ---- node against the native program, the whole show ----------------------------
mkdir "$work/native" "$work/node"
(cd "$work/native" && "$amour" --headless /REC x.avi /FAST >report.txt)
(cd "$work/node" && ln -s "$site/audios" audios && node "$web/amour-cli.js" --headless /REC x.avi /FAST >report.txt)
cmp "$work/native/x.avi" "$work/node/x.avi" || fail "node's recording of the whole show differs from the native one"
cmp "$work/native/report.txt" "$work/node/report.txt" || fail "node's report differs: $(cat "$work/node/report.txt")"
rm "$work/native/x.avi" "$work/node/x.avi"
node "$web/amour-cli.js" --version | grep -q '^amour ' || fail "amour-cli.js --version"

# ---- the site ----------------------------------------------------------------------
for f in amour.html page.js sound-worklet.js sw.js amour.webmanifest still.png icons/256.png amour.js amour.wasm \
         audios/nappe.s3m; do
  [ -s "$site/$f" ] || fail "the site has no $f"
done
[ ! -e "$site/amour-cli.js" ] && [ ! -e "$site/native" ] || fail "the site holds more than the page's files"
tar -tzf "$web/amour-site.tar.gz" >"$work/archive.txt"
grep -qx 'site/amour.html' "$work/archive.txt" || fail "the archive holds no site/amour.html"
grep -q "'audios/abysse.s3m'" "$site/sw.js" && ! grep -q '@VERSION@' "$site/sw.js" || fail "sw.js does not list the site"
node -e 'const m = JSON.parse(require("fs").readFileSync(process.argv[1])); if (m.start_url !== "amour.html" || !m.icons.length) process.exit(1)' \
  "$site/amour.webmanifest" || fail "the manifest"

# ---- the browsers ----------------------------------------------------------------------
have chromium || { echo "skipped: no chromium"; exit 77; }
cd "$work"
servers=0
server=""
pulse=""
trap 'kill $server $pulse 2>/dev/null; rm -rf "$work"' EXIT

# serve DIR: our static server (web_server.js, which fails as the
# AMOUR_SERVE_* variables ask) on a free port ($port), as $server. Each
# server has a log of its own, so that a port is never read from another's.
serve() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  local log="$work/server.$((servers += 1)).log"
  : >"$log"  # there before the server's shell opens it
  node "$root/tests/e2e/web_server.js" "$1" >"$log" 2>&1 &
  server=$!
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] || ! kill -0 "$server" 2>/dev/null && break
    sleep 0.1
  done
  [ -n "$port" ] || fail "the static server did not start: $(cat "$log")"
}

# A private sound server with a null sink, where the browsers play.
if have pulseaudio && have pactl; then
  mkdir -m 700 "$work/pulse"
  HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no -L "module-null-sink sink_name=amour" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/socket" >"$work/pulse.log" 2>&1 &
  pulse=$!
  export PULSE_SERVER="unix:$work/pulse/socket"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || fail "the sound server did not start: $(cat "$work/pulse.log")"
fi

# visit PAGE SECONDS [firefox]: drives the page into page.json and shot.png.
visit() {
  local driver=web_devtools.js
  [ "${3:-}" = firefox ] && driver=web_marionette.js
  local url=$1
  case $url in file:*) ;; *) url="http://127.0.0.1:$port/$1" ;; esac
  node "$root/tests/e2e/$driver" "$url" "$2" shot.png >page.json || fail "the page $1 could not be driven ($driver)"
}
field() { node -e 'const v = require("./page.json"); const r = eval("v." + process.argv[1]); console.log(typeof r === "object" ? JSON.stringify(r) : r)' "$1"; }
no_errors() { [ "$(field errors.length)" = 0 ] || fail "$1: errors on the page's console: $(field errors)"; }
no_notice() { [ -z "$(field notice)" ] || fail "$1: the page says '$(field notice)'"; }
says() { field "${3:-notice}" | grep -q -- "$2" || fail "$1: the page does not say '$2' but '$(field "${3:-notice}")'"; }
locked() { field status | grep -q 'frame clock locked to the retrace' || fail "$1: frame clock not locked: $(field status)"; }
ends_on_escape() { field reportAfterEscape | grep -q 'Trous de son' || fail "$1: no report after Esc: $(field reportAfterEscape)"; }
figure() { field "figuresAfterEscape.$1"; }
# The sound ran on the page, and the report's figures are the page's own.
sound_played() {
  [ "$(field figures.clock)" = sound ] || fail "$1: the sound did not start: $(field status) / $(field notice)"
  [ "$(field figures.soundPlayed)" -gt 22050 ] || fail "$1: less than a second of sound played"
  field reportAfterEscape | grep -q "host sound: $(figure soundGaps) gaps ($(figure soundInvented) samples invented), $(figure soundDropped) samples dropped" ||
    fail "$1: the report's sound figures are not the page's ($(figure soundGaps), $(figure soundInvented), $(figure soundDropped)): $(field reportAfterEscape)"
}
# The picture: a lit 4:3 canvas in whole device pixels (at least $2 of them
# lit, default 200), the bar below it.
lit_picture() {
  read -r w h pw ph lit < <(node -e 'const c = require("./page.json").canvas; console.log(Math.round(c.width), Math.round(c.height), c.pixelWidth, c.pixelHeight, c.lit)')
  [ $((w * 3)) -ge $((h * 4 - 4)) ] && [ $((w * 3)) -le $((h * 4 + 4)) ] || fail "$1: the canvas is ${w}x${h}, not 4:3"
  [ "$w" -ge 640 ] || fail "$1: the canvas is not scaled to the page: ${w}x${h}"
  [ "$lit" -ge "${2:-200}" ] || fail "$1: the canvas shows no lit picture ($lit lit pixels)"
  [ "$(field canvas.wrong)" = 0 ] || fail "$1: $(field canvas.wrong) of the picture's pixels are drawn in another colour"
  node -e 'const v = require("./page.json"); const c = v.canvas, b = v.bar;
    if (c.y + c.height > b.y + 0.5) throw "bar over the picture";
    if (c.x !== Math.round(c.x) || c.y !== Math.round(c.y)) throw "canvas at " + c.x + "," + c.y;' ||
    fail "$1: the status bar and the picture: $(field canvas) / $(field bar)"
}

serve "$site"
visit amour.html?autostart 8
no_errors "the page"
no_notice "the page"
locked "the page"
lit_picture "the page"
sound_played "the page"
[ "$(field icon)" = "data:image/png;base64," ] || fail "the page shows no icon of its own: $(field icon)"
ends_on_escape "the page"
echo "chromium: first picture after $(field figures.firstPictureMs) ms, sound after $(field figures.soundStartMs) ms," \
  "$(field figures.pictures) pictures in 8 s, drawn with $(field figures.drawing)"

# The address names where the show starts: #scene=N at the scene's first
# frame, #t=m:ss at that time (the report's fast run says where it went).
for moment in "scene=7|$(position_start 7)" "t=2:30|$((150 * $(ticks_per_second)))"; do
  visit "amour.html?autostart#${moment%%|*}" 4
  no_errors "#${moment%%|*}"
  lit_picture "#${moment%%|*}"
  field reportAfterEscape | grep -q "fast run to frame ${moment##*|}:" ||
    fail "#${moment%%|*}: the show did not start at frame ${moment##*|}: $(field reportAfterEscape)"
done

# The start page names the show, shows a still, the keys and the warning;
# a click on its button starts the show with sound, where a page may not
# start sound by itself.
AMOUR_BROWSER_FLAGS=' ' AMOUR_CLICK_START=1 visit amour.html 5
no_errors "start button"
no_notice "start button"
locked "start button"
sound_played "start button"
ends_on_escape "start button"
AMOUR_BROWSER_FLAGS=' ' visit amour.html 1
for words in '^amour' 'Esc' 'F11' 'Flashing lights' '3:45' 'Play'; do says "start page" "$words" front; done
[ "$(field still)" = true ] || fail "the start page shows no still"

# Sound the browser holds back (no gesture yet) is said, and joins on a click.
AMOUR_BROWSER_FLAGS=' ' AMOUR_CLICK_WHEN='document.body.dataset.soundRefused' visit amour.html?autostart 5
says "sound held back" 'does not let the page play sound before a click'
locked "sound held back"
sound_played "sound held back"

# The page's script stopped for two seconds (a busy machine): the pause is
# taken out of machine time, the show goes on where it was, and the sound
# resumes without the two seconds' backlog.
AMOUR_STALL='1 2000' visit amour.html?autostart 8
no_errors "stalled page"
ends_on_escape "stalled page"
paused=$(field reportAfterEscape | sed -n 's/.*host pauses taken out of machine time: [0-9]*, \([0-9]*\).*/\1/p')
# A loaded host may stall the page more: more is taken out, never less.
[ "${paused:-0}" -ge 1000 ] || fail "stalled page: the pause was not taken out: $(field reportAfterEscape)"
ticks=$(field reportAfterEscape | sed -n 's/.*ticks counted: \([0-9]*\).*/\1/p')
within "$ticks" 70 500 || fail "stalled page: $ticks ticks in 8 s less a 2 s pause"
# A backlog would have been cut down to the node's 200 ms, dropping nearly two seconds.
[ "$(field figures.soundDropped)" -lt 4410 ] || fail "stalled page: the sound dropped $(field figures.soundDropped) samples"

# Once the service worker keeps the site, the page opens and plays offline.
AMOUR_OFFLINE_WHEN='document.body.dataset.kept' visit amour.html?autostart 6
locked "offline"
lit_picture "offline"
[ "$(field figures.dataHere)" = 12 ] || fail "offline: $(field figures.dataHere) data files came from the kept site, not 12"

# ---- Firefox -----------------------------------------------------------------------
if have firefox-esr && [ -n "$pulse" ]; then
  AMOUR_CLICK_START=1 visit amour.html 8 firefox
  no_notice "firefox"
  locked "firefox"
  lit_picture "firefox"
  sound_played "firefox"
  ends_on_escape "firefox"
  echo "firefox: first picture after $(field figures.firstPictureMs) ms, sound after $(field figures.soundStartMs) ms," \
    "$(field figures.pictures) pictures in 8 s, drawn with $(field figures.drawing)"
  visit amour.html?autostart 4 firefox
  says "firefox, no gesture" 'does not let the page play sound before a click'
  locked "firefox, no gesture"
else
  echo "firefox: not tried (no firefox-esr or no pulseaudio)"
fi

# ---- what the browser may lack -------------------------------------------------------
AMOUR_PAGE_PRELUDE='delete window.WebAssembly' visit amour.html?autostart 2
says "no WebAssembly" 'cannot run WebAssembly' fault

AMOUR_PAGE_PRELUDE='delete window.AudioContext; delete window.webkitAudioContext' visit amour.html?autostart 4
says "no Web Audio" 'no Web Audio: the show plays silent'
no_errors "no Web Audio"
locked "no Web Audio"
ends_on_escape "no Web Audio"

# Sound that stops by itself mid-show: the show goes on, silent, on the page's clock.
AMOUR_PAGE_PRELUDE='const Base = window.AudioContext; window.AudioContext = class extends Base { constructor(o) { super(o); window.pageSound = this; } };' \
  AMOUR_RUN_AT='3 pageSound.suspend()' visit amour.html?autostart 6
says "sound stopped" 'The sound stopped: the show goes on silent'
ticks=$(field reportAfterEscape | sed -n 's/.*ticks counted: \([0-9]*\).*/\1/p')
within "$ticks" 150 500 || fail "sound stopped: $ticks ticks in 6 s"

# Opened as a file, the page says how to open it.
visit "file://$site/amour.html" 2
says "file://" './run.sh --web' fault

# ---- what the server may lack or spoil ---------------------------------------------------
AMOUR_SERVE_MISSING=amour.wasm serve "$site"
visit amour.html?autostart 3
says "no amour.wasm" '^The program (amour.wasm) could not be loaded: HTTP 404 Not Found\.$' fault

AMOUR_SERVE_MISSING=sound-worklet.js serve "$site"
visit amour.html?autostart 4
says "no worklet" 'The sound player (sound-worklet.js) is missing from the site (HTTP 404): the show plays silent'
locked "no worklet"

# A file missing, one damaged and one the server never sends: the show
# starts and plays; the missing one is named at once, the damaged one when
# the show loads it, the stalled one when its time is up; the others play.
AMOUR_SERVE_MISSING=audios/nappe.s3m AMOUR_SERVE_DAMAGED=audios/point.wav AMOUR_SERVE_STALL=audios/abysse.s3m serve "$site"
visit amour.html?autostart 13
locked "spoilt data"
lit_picture "spoilt data" 50
says "spoilt data" 'audios/nappe.s3m could not be loaded (HTTP 404 Not Found)'
says "spoilt data" 'audios/point.wav: cannot read (not a PCM WAV file'
says "spoilt data" 'audios/abysse.s3m could not be loaded (nothing came for 10 s)'
[ "$(field figures.dataHere)" = 10 ] || fail "spoilt data: $(field figures.dataHere) data files came, not 10"
ends_on_escape "spoilt data"
