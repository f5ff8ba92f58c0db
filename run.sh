#!/usr/bin/env bash
# Builds what is missing and plays the show. Options are passed to the program:
# host options (--headless, --clock=..., --stats, ...) and the show's own (/REC, /FAST, ...).
# ./run.sh --web [--port=N] builds the web page instead and serves it on
# 127.0.0.1, port N (default 8070).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --web ]; then
  port=8070
  case ${2:-} in
    "") ;;
    --port=*) port=${2#--port=} ;;
    *) echo "usage: ./run.sh --web [--port=N]" >&2; exit 2 ;;
  esac
  "$here/scripts/web.sh"
  exec python3 "$here/scripts/serve.py" "$port" "$here/build-web/site"
fi
"$here/scripts/deps.sh" run
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAMOUR_TESTS=OFF >/dev/null
cmake --build "$here/build" --target amour audios
exe="$here/build/amour"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ $# -eq 0 ]; then
  echo "No display found: recording the show headless to DEMO.AVI instead."
  "$exe" --headless /REC DEMO.AVI /FAST
  echo "The recording is in $(pwd)/DEMO.AVI; watch it at 4:3 with:"
  echo "  ffplay -vf setsar=5/6 DEMO.AVI    or    mpv --video-aspect-override=4:3 DEMO.AVI"
  exit 0
fi
exec "$exe" "$@"
