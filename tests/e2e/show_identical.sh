#!/usr/bin/env bash
# A recording does not depend on the run, the clock, the pacing or the
# encoder threads: the same bytes from two fast runs, from the show's own
# thread, from the real clock, and from a paced run.
source "$(dirname "$0")/lib.bash"
cd "$work"
"$amour" --headless /REC a.avi /FAST /TIME 0:06 /FADE 2 >/dev/null
"$amour" --headless /REC b.avi /FAST /TIME 0:06 /FADE 2 >/dev/null
cmp a.avi b.avi || fail "two fast runs differ"
"$amour" --headless --jobs=1 /REC e.avi /FAST /TIME 0:06 /FADE 2 >/dev/null
cmp a.avi e.avi || fail "the show's own thread records other bytes"
"$amour" --headless --clock=real /REC c.avi /FAST /TIME 0:06 /FADE 2 >/dev/null
cmp a.avi c.avi || fail "the real clock records other bytes"
"$amour" --headless /REC d.avi /TIME 0:06 /FADE 2 >/dev/null
cmp a.avi d.avi || fail "a paced run records other bytes"
echo "ok"
