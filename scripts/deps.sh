#!/usr/bin/env bash
# Installs the Debian packages the build, the show and the tests need, if missing.
# Usage: scripts/deps.sh [run|test|web|web-test]
set -euo pipefail
want=(cmake g++ ninja-build pkg-config libsdl2-dev)
if [ "${1:-run}" = test ]; then
  want+=(libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev ffmpeg xvfb xauth xdotool imagemagick clang libclang-rt-14-dev time)
fi
# The web build (scripts/web.sh), and its page's test in a headless browser.
case "${1:-run}" in
  web) want+=(emscripten node-acorn) ;;
  web-test) want+=(emscripten node-acorn chromium imagemagick) ;;
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
