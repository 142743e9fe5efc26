#!/usr/bin/env python3
"""Speech frame by frame against two references with their own voicing
decisions: `aubiopitch` (YIN-FFT; voiced where three frames agree, as
pitch_agreement.reference_voicing) and Praat's autocorrelation tracker
(pitch_listing.praat, its standard voicing thresholds).

Both are read on the machine's own frames: trace frame k's pitch belongs to
the input around sample 256 k + centre (trace_centre), Praat's pitch is read
at exactly that sample and aubiopitch's nearest line is taken (its line i is
centred on sample 256 i - 768, see pitch_agreement.py).

usage: speech_frames.py RENDER_TOOL SPEECH.wav [FLAGS...]   prints the counts
Needs aubiopitch and praat.
"""
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clips  # noqa: E402
import pitch_agreement as pa  # noqa: E402

PRAAT_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pitch_listing.praat")
PRAAT_FLOOR_HZ = 75      # Praat's standard range for speech
PRAAT_CEILING_HZ = 600
AUBIO_LAG = pa.FRAME // 2 - pa.HOP  # aubiopitch's line i is centred on sample 256 i - 768
EDGE_FRAMES = 4          # frames (23 ms) at either end of a voiced stretch: its onset and release

# The live engine's tracker (dsp/pitch_marks.h): it analyses, every 2 ms, the
# last `span` samples (one and a half periods of the lowest pitch plus 2 ms).
# At 44.1 kHz its hop is 88 samples.
LIVE_HOP = 88
LIVE_DEFAULT_LOWEST_HZ = 80.0
LIVE_EXTRA_PERIODS = 0.5


def run(cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True).stdout


def live_lowest_hz(flags):
    """The live engine's lowest pitch if `flags` choose the live engine, else None."""
    if "--engine" not in flags or flags[flags.index("--engine") + 1] != "live":
        return None
    if "--lowest-pitch" in flags:
        return float(flags[flags.index("--lowest-pitch") + 1])
    return LIVE_DEFAULT_LOWEST_HZ


def trace_centre(flags, rate=clips.RATE):
    """The input sample (less 256 k) that trace frame k's pitch belongs to: the
    middle of the spectral frame 256 k .. 256 k + 2047, or the middle of the
    live tracker's last window before the trace's position 256 k + 2048 (its
    last analysis lies half a hop before that, on average)."""
    lowest = live_lowest_hz(flags)
    if lowest is None:
        return pa.FRAME // 2
    latency = math.floor(rate * (1.0 / lowest + 0.002) + 1e-9)
    span = latency + int(LIVE_EXTRA_PERIODS * rate / lowest)
    return pa.FRAME - LIVE_HOP / 2.0 - span / 2.0


def aubio_offset(flags):
    """The aubiopitch line nearest in time to trace frame 0 (7 for the spectral frames)."""
    return int(math.floor((trace_centre(flags) + AUBIO_LAG) / pa.HOP + 0.5))


def praat(path, centre, frames, hop=pa.HOP, floor=PRAAT_FLOOR_HZ, ceiling=PRAAT_CEILING_HZ):
    """Praat's pitch (0: unvoiced) at samples hop k + centre, k < frames."""
    text = run(["praat", "--run", PRAAT_SCRIPT, os.path.abspath(path), str(hop),
                str(int(round(centre))), str(floor), str(ceiling)])
    listing = pa.read_aubio_text(text)
    return (listing + [0.0] * frames)[:frames]


def references(clip, flags, frames, aubio_voiced):
    """aubiopitch's (voiced) and Praat's pitch on the machine's frames."""
    offset = aubio_offset(flags)
    aubio = [aubio_voiced[k + offset] if 0 <= k + offset < len(aubio_voiced) else 0.0
             for k in range(frames)]
    return aubio, praat(clip, trace_centre(flags), frames)


def outcome(machine, reference):
    """within, octave, other or silent: the machine's pitch against a voiced reference's."""
    if machine <= 0:
        return "silent"
    c = pa.cents(machine, reference)
    octaves = round(c / 1200.0)
    if abs(c) <= pa.WITHIN_CENTS:
        return "within"
    if octaves != 0 and abs(c - 1200.0 * octaves) <= pa.WITHIN_CENTS:
        return "octave"
    return "other"


def stretches(voiced):
    """For each frame, its distance from the nearer end of its voiced stretch
    (0 on its first or last frame) and whether the start is the nearer."""
    n = len(voiced)
    place = [None] * n
    k = 0
    while k < n:
        if not voiced[k]:
            k += 1
            continue
        end = k
        while end + 1 < n and voiced[end + 1]:
            end += 1
        for j in range(k, end + 1):
            place[j] = (j - k, True) if j - k <= end - j else (end - j, False)
        k = end + 1
    return place


def classify(machine, aubio, praat_hz):
    """Counts over the frames either reference calls voiced. Kinds: *agree*
    (both voiced, within 50 cents of each other), *differ* (both voiced, further
    apart), *aubio only*, *praat only*; each with the machine's outcome against
    Praat's pitch (aubiopitch's for *aubio only*). The misses on *agree* frames
    are placed: the onset or release (the first or last EDGE_FRAMES of the
    stretch both call voiced), else octave, other or silent."""
    frames = min(len(machine), len(aubio), len(praat_hz))
    agreed = [aubio[k] > 0 and praat_hz[k] > 0 and abs(pa.cents(aubio[k], praat_hz[k])) <= pa.WITHIN_CENTS
              for k in range(frames)]
    place = stretches(agreed)
    counts = {}
    for k in range(frames):
        a, p, m = aubio[k], praat_hz[k], machine[k]
        if a <= 0 and p <= 0:
            continue
        if a > 0 and p > 0:
            kind = "agree" if agreed[k] else "differ"
        else:
            kind = "aubio only" if a > 0 else "praat only"
        result = outcome(m, p if p > 0 else a)
        counts[(kind, result)] = counts.get((kind, result), 0) + 1
        counts[kind] = counts.get(kind, 0) + 1
        if kind == "agree" and result != "within":
            distance, at_start = place[k]
            if distance < EDGE_FRAMES:
                where = "onset" if at_start else "release"
            else:
                where = result
            counts[("agree miss", where)] = counts.get(("agree miss", where), 0) + 1
    return counts


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    tool, clip, flags = argv[0], argv[1], argv[2:]
    machine = pa.read_trace_text(run([tool, "--trace"] + flags + [clip, clip + ".traced.wav"]))
    voiced = pa.reference_voicing(pa.read_aubio_text(run(["aubiopitch", "-i", clip, "-B", "2048", "-H", "256"])))
    aubio, praat_hz = references(clip, flags, len(machine), voiced)
    for key, value in sorted(classify(machine, aubio, praat_hz).items(), key=str):
        print(key, value)


if __name__ == "__main__":
    main(sys.argv[1:])
