#!/usr/bin/env bash
# scripts/deps.sh with a PATH of its own: nothing happens when everything is
# there or AMOUR_NO_DEPS=1; a missing tool is named and stops it where there
# is no apt-get; on Debian exactly the missing package is installed, through
# sudo when not root, and without either the command to run is printed; a
# tool of the right name that is not the right tool counts as missing; a
# package manager holding the lock is waited for. apt-get, dpkg-query, sudo,
# id and the tools of `test` are stand-ins that record what they were asked.
source "$(dirname "$0")/lib.bash"
deps=$(cd "$(dirname "$0")/../.." && pwd)/scripts/deps.sh
for tool in c++ cmake ninja pkg-config timeout grep; do have $tool || { echo "skipped: needs $tool"; exit 77; }; done
pkg-config --exists sdl2 zlib || { echo "skipped: needs sdl2 and zlib for pkg-config"; exit 77; }
cd "$work"
mkdir mend

# A bin/ holding the tools deps.sh needs to run, and those of `run`.
make_bin() {
  rm -rf bin && mkdir bin
  local tool
  for tool in bash cat env timeout grep "$@"; do ln -s "$(command -v "$tool")" "bin/$tool"; done
}
stand_in() {  # name, body
  printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"bin/$1"
  chmod +x "bin/$1"
}
run_deps() {  # expected exit code, then deps.sh's arguments; output in out.txt
  local code=0 want=$1
  shift
  PATH=$work/bin "$(command -v bash)" "$deps" "$@" >out.txt 2>&1 || code=$?
  expect_eq "$code" "$want" "exit code of deps.sh $* ($(tr '\n' ' ' <out.txt))"
}
# apt-get's stand-in records its calls; `install` brings ninja, and what
# mend/ holds.
debian_stand_ins() {  # the uid id -u reports
  stand_in id "echo $1"
  stand_in dpkg-query 'exit 1'
  stand_in apt-get "echo \"apt-get \$*\" >>'$work/calls.txt'
    if [[ \" \$* \" == *' install '* ]]; then
      '$(command -v ln)' -sf '$(command -v ninja)' '$work/mend/'* '$work/bin/'
    fi"
  stand_in sudo "echo sudo >>'$work/calls.txt'; exec \"\$@\""
}
imagemagick_stand_ins() {
  stand_in convert 'echo "Version: ImageMagick 6.9.11-60 Q16"'
  stand_in import 'echo "Version: ImageMagick 6.9.11-60 Q16"'
}
# Every tool that `test` checks for, each answering as the real one does.
test_tool_stand_ins() {
  stand_in pkg-config 'exit 0'
  stand_in ffmpeg 'echo "ffmpeg version 5.1"'
  stand_in Xvfb 'echo "-fbdir directory       put framebuffers in mmapped files"'
  stand_in openbox 'echo "Openbox 3.6.1"'
  stand_in clang "echo '$(command -v bash)'"  # the fuzzer library: any file that exists
  local tool
  for tool in xauth xdotool desktop-file-validate man dpkg-shlibdeps xprop appstreamcli lintian curl; do stand_in $tool 'exit 0'; done
  imagemagick_stand_ins
}
install_call="apt-get -o DPkg::Lock::Timeout=0 install -y -qq --no-install-recommends"
update_call="apt-get -o DPkg::Lock::Timeout=0 update -qq"

make_bin c++ cmake ninja pkg-config
run_deps 0 run
expect_eq "$(cat out.txt)" "" "output when everything is there"

make_bin c++ cmake pkg-config id
run_deps 1 run
grep -q 'ninja-build' out.txt || fail "ninja's package is not named: $(cat out.txt)"
grep -q 'AMOUR_NO_DEPS' out.txt || fail "the way to skip the check is not named"
AMOUR_NO_DEPS=1 run_deps 0 run

for uid in 0 1000; do
  rm -f calls.txt
  make_bin c++ cmake pkg-config
  debian_stand_ins $uid
  run_deps 0 run
  want="$update_call"$'\n'"$install_call ninja-build"
  [ $uid -eq 0 ] || want="sudo"$'\n'"$update_call"$'\n'"sudo"$'\n'"$install_call ninja-build"
  expect_eq "$(cat calls.txt)" "$want" "what was installed as uid $uid"
done

# Not root and no sudo: the command to run as root.
rm -f calls.txt
make_bin c++ cmake pkg-config
debian_stand_ins 1000
rm bin/sudo
run_deps 1 run
grep -qx '  apt-get install -y --no-install-recommends ninja-build' out.txt || fail "no command to run: $(cat out.txt)"
[ ! -e calls.txt ] || fail "apt-get ran without root: $(cat calls.txt)"

# A convert that is not ImageMagick's: the package is installed; when that
# does not mend it (another convert first on the PATH), deps.sh says so.
for apt in mends leaves; do
  rm -rf calls.txt mend
  make_bin c++ cmake ninja
  test_tool_stand_ins
  mkdir mend
  [ $apt = leaves ] || mv bin/convert mend/
  stand_in convert 'echo "convert: a stand-in of the same name"'
  debian_stand_ins 0
  if [ $apt = mends ]; then
    run_deps 0 test
  else
    run_deps 1 test
    grep -q "still not found as expected: imagemagick" out.txt || fail "the shadowed convert is not named: $(cat out.txt)"
  fi
  expect_eq "$(tail -n 1 calls.txt)" "$install_call imagemagick" "what was installed for a false convert"
done
make_bin c++ cmake ninja
test_tool_stand_ins
run_deps 0 test
expect_eq "$(cat out.txt)" "" "output of test when everything is there"

# Another package manager holds the lock: deps.sh says so and waits for it.
rm -f calls.txt
make_bin c++ cmake pkg-config
debian_stand_ins 0
mv bin/apt-get bin/apt-get-free
stand_in apt-get "case \"\$*\" in
  *Timeout=0*) echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 99 (apt-get)' >&2; exit 100 ;;
  *) exec '$work/bin/apt-get-free' \"\$@\" ;;
esac"
AMOUR_APT_LOCK_WAIT=7 run_deps 0 run
grep -q "waiting for another package manager… (at most 7 s)" out.txt || fail "no word of the wait: $(cat out.txt)"
want="apt-get -o DPkg::Lock::Timeout=7 update -qq"$'\n'"apt-get -o DPkg::Lock::Timeout=7 install -y -qq --no-install-recommends ninja-build"
expect_eq "$(cat calls.txt)" "$want" "the calls that waited for the lock"
echo "ok"
