#!/usr/bin/env bash
# scripts/deps.sh with a PATH of its own: nothing happens when everything is
# there or AMOUR_NO_DEPS=1; a missing tool is named and stops it where there
# is no apt-get; on Debian exactly the missing package is installed, through
# sudo when not root. apt-get, dpkg-query, sudo and id are stand-ins that
# record what they were asked.
source "$(dirname "$0")/lib.bash"
deps=$(cd "$(dirname "$0")/../.." && pwd)/scripts/deps.sh
for tool in c++ cmake ninja pkg-config; do have $tool || { echo "skipped: needs $tool"; exit 77; }; done
pkg-config --exists sdl2 zlib || { echo "skipped: needs sdl2 and zlib for pkg-config"; exit 77; }
cd "$work"

# A bin/ holding the tools deps.sh needs to run, and those of `run`.
make_bin() {
  rm -rf bin && mkdir bin
  local tool
  for tool in bash cat env "$@"; do ln -s "$(command -v "$tool")" "bin/$tool"; done
}
stand_in() {  # name, body
  printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"bin/$1"
  chmod +x "bin/$1"
}
run_deps() {  # expected exit code; output in out.txt
  local code=0
  PATH=$work/bin "$(command -v bash)" "$deps" run >out.txt 2>&1 || code=$?
  expect_eq "$code" "$1" "exit code of deps.sh ($(tr '\n' ' ' <out.txt))"
}
debian_stand_ins() {  # the uid id -u reports
  stand_in id "echo $1"
  stand_in dpkg-query 'exit 1'
  stand_in apt-get "echo \"apt-get \$*\" >>'$work/calls.txt'"
  stand_in sudo "echo sudo >>'$work/calls.txt'; exec \"\$@\""
}

make_bin c++ cmake ninja pkg-config
run_deps 0
expect_eq "$(cat out.txt)" "" "output when everything is there"

make_bin c++ cmake pkg-config id
run_deps 1
grep -q 'ninja-build' out.txt || fail "ninja's package is not named: $(cat out.txt)"
grep -q 'AMOUR_NO_DEPS' out.txt || fail "the way to skip the check is not named"
AMOUR_NO_DEPS=1 run_deps 0

for uid in 0 1000; do
  rm -f calls.txt
  make_bin c++ cmake pkg-config
  debian_stand_ins $uid
  run_deps 0
  want="apt-get update -qq"$'\n'"apt-get install -y -qq --no-install-recommends ninja-build"
  [ $uid -eq 0 ] || want="sudo"$'\n'"apt-get update -qq"$'\n'"sudo"$'\n'"apt-get install -y -qq --no-install-recommends ninja-build"
  expect_eq "$(cat calls.txt)" "$want" "what was installed as uid $uid"
done
echo "ok"
