#!/usr/bin/env python3
"""Formant shift and envelope distance of fixed pitch shifts, against
`rubberband -3` with and without its formant option (-F).

usage: formants.py RENDER_TOOL WORK_DIR OUT.md [--run NAME=FLAGS]...

The measure: the mean log spectral envelope (cepstral, 1.5 ms lifter) of the
input's and of the output's loud frames; the *formant shift* is the warp of
the frequency axis, in semitones, that maps the input's envelope best onto the
output's over 200 Hz - 4 kHz (least RMS difference in dB after removing the
level difference); 0 means the formants stayed, the shift's own interval means
they moved with the pitch. The *envelope distance* is that RMS difference
with no warp. --run adds render flags to the machine's runs (e.g. --run
"preserve=--formants preserve"). Python's standard library only.
"""
import cmath
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clips  # noqa: E402
import ground_truth as gt  # noqa: E402

FRAME = 2048
LIFTER_SECONDS = 0.0015
FRAMES_USED = 40          # loud frames averaged per file
LOUD_DB = 20.0            # a frame is loud within this of the loudest
BAND_HZ = (200.0, 4000.0)
WARPS = [w / 4.0 for w in range(-48, 49)]  # semitones, a quarter apart
SHIFTS = ((-5, "E4"), (4, "C#5"), (7, "E5"))  # semitones, and the note that A4 moves to


def fft(values):
    """Radix-2 transform of a list of complex numbers (length a power of two)."""
    n = len(values)
    out = list(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            out[i], out[j] = out[j], out[i]
    size = 2
    while size <= n:
        step = cmath.exp(-2j * math.pi / size)
        for start in range(0, n, size):
            w = 1.0
            for k in range(size // 2):
                a = out[start + k]
                b = out[start + k + size // 2] * w
                out[start + k] = a + b
                out[start + k + size // 2] = a - b
                w *= step
        size *= 2
    return out


WINDOW = [0.5 - 0.5 * math.cos(2 * math.pi * n / FRAME) for n in range(FRAME)]


def envelope_db(frame, rate):
    """The cepstral envelope of one frame in dB, bins 0..FRAME/2."""
    spectrum = fft([s * w for s, w in zip(frame, WINDOW)])
    log_mag = [math.log(max(abs(x), 1e-9)) for x in spectrum]
    cepstrum = fft(log_mag)
    lifter = int(LIFTER_SECONDS * rate)
    kept = [c if (q <= lifter or q >= FRAME - lifter) else 0.0 for q, c in enumerate(cepstrum)]
    smooth = fft(kept)
    return [20.0 / math.log(10.0) * (x.real / FRAME) for x in smooth[:FRAME // 2 + 1]]


def mean_envelope(path):
    samples = gt.read_mono(path)
    starts = list(range(0, len(samples) - FRAME, 512))
    energy = [sum(s * s for s in samples[i:i + FRAME:8]) for i in starts]
    loudest = max(energy) if energy else 0.0
    loud = [i for i, e in zip(starts, energy) if e > 0 and e >= loudest * 10.0 ** (-LOUD_DB / 10.0)]
    chosen = loud[::max(1, len(loud) // FRAMES_USED)][:FRAMES_USED]
    total = [0.0] * (FRAME // 2 + 1)
    for i in chosen:
        for k, v in enumerate(envelope_db(samples[i:i + FRAME], clips.RATE)):
            total[k] += v
    return [t / max(1, len(chosen)) for t in total]


def at(envelope, hz):
    position = hz * FRAME / clips.RATE
    k = min(int(position), len(envelope) - 2)
    fraction = position - k
    return envelope[k] + fraction * (envelope[k + 1] - envelope[k])


def distance(source, target, warp):
    """RMS dB of target(f) - source(f / 2^(warp/12)) over the band, level removed."""
    bins = [k for k in range(len(target)) if BAND_HZ[0] <= k * clips.RATE / FRAME <= BAND_HZ[1]]
    diffs = [target[k] - at(source, k * clips.RATE / FRAME / 2.0 ** (warp / 12.0)) for k in bins]
    mean = sum(diffs) / len(diffs)
    return math.sqrt(sum((d - mean) ** 2 for d in diffs) / len(diffs))


def formant_shift(source, target):
    return min(WARPS, key=lambda w: distance(source, target, w))


def main(argv):
    tool, work, out, runs = gt.command_line(argv, __doc__)
    sources = []
    speech = os.path.join(work, "speech.wav")
    clips.make("speech", speech)
    sources.append(("speech", speech))
    for name, label, program, lowest in gt.INSTRUMENTS:
        if name in ("gm_oohs", "gm_choir"):
            clip = os.path.join(work, name + ".wav")
            gt.render_midi(program, lowest, clip)
            sources.append((label, clip))

    tools = []
    for run_name, flags in runs:
        tools.append(("zkchord-render" + ("" if run_name == "default" else " " + run_name),
                      lambda clip, dest, note, s, flags=flags: [
                          tool, "--mode", "pitchshift", "--detect", "off", "--base-note", "A4",
                          "--notes", note] + flags + [clip, dest]))
    tools.append(("rubberband -3", lambda clip, dest, note, s: [
        "rubberband", "-3", "--pitch", str(s), clip, dest]))
    tools.append(("rubberband -3 -F", lambda clip, dest, note, s: [
        "rubberband", "-3", "-F", "--pitch", str(s), clip, dest]))

    rows = []
    for label, clip in sources:
        source_env = mean_envelope(clip)
        for semitones, note in SHIFTS:
            for tool_name, command in tools:
                dest = os.path.join(work, "%s-%+d-%s.wav" % (
                    os.path.basename(clip)[:-4], semitones, tool_name.replace(" ", "_")))
                subprocess.run(command(clip, dest + ".raw.wav", note, semitones), check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                clips.convert(dest + ".raw.wav", dest)
                target_env = mean_envelope(dest)
                rows.append((label, semitones, tool_name, formant_shift(source_env, target_env),
                             distance(source_env, target_env, 0.0)))
            print("measured", label, semitones, file=sys.stderr)
    w = ["## Formants of a fixed shift\n",
         "Mean cepstral envelope (%.1f ms lifter) of the loud frames of input and output; "
         "*formant shift*: the frequency warp, in semitones, that maps the input's envelope "
         "best onto the output's over 200 Hz – 4 kHz; *envelope distance*: the RMS difference "
         "in dB without warp, the level difference removed. The machine shifts by a fixed "
         "interval with `--mode pitchshift --detect off --base-note A4 --notes NOTE`.\n"
         % (LIFTER_SECONDS * 1000),
         "| Clip | Shift | Tool | Formant shift | Envelope distance |", "|---|---|---|---|---|"]
    for label, semitones, tool_name, shift, dist in rows:
        w.append("| %s | %+d | %s | %+.2f st | %.2f dB |" % (label, semitones, tool_name, shift, dist))
    w.append("")
    with open(out, "w") as f:
        f.write("\n".join(w))


if __name__ == "__main__":
    main(sys.argv[1:])
