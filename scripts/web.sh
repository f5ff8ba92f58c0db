#!/usr/bin/env bash
# Builds the show for the web. build-web/site/ holds the page's files alone,
# ready to copy to any static host (amour.html, page.js, sound-worklet.js,
# sw.js, amour.webmanifest, still.png, icons/, amour.js, amour.wasm,
# audios/), build-web/amour-site.tar.gz the same as one archive;
# build-web/amour-cli.js (+ .wasm) is the program for node; the build trees
# are build-web/native/ (the data files, the icon) and build-web/wasm/.
# Installs what it needs from Debian (emscripten, node-acorn; with "test"
# also chromium and firefox-esr for the page's test).
# Usage: scripts/web.sh [test]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/build-web"
site="$out/site"

"$here/scripts/deps.sh" "$([ "${1:-}" = test ] && echo web-test || echo web)"

# Emscripten's optimiser needs acorn; a node other than Debian's does not
# look in Debian's module directory by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# A cache the user can write, where Debian's is not.
if [ ! -w "$(em-config CACHE 2>/dev/null || echo /nonexistent)" ]; then
  export EM_CACHE="$out/em-cache"
fi

mkdir -p "$out"
# What earlier builds put beside the build trees, before the site had its folder.
rm -rf "$out/audios" "$out"/{amour.html,amour.js,amour.wasm,page.js,sound-worklet.js}
cmake -S "$here" -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAMOUR_TESTS=OFF >/dev/null
cmake --build "$out/native" --target audios icons
emcmake cmake -S "$here" -B "$out/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAMOUR_TESTS=OFF \
  -DAMOUR_ICON_PIXELS="$out/native/icons/window_icon_pixels.cpp" >/dev/null
cmake --build "$out/wasm" --target amour amour-cli
cp "$out/wasm/amour-cli.js" "$out/wasm/amour-cli.wasm" "$out/"

# The site, written afresh.
rm -rf "$site" "$out/amour-site.tar.gz"
mkdir -p "$site/icons"
cp -r "$out/native/audios" "$site/audios"
cp "$out/wasm/amour.js" "$out/wasm/amour.wasm" "$site/"
cp "$here"/web/* "$site/"
for n in 128 256; do cp "$out/native/icons/hicolor/${n}x$n/apps/amour.png" "$site/icons/$n.png"; done
# The service worker keeps every other file of the site, under a version
# made from their contents.
cd "$site"
files=$(find . -type f ! -name sw.js | sed 's|^\./||' | LC_ALL=C sort)
version=$(for f in $files; do sha256sum "$f"; done | sha256sum | cut -c1-16)
list=$(for f in $files; do printf "'%s', " "$f"; done)
sed -i "s|@VERSION@|$version|; s|\[@FILES@\]|[${list%, }]|" sw.js
tar -czf "$out/amour-site.tar.gz" --sort=name --owner=0 --group=0 --numeric-owner \
  --mtime="@${SOURCE_DATE_EPOCH:-0}" -C "$out" site
echo "Built $site/amour.html ($(du -sk "$site" | cut -f1) KiB; archive $out/amour-site.tar.gz)"
