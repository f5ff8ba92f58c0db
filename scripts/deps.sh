#!/usr/bin/env bash
# Checks for the tools and libraries the build, the show and the tests need.
# When something is missing: on Debian, installs its package with apt-get
# (through sudo when not root); elsewhere, names the Debian packages and
# stops, so that the equivalents can be installed by hand.
# Usage: scripts/deps.sh [run|test|web|web-test]
# AMOUR_NO_DEPS=1 skips every check (for packagers and prepared machines).
set -euo pipefail
[ "${AMOUR_NO_DEPS:-0}" = 1 ] && exit 0
what=${1:-run}
case $what in
  run|test|web|web-test) ;;
  *) echo "usage: scripts/deps.sh [run|test|web|web-test]" >&2; exit 2 ;;
esac

have() { command -v "$1" >/dev/null 2>&1; }
has_pc() { have pkg-config && pkg-config --exists "$1"; }
has_clang_fuzzer() {
  have clang || return 1
  [ -f "$(clang -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]
}

# One check a line: the Debian package, then the command that succeeds
# when what it provides is there.
checks=(
  "g++             have c++"
  "cmake           have cmake"
  "ninja-build     have ninja"
  "pkg-config      have pkg-config"
  "libsdl2-dev     has_pc sdl2"
  "libx11-dev      has_pc x11"
  "zlib1g-dev      has_pc zlib"
)
if [ "$what" = test ]; then
  checks+=(
    "libgtest-dev          has_pc gtest"
    "libgmock-dev          has_pc gmock"
    "libbenchmark-dev      has_pc benchmark"
    "ffmpeg                have ffmpeg"
    "xvfb                  have Xvfb"
    "xauth                 have xauth"
    "xdotool               have xdotool"
    "imagemagick           have convert"
    "clang                 have clang"
    "libclang-rt-14-dev    has_clang_fuzzer"
    "time                  test -x /usr/bin/time"
    "desktop-file-utils    have desktop-file-validate"
    "man-db                have man"
    "dpkg-dev              have dpkg-shlibdeps"
    "x11-utils             have xprop"
    "appstream             have appstreamcli"
    "lintian               have lintian"
    "curl                  have curl"
  )
fi
# The web build (scripts/web.sh), and its page's test in a headless browser.
case $what in
  web|web-test) checks+=("emscripten      have emcc" "node-acorn      test -d /usr/share/nodejs/acorn") ;;
esac
if [ "$what" = web-test ]; then
  checks+=("chromium        have chromium" "imagemagick     have convert")
fi

missing=()
for line in "${checks[@]}"; do
  read -r package check <<<"$line"
  $check || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! have apt-get || ! have dpkg-query; then
  echo "amour needs what these Debian packages provide: ${missing[*]}" >&2
  echo "Install their equivalents with your system's package manager, then run this again" >&2
  echo "(or set AMOUR_NO_DEPS=1 to skip the check)." >&2
  exit 1
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  have sudo || { echo "Installing ${missing[*]} needs root or sudo." >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
