#!/usr/bin/env bash
# Builds what is missing and plays the show. Options are passed to the program:
# host options (--headless, --clock=..., --stats, ...) and the show's own (/REC, /FAST, ...).
# ./run.sh --web builds the web page instead and serves it on 127.0.0.1:8070.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --web ]; then
  "$here/scripts/web.sh"
  echo "Serving the show on http://127.0.0.1:8070/amour.html (Ctrl+C stops)"
  exec python3 -m http.server 8070 --bind 127.0.0.1 --directory "$here/build-web/site"
fi
"$here/scripts/deps.sh" run
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAMOUR_TESTS=OFF >/dev/null
cmake --build "$here/build" --target amour audios
exe="$here/build/amour"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ $# -eq 0 ]; then
  echo "No display found: recording the show headless to DEMO.AVI instead."
  "$exe" --headless /REC DEMO.AVI /FAST
  echo "The recording is in $(pwd)/DEMO.AVI (watch it with: ffplay DEMO.AVI)"
  exit 0
fi
exec "$exe" "$@"
