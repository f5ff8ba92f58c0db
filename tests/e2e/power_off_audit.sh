#!/usr/bin/env bash
# The machine audits itself at power-off: after play and after a recording,
# with the card on a line of the first interrupt controller and on one of the
# second, --stats finds nothing left otherwise than the BIOS had it (no line
# in service, the masks, the timer's rate, DMA channels masked, the DSP
# stopped) and nothing done that the real parts would not stand (a short DSP
# reset pulse, DSP data read unawaited, a DMA channel programmed unmasked, a
# timer count read without a latch).
source "$(dirname "$0")/lib.bash"
cd "$work"
clean="amour: power-off: the machine is as the BIOS left it"
for blaster in "A220 I5 D1 H5 T6" "A220 I10 D1 H5 T6"; do
  for mode in play rec; do
    args=(--headless --stats --quit-after=12)
    [ $mode = rec ] && args=(--headless --stats /REC x.avi /FAST /TIME 0:12)
    code=0
    BLASTER=$blaster timeout -k 5 120 "$amour" "${args[@]}" </dev/null >out.txt 2>err.txt || code=$?
    expect_eq "$code" 0 "$mode with BLASTER=$blaster: exit code"
    expect_eq "$(grep '^amour: power-off' err.txt)" "$clean" "$mode with BLASTER=$blaster: the power-off audit"
  done
done
echo "ok"
