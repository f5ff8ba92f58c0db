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
# BLASTER, --hardware: the card on lines of both controllers, and on a
# machine whose DMA channels a program before left unmasked.
runs=("A220 I5 D1 H5 T6" default "A220 I10 D1 H5 T6" default "A220 I5 D1 H5 T6" dma-unmasked)
for ((k = 0; k < ${#runs[@]}; k += 2)); do
  blaster=${runs[k]} hardware=${runs[k + 1]}
  for mode in play rec; do
    args=(--headless --stats --hardware="$hardware" --quit-after=12)
    [ $mode = rec ] && args=(--headless --stats --hardware="$hardware" /REC x.avi /FAST /TIME 0:12)
    name="$mode with BLASTER=$blaster, --hardware=$hardware"
    code=0
    BLASTER=$blaster timeout -k 5 120 "$amour" "${args[@]}" </dev/null >out.txt 2>err.txt || code=$?
    expect_eq "$code" 0 "$name: exit code"
    expect_eq "$(grep '^amour: power-off' err.txt)" "$clean" "$name: the power-off audit"
  done
done
echo "ok"
