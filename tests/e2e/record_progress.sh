#!/usr/bin/env bash
# The progress line of a recording: on a terminal (a pseudo-terminal made by
# script) it appears, rewritten in place, and is erased before the report;
# through a pipe standard error stays silent.
source "$(dirname "$0")/lib.bash"
have script || { echo "script (util-linux) not installed: skipped"; exit 77; }
cd "$work"

script -qec "'$amour' --headless /REC tty.avi /FAST /TIME 0:40" typescript >/dev/null </dev/null
grep -aq "amour: recording: [0-9]* frames, [0-9]* %" typescript || fail "no progress line on a terminal: $(cat -v typescript)"
# The last progress line is erased (carriage return, erase to the end of the
# line) and the report follows on a line of its own.
tail_text=$(tr '\r' '\n' <typescript | sed 's/\x1b\[K/<erase>/g' | grep -a -v '^$' | tail -3)
expect_eq "$(sed -n 1p <<<"$tail_text")" "<erase>Enregistrement tty.avi : termine" "the report after the erased line"
expect_eq "$(sed -n 2p <<<"$tail_text")" "2800 images, 40,00 s" "the report's second line"

code=0
"$amour" --headless /REC pipe.avi /FAST /TIME 0:40 2>err.txt | cat >out.txt || code=$?
expect_eq "$code" 0 "exit code through a pipe"
expect_eq "$(cat err.txt)" "" "standard error through a pipe"
expect_eq "$(cat out.txt)" $'Enregistrement pipe.avi : termine\n2800 images, 40,00 s' "report through a pipe"
cmp -s tty.avi pipe.avi || fail "the progress line changed the recording"
echo "ok"
