#!/usr/bin/env bash
# Checks for the tools and libraries the build, the show and the tests need;
# a tool counts only when it answers as the tool it should be (a script of
# the same name earlier on the PATH does not). When something is missing: on
# Debian, installs its package with apt-get (through sudo when not root),
# waiting a bounded time for another package manager to finish; without root
# or sudo, prints the command to run; elsewhere, names the Debian packages
# and stops, so that the equivalents can be installed by hand.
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
# Whether command $1, run with option $2, names itself as $3 (a pattern)
# in what it prints.
answers() {
  have "$1" || return 1
  local said
  said=$(timeout 20 "$1" "$2" 2>&1 </dev/null) || true
  grep -q -e "$3" <<<"$said"
}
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
    "ffmpeg                answers ffmpeg -version ^ffmpeg"
    "xvfb                  answers Xvfb -help -fbdir"
    "xauth                 have xauth"
    "xdotool               have xdotool"
    "imagemagick           answers convert -version ImageMagick"
    "imagemagick           answers import -version ImageMagick"
    "openbox               answers openbox --version ^Openbox"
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
  web|web-test) checks+=("emscripten      answers emcc --version Emscripten" "node-acorn      test -d /usr/share/nodejs/acorn") ;;
esac
if [ "$what" = web-test ]; then
  # A private sound server with a null sink, where both browsers play.
  checks+=("chromium        answers chromium --version ^Chromium" "imagemagick     answers convert -version ImageMagick"
           "firefox-esr     answers firefox-esr --version Firefox" "pulseaudio      have pulseaudio"
           "pulseaudio-utils have pactl")
fi

# The packages whose check fails, each once.
failing_packages() {
  local line package check
  local -A named=()
  for line in "${checks[@]}"; do
    read -r package check <<<"$line"
    [ -z "${named[$package]:-}" ] || continue
    $check || { named[$package]=1; echo "$package"; }
  done
}
mapfile -t missing < <(failing_packages)
[ ${#missing[@]} -eq 0 ] && exit 0

if ! have apt-get || ! have dpkg-query; then
  echo "amour needs what these Debian packages provide: ${missing[*]}" >&2
  echo "Install their equivalents with your system's package manager, then run this again" >&2
  echo "(or set AMOUR_NO_DEPS=1 to skip the check)." >&2
  exit 1
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! have sudo; then
    echo "amour needs these Debian packages; as root, run:" >&2
    echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
# How long to wait for another package manager to let go of its lock.
lock_wait=${AMOUR_APT_LOCK_WAIT:-600}
# apt-get "$@"; when another package manager holds the lock, says so and
# waits for it (at most $lock_wait seconds).
apt_get() {
  local said code=0
  { said=$($sudo apt-get -o DPkg::Lock::Timeout=0 "$@" 2>&1 >&3 3>&-) || code=$?; } 3>&1
  case $code:$said in
    0:*) ;;
    *"Could not get lock"* | *"Unable to acquire"* | *"Unable to lock"*)
      echo "waiting for another package manager… (at most $lock_wait s)" >&2
      code=0
      $sudo apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" || code=$? ;;
  esac
  [ $code -eq 0 ] || [ -z "$said" ] || echo "$said" >&2
  return $code
}
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq || true
apt_get install -y -qq --no-install-recommends "${missing[@]}"
# A package that is installed and still fails its check: a name of the same
# kind comes first on the PATH.
mapfile -t still < <(failing_packages)
if [ ${#still[@]} -gt 0 ]; then
  echo "Installed, yet still not found as expected: ${still[*]}." >&2
  echo "Another program of the same name may come first on the PATH: see the checks in $0." >&2
  exit 1
fi
