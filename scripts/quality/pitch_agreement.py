#!/usr/bin/env python3
"""Compares the machine's detected pitch with a reference pitch track.

The machine's track is the output of `zkchord-render --trace`: one line per
frame, frame k analysing input samples [256 k, 256 k + 2048), so its centre
is sample 256 k + 1024. The reference comes from `aubiopitch -B 2048 -H 256`:
its line i is printed at time 256 i / rate, after reading input up to sample
256 (i + 1), and analyses the 2048 samples before that, so its centre is
sample 256 i - 768. Machine frame k and reference frame k + 7 share a centre.

usage: pitch_agreement.py TRACE AUBIO [--min-share FRACTION]

prints the counts and shares; with --min-share, exits 1 when the share of
reference-voiced frames that the machine tracks within 50 cents is lower.
"""
import math
import sys

HOP = 256
FRAME = 2048
# 256 k + 1024 = 256 i - 768 gives i = k + (2048 - 256) / 256 = k + 7.
REFERENCE_OFFSET = (FRAME - HOP) // HOP
WITHIN_CENTS = 50.0
LOWEST_HZ = 50.0
HIGHEST_HZ = 2000.0
STEADY_CENTS = 100.0


def read_trace_text(text):
    """Detected pitch in Hz per machine frame (0 where the machine sees none)."""
    pitches = []
    for line in text.splitlines():
        fields = line.split()
        if not fields or fields[0] != "frame":
            continue
        if int(fields[1]) != len(pitches):
            raise ValueError("trace frame %s out of order" % fields[1])
        hz = 0.0
        if "(" in line:
            hz = float(line[line.index("(") + 1:].split()[0])
        pitches.append(hz)
    return pitches


def read_aubio_text(text):
    """Pitch in Hz per aubiopitch frame, as printed (0 where it found none)."""
    return [float(line.split()[1]) for line in text.splitlines() if line.strip()]


def read_file(path):
    with open(path) as f:
        return f.read()


def reference_voicing(raw):
    """The reference's voiced frames: a pitch in [50, 2000] Hz that both
    neighbouring frames confirm within a semitone. aubio's YIN-FFT prints a
    value for noise and consonants too; a steady pitch over three frames
    (about 17 ms) keeps the tonal frames. Unvoiced frames become 0."""
    voiced = [0.0] * len(raw)
    for i in range(1, len(raw) - 1):
        f = raw[i]
        if not LOWEST_HZ <= f <= HIGHEST_HZ:
            continue
        if all(raw[j] > 0 and abs(cents(raw[j], f)) <= STEADY_CENTS for j in (i - 1, i + 1)):
            voiced[i] = f
    return voiced


def cents(f, reference):
    return 1200.0 * math.log2(f / reference)


def compare(machine, reference, offset=REFERENCE_OFFSET):
    """Counts over the reference-voiced frames that the machine ran on."""
    counts = {"voiced": 0, "within": 0, "octave": 0, "other": 0, "gated": 0}
    for k, m in enumerate(machine):
        i = k + offset
        if not 0 <= i < len(reference) or reference[i] <= 0:
            continue
        counts["voiced"] += 1
        if m <= 0:
            counts["gated"] += 1
            continue
        c = cents(m, reference[i])
        octaves = round(c / 1200.0)
        if abs(c) <= WITHIN_CENTS:
            counts["within"] += 1
        elif octaves != 0 and abs(c - 1200.0 * octaves) <= WITHIN_CENTS:
            counts["octave"] += 1
        else:
            counts["other"] += 1
    return counts


def share(counts, key):
    return counts[key] / counts["voiced"] if counts["voiced"] else 0.0


def main(argv):
    args = list(argv)
    min_share = None
    if "--min-share" in args:
        at = args.index("--min-share")
        min_share = float(args[at + 1])
        del args[at:at + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    counts = compare(read_trace_text(read_file(args[0])),
                     reference_voicing(read_aubio_text(read_file(args[1]))))
    print("voiced frames %d: within 50 cents %.3f, octave errors %.3f, other %.3f, gated %.3f"
          % (counts["voiced"], share(counts, "within"), share(counts, "octave"),
             share(counts, "other"), share(counts, "gated")))
    if counts["voiced"] == 0:
        print("no voiced reference frame")
        return 1
    if min_share is not None and share(counts, "within") < min_share:
        print("agreement %.3f is below %.3f" % (share(counts, "within"), min_share))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
