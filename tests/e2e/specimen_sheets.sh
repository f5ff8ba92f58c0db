#!/usr/bin/env bash
# The specimen tool: --help, a folder that does not exist and a stray option
# are answered without drawing anything; a real folder gets two PNG sheets.
source "$(dirname "$0")/lib.bash"
specimen=$(dirname "$amour")/tools/specimen/specimen
[ -x "$specimen" ] || fail "no specimen tool at $specimen"
cd "$work"

code=0; out=$("$specimen" --help) || code=$?
expect_eq "$code" 0 "exit code of --help"
grep -q '^Usage: specimen' <<<"$out" || fail "--help prints no usage: $out"

check_refused() {  # expected-code, arguments...
  local want=$1 code=0; shift
  "$specimen" "$@" >out.txt 2>err.txt || code=$?
  expect_eq "$code" "$want" "exit code of specimen $*"
  [ -s err.txt ] || fail "specimen $* says nothing on standard error"
}
check_refused 1 no/such/folder
check_refused 2 --frobnicate
check_refused 2 one two
expect_eq "$(ls -A)" "err.txt
out.txt" "files left by the refused runs"

mkdir sheets
"$specimen" sheets >/dev/null || fail "specimen failed on a real folder"
for f in fonts.png amour.png; do
  expect_eq "$(head -c 8 "sheets/$f" | od -An -tx1 | tr -d ' \n')" 89504e470d0a1a0a "signature of $f"
done
! have ffmpeg || ffmpeg -v error -i sheets/amour.png -f null - 2>err.txt || fail "amour.png does not decode: $(cat err.txt)"
echo "ok"
