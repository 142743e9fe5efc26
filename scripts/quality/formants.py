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
with no warp. The distance is also taken over the same frames of input and
output: those loud in both, and those that Praat also calls voiced in both
(so that the fricatives, which the live voices leave out, weigh in neither).
--run adds render flags to the machine's runs (e.g. --run
"preserve=--formants preserve"). Python's standard library; praat.
"""
import cmath
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clips  # noqa: E402
import ground_truth as gt  # noqa: E402
import speech_frames as sf  # noqa: E402

FRAME = 2048
LIFTER_SECONDS = 0.0015
FRAMES_USED = 40          # loud frames averaged per file
LOUD_DB = 20.0            # a frame is loud within this of the loudest
BAND_HZ = (200.0, 4000.0)
WARPS = [w / 4.0 for w in range(-48, 49)]  # semitones, a quarter apart
SHIFTS = ((-5, "E4"), (4, "C#5"), (7, "E5"))  # semitones, and the note that A4 moves to
STEP = 512                # samples between the frames considered
VOICED_RANGE_HZ = (50, 1000)  # Praat's range for the voicing of inputs and shifted outputs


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


class Frames:
    """A file's frames (FRAME samples every STEP): which are loud and which
    voiced, and their envelopes, each computed once."""

    def __init__(self, path):
        self.path = path
        self.samples = gt.read_mono(path)
        self.starts = list(range(0, len(self.samples) - FRAME, STEP))
        energy = [sum(s * s for s in self.samples[i:i + FRAME:8]) for i in self.starts]
        loudest = max(energy) if energy else 0.0
        self.loud = {i for i, e in zip(self.starts, energy)
                     if e > 0 and e >= loudest * 10.0 ** (-LOUD_DB / 10.0)}
        self._voiced = None
        self._envelopes = {}

    def voiced(self):
        """The frames whose middle Praat calls voiced."""
        if self._voiced is None:
            hz = sf.praat(self.path, FRAME // 2, len(self.starts), hop=STEP, floor=VOICED_RANGE_HZ[0],
                          ceiling=VOICED_RANGE_HZ[1])
            self._voiced = {i for i, f in zip(self.starts, hz) if f > 0}
        return self._voiced

    def mean_envelope(self, frames):
        """The mean envelope of up to FRAMES_USED of `frames`, spread evenly over them."""
        ordered = sorted(frames)
        chosen = ordered[::max(1, len(ordered) // FRAMES_USED)][:FRAMES_USED]
        total = [0.0] * (FRAME // 2 + 1)
        for i in chosen:
            if i not in self._envelopes:
                self._envelopes[i] = envelope_db(self.samples[i:i + FRAME], clips.RATE)
            for k, v in enumerate(self._envelopes[i]):
                total[k] += v
        return [t / max(1, len(chosen)) for t in total]


def mean_envelope(path):
    """The mean envelope of a file's loud frames."""
    frames = Frames(path)
    return frames.mean_envelope(frames.loud)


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
    inputs = []
    for label, clip in sources:
        source = Frames(clip)
        source_env = source.mean_envelope(source.loud)
        inputs.append((label, len(source.loud), len(source.loud & source.voiced()),
                       distance(source_env, source.mean_envelope(source.loud & source.voiced()), 0.0)))
        for semitones, note in SHIFTS:
            for tool_name, command in tools:
                dest = os.path.join(work, "%s-%+d-%s.wav" % (
                    os.path.basename(clip)[:-4], semitones, tool_name.replace(" ", "_")))
                subprocess.run(command(clip, dest + ".raw.wav", note, semitones), check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                clips.convert(dest + ".raw.wav", dest)
                target = Frames(dest)
                target_env = target.mean_envelope(target.loud)
                loud = source.loud & target.loud
                voiced = loud & source.voiced() & target.voiced()
                rows.append((label, semitones, tool_name, formant_shift(source_env, target_env),
                             distance(source_env, target_env, 0.0),
                             distance(source.mean_envelope(loud), target.mean_envelope(loud), 0.0),
                             len(voiced),
                             distance(source.mean_envelope(voiced), target.mean_envelope(voiced), 0.0)))
            print("measured", label, semitones, file=sys.stderr)
    w = ["## Formants of a fixed shift\n",
         "Mean cepstral envelope (%.1f ms lifter) of the loud frames of input and output; "
         "*formant shift*: the frequency warp, in semitones, that maps the input's envelope "
         "best onto the output's over 200 Hz – 4 kHz; *envelope distance*: the RMS difference "
         "in dB without warp, the level difference removed, each file's own loud frames "
         "averaged; *same frames*: the same distance over the frames loud in both input and "
         "output (the outputs are aligned with their inputs); *voiced in both*: over those of "
         "them that Praat (`To Pitch`, %d–%d Hz) also calls voiced in both, and their count. "
         "The machine shifts by a fixed interval with `--mode pitchshift --detect off "
         "--base-note A4 --notes NOTE`.\n"
         % (LIFTER_SECONDS * 1000, VOICED_RANGE_HZ[0], VOICED_RANGE_HZ[1]),
         "| Clip | Shift | Tool | Formant shift | Envelope distance | Same frames | Voiced in both |",
         "|---|---|---|---|---|---|---|"]
    for label, semitones, tool_name, shift, dist, same, voiced_count, voiced in rows:
        w.append("| %s | %+d | %s | %+.2f st | %.2f dB | %.2f dB | %.2f dB (%d) |" % (
            label, semitones, tool_name, shift, dist, same, voiced, voiced_count))
    w.append("")
    w.append("The inputs' own envelopes, their voiced loud frames against all their loud frames "
             "(what leaving the unvoiced frames out changes by itself):\n")
    w.append("| Clip | Loud frames | Voiced of them | Distance |")
    w.append("|---|---|---|---|")
    for label, loud, voiced, dist in inputs:
        w.append("| %s | %d | %d | %.2f dB |" % (label, loud, voiced, dist))
    w.append("")
    with open(out, "w") as f:
        f.write("\n".join(w))


if __name__ == "__main__":
    main(sys.argv[1:])
