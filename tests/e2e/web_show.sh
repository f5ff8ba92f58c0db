#!/usr/bin/env bash
# The show built for the web (scripts/web.sh): under node it records the
# same bytes as the native program; in headless Chromium the page starts by
# itself with ?autostart, draws a lit picture on its 4:3 canvas, reports the
# frame clock locked, logs no error, and ends on Esc with the show's report.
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
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$web" >http.log 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q 'port [0-9]' http.log && break; sleep 0.1; done
port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' http.log | head -1)
[ -n "$port" ] || fail "the static server did not start: $(cat http.log)"

node "$root/tests/e2e/web_devtools.js" "http://127.0.0.1:$port/amour.html?autostart" 8 shot.png >page.json ||
  fail "the page could not be driven"
field() { node -e 'const v = require("./page.json"); const r = eval("v." + process.argv[1]); console.log(typeof r === "object" ? JSON.stringify(r) : r)' "$1"; }
errors=$(field 'errors.length')
[ "$errors" = 0 ] || fail "errors on the page's console: $(field errors)"
field status | grep -q 'frame clock locked to the retrace' || fail "frame clock not locked: $(field status)"
[ -z "$(field notice)" ] || fail "the page has a notice: $(field notice)"

# The canvas is 4:3 and shows scene 1's point of light: some of its pixels are bright.
read -r x y w h < <(node -e 'const c = require("./page.json").canvas; console.log(Math.round(c.x), Math.round(c.y), Math.round(c.width), Math.round(c.height))')
[ $((w * 3)) -ge $((h * 4 - 4)) ] && [ $((w * 3)) -le $((h * 4 + 4)) ] || fail "the canvas is ${w}x${h}, not 4:3"
[ "$w" -ge 640 ] || fail "the canvas is not scaled to the page: ${w}x${h}"
bright=$(convert shot.png -crop "${w}x${h}+${x}+${y}" -colorspace gray -threshold 50% -format '%[fx:mean*w*h]' info:)
[ "${bright%.*}" -ge 16 ] || fail "the canvas shows no lit picture ($bright bright pixels)"

field reportAfterEscape | grep -q 'Trous de son' || fail "no report after Esc: $(field reportAfterEscape)"
echo "page: first picture after $(field figures.firstPictureMs) ms, $(field figures.pictures) pictures in 8 s"
