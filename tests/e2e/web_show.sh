#!/usr/bin/env bash
# The show built for the web (scripts/web.sh): under node it records the
# same bytes as the native program; in headless Chromium the page starts by
# itself with ?autostart, draws a lit picture on its 4:3 canvas, reports the
# frame clock locked, logs no error, and ends on Esc with the show's report;
# a stall of the page is taken out of machine time; without WebAssembly, Web
# Audio, permission to play sound or some data files it says so (and plays
# what it can).
source "$(dirname "$0")/lib.bash"
root=$(cd "$(dirname "$0")/../.." && pwd)
web="$root/build-web"
"$root/scripts/web.sh" test >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; fail "scripts/web.sh failed"; }
have node || { echo "skipped: no node"; exit 77; }

# ---- node against the native program -----------------------------------------
mkdir "$work/native" "$work/node"
cd "$work/native"
"$amour" --headless /REC x.avi /TIME 0:10 /FAST >report.txt
cd "$work/node"
ln -s "$web/audios" audios
node "$web/amour-cli.js" --headless /REC x.avi /TIME 0:10 /FAST >report.txt
cd "$work"
cmp native/x.avi node/x.avi || fail "node's recording differs from the native one"
cmp native/report.txt node/report.txt || fail "node's report differs: $(cat node/report.txt)"
node "$web/amour-cli.js" --version | grep -q '^amour ' || fail "amour-cli.js --version"

# ---- the page in headless Chromium ---------------------------------------------
have chromium || { echo "skipped: no chromium"; exit 77; }
# serve DIR: a static server on a free port ($port), as $server.
serve() {
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$1" >http.log 2>&1 &
  server=$!
  for _ in $(seq 50); do grep -q 'port [0-9]' http.log && break; sleep 0.1; done
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' http.log | head -1)
  [ -n "$port" ] || fail "the static server did not start: $(cat http.log)"
}
server=""
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
serve "$web"

# visit PAGE SECONDS: drives the page into page.json and shot.png.
visit() {
  node "$root/tests/e2e/web_devtools.js" "http://127.0.0.1:$port/$1" "$2" shot.png >page.json ||
    fail "the page $1 could not be driven"
}
field() { node -e 'const v = require("./page.json"); const r = eval("v." + process.argv[1]); console.log(typeof r === "object" ? JSON.stringify(r) : r)' "$1"; }
no_errors() { [ "$(field errors.length)" = 0 ] || fail "$1: errors on the page's console: $(field errors)"; }
locked() { field status | grep -q 'frame clock locked to the retrace' || fail "$1: frame clock not locked: $(field status)"; }
ends_on_escape() { field reportAfterEscape | grep -q 'Trous de son' || fail "$1: no report after Esc: $(field reportAfterEscape)"; }

visit amour.html?autostart 8
no_errors "the page"
locked "the page"
[ -z "$(field notice)" ] || fail "the page has a notice: $(field notice)"
[ "$(field icon)" = "data:image/png;base64," ] || fail "the page shows no icon of its own: $(field icon)"
# The canvas is 4:3 and shows scene 1's point of light over its dust: a few
# hundred of its pixels (each picture pixel is some 7 of them) are lit.
read -r x y w h < <(node -e 'const c = require("./page.json").canvas; console.log(Math.round(c.x), Math.round(c.y), Math.round(c.width), Math.round(c.height))')
[ $((w * 3)) -ge $((h * 4 - 4)) ] && [ $((w * 3)) -le $((h * 4 + 4)) ] || fail "the canvas is ${w}x${h}, not 4:3"
[ "$w" -ge 640 ] || fail "the canvas is not scaled to the page: ${w}x${h}"
lit=$(convert shot.png -crop "${w}x${h}+${x}+${y}" -colorspace gray -threshold 10% -format '%[fx:mean*w*h]' info:)
[ "${lit%.*}" -ge 200 ] || fail "the canvas shows no lit picture ($lit lit pixels)"
ends_on_escape "the page"
echo "page: first picture after $(field figures.firstPictureMs) ms, $(field figures.pictures) pictures in 8 s"

# Without ?autostart the page waits for its start button; the click lets it
# play sound even where a page may not start sound by itself.
AMOUR_BROWSER_FLAGS=' ' AMOUR_CLICK_START=1 visit amour.html 4
no_errors "start button"
locked "start button"
[ -z "$(field notice)" ] || fail "start button: the page says '$(field notice)'"
ends_on_escape "start button"

# The page's script stopped for two seconds (a busy machine): the pause is
# taken out of machine time, the show goes on where it was, and the sound
# resumes without the two seconds' backlog.
AMOUR_STALL='3 2000' visit amour.html?autostart 8
no_errors "stalled page"
ends_on_escape "stalled page"
paused=$(field reportAfterEscape | sed -n 's/.*host pauses taken out of machine time: [0-9]*, \([0-9]*\).*/\1/p')
within "${paused:-0}" 1500 2100 || fail "stalled page: the pause was not taken out: $(field reportAfterEscape)"
ticks=$(field reportAfterEscape | sed -n 's/.*ticks counted: \([0-9]*\).*/\1/p')
within "$ticks" 300 500 || fail "stalled page: $ticks ticks in 8 s less a 2 s pause"
[ "$(field figures.soundDropped)" = 0 ] || fail "stalled page: the sound dropped $(field figures.soundDropped) samples"

# ---- what the browser or the server may lack -----------------------------------
AMOUR_PAGE_PRELUDE='delete window.WebAssembly' visit amour.html?autostart 2
field notice | grep -q 'cannot run WebAssembly' || fail "no WebAssembly: the page says '$(field notice)'"

AMOUR_PAGE_PRELUDE='delete window.AudioContext; delete window.webkitAudioContext' visit amour.html?autostart 4
field notice | grep -q 'no Web Audio: the show plays silent' || fail "no Web Audio: the page says '$(field notice)'"
no_errors "no Web Audio"
locked "no Web Audio"
ends_on_escape "no Web Audio"

# Without the flag that lets a page start sound by itself, the browser blocks it.
AMOUR_BROWSER_FLAGS=' ' visit amour.html?autostart 4
field notice | grep -q 'did not let the page play sound' || fail "sound blocked: the page says '$(field notice)'"
locked "sound blocked"

# Sound that stops by itself mid-show: the show goes on, silent, on the page's clock.
AMOUR_PAGE_PRELUDE='const Base = window.AudioContext; window.AudioContext = class extends Base { constructor(o) { super(o); window.pageSound = this; } };' \
  AMOUR_RUN_AT='3 pageSound.suspend()' visit amour.html?autostart 6
field notice | grep -q 'The sound stopped: the show goes on silent' || fail "sound stopped: the page says '$(field notice)'"
ticks=$(field reportAfterEscape | sed -n 's/.*ticks counted: \([0-9]*\).*/\1/p')
within "$ticks" 300 500 || fail "sound stopped: $ticks ticks in 6 s"

# A site where two data files are missing: the show runs without them.
mkdir site site/audios
for f in "$web"/*; do [ "$(basename "$f")" = audios ] || ln -s "$f" site/; done
for f in "$web"/audios/*; do case $(basename "$f") in nappe.s3m|point.wav) ;; *) ln -s "$f" site/audios/ ;; esac; done
kill $server
serve "$work/site"
visit amour.html?autostart 4
field notice | grep -q 'Missing data (point.wav, nappe.s3m)' || fail "missing data: the page says '$(field notice)'"
locked "missing data"
ends_on_escape "missing data"
