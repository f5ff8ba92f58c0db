#!/usr/bin/env bash
# The show on every variant of the virtual PC: a 40 s play run on the virtual
# clock locks its frame clock, has no underrun and plays what the default
# machine plays (after alignment: the moments of mixing may move); a short
# recording, which does not pass through the card, is the same bytes.
source "$(dirname "$0")/lib.bash"
cd "$work"
variants=(default busy-dsp slow-reset card-rate flip-flop-high ring-crossing ring0 nested all)

# Pearson correlation of two WAV files' samples, after aligning them on their
# first sound and trying small lags around it.
correlation() {
  python3 - "$1" "$2" <<'PY'
import array, sys
def samples(path):
    data = open(path, "rb").read()[44:]
    a = array.array("h"); a.frombytes(data[: len(data) // 2 * 2]); return a
a, b = samples(sys.argv[1]), samples(sys.argv[2])
def onset(s):
    return next((i for i, v in enumerate(s) if abs(v) > 512), 0)
shift = onset(b) - onset(a)
best = -1.0
for lag in range(shift - 4, shift + 5):
    x = a[max(0, -lag):]; y = b[max(0, lag):]
    n = min(len(x), len(y)) - 22050  # the last second may be cut anywhere
    if n <= 0: continue
    sx = sum(x[:n]); sy = sum(y[:n])
    sxx = sum(v * v for v in x[:n]); syy = sum(v * v for v in y[:n])
    sxy = sum(p * q for p, q in zip(x[:n], y[:n]))
    den = ((n * sxx - sx * sx) * (n * syy - sy * sy)) ** 0.5
    if den: best = max(best, (n * sxy - sx * sy) / den)
print("%.4f" % best)
PY
}

for v in "${variants[@]}"; do
  timeout 300 "$amour" --headless --hardware="$v" --audio-out "$v.wav" --quit-after=40 --stats \
    >"$v.out" 2>"$v.err" || fail "$v: the play run failed (exit $?)"
  grep -q "frame clock: locked to the retrace" "$v.err" || fail "$v: the frame clock did not lock"
  grep -q "(sous-alimentations) : 0$" "$v.out" || fail "$v: underruns: $(cat "$v.out")"
  sound_is_silent "$v.wav" && fail "$v: the card played nothing"
  if [ "$v" != default ]; then
    r=$(correlation default.wav "$v.wav")
    awk -v r="$r" 'BEGIN { exit !(r >= 0.98) }' || fail "$v: sound correlates $r with the default machine's"
    echo "$v: correlation $r"
  fi
  timeout 300 "$amour" --headless --hardware="$v" /REC "$v.avi" /FAST /TIME 0:04 /FADE 1 >/dev/null \
    || fail "$v: the recording failed"
  cmp -s default.avi "$v.avi" || fail "$v: the recording differs from the default machine's"
done
echo "ok"
