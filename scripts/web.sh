#!/usr/bin/env bash
# Builds the show for the web into build-web/: amour.html, amour.js,
# amour.wasm and audios/ for the page, amour-cli.js (+ .wasm) for node.
# Installs what it needs from Debian (emscripten, node-acorn; with "test" also
# chromium for the page's test). The data files come from the native audiogen.
# Usage: scripts/web.sh [test]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/build-web"

"$here/scripts/deps.sh" "$([ "${1:-}" = test ] && echo web-test || echo web)"

# Emscripten's optimiser needs acorn; a node other than Debian's does not
# look in Debian's module directory by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# A cache the user can write, where Debian's is not.
if [ ! -w "$(em-config CACHE 2>/dev/null || echo /nonexistent)" ]; then
  export EM_CACHE="$out/em-cache"
fi

mkdir -p "$out"
cmake -S "$here" -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAMOUR_TESTS=OFF >/dev/null
cmake --build "$out/native" --target audios icons
emcmake cmake -S "$here" -B "$out/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAMOUR_TESTS=OFF \
  -DAMOUR_ICON_PIXELS="$out/native/icons/window_icon_pixels.cpp" >/dev/null
cmake --build "$out/wasm" --target amour amour-cli

rm -rf "$out/audios"
cp -r "$out/native/audios" "$out/audios"
cp "$out/wasm/amour.js" "$out/wasm/amour.wasm" "$out/wasm/amour-cli.js" "$out/wasm/amour-cli.wasm" "$out/"
cp "$here"/web/* "$out/"
echo "Built $out/amour.html"
