#!/usr/bin/env python3
"""The detector against ground truth: MIDI melodies rendered with a sampled
General MIDI soundfont, whose notes are known; plus mains hum and speech.

usage: ground_truth.py RENDER_TOOL WORK_DIR OUT.md [--run NAME=FLAGS]...

Each --run names a set of extra render flags (e.g. --run
"periodicity=--detector periodicity"); without any, one run "default" with
none. Every run is measured on every clip at the natural level, -12 dB and
-24 dB (`--input-gain`), and with hum. Writes a Markdown section to OUT.md.
Needs fluidsynth, fluid-soundfont-gm, sox, aubiopitch, praat and espeak-ng.
"""
import math
import os
import shlex
import statistics
import struct
import subprocess
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clips  # noqa: E402
import make_midi  # noqa: E402
import pitch_agreement as pa  # noqa: E402
import speech_frames as sf  # noqa: E402

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
NOTE_SECONDS = 0.5
GAP_SECONDS = NOTE_SECONDS / 8  # make_midi's breath between notes
ATTACK_SECONDS = 0.02            # a frame must start this long after its note's onset
LEVELS = (("natural", []), ("−12 dB", ["--input-gain", "-12"]), ("−24 dB", ["--input-gain", "-24"]))
HUM_HZ = 60.0
HUM_HARMONICS = (1.0, 0.7, 0.5, 0.35, 0.25)  # relative amplitudes of 60, 120, ... Hz
HUM_BELOW_DB = 25.0

# name, label, General MIDI program, lowest note of the melody
INSTRUMENTS = [
    ("gm_cello", "cello", 42, 48),
    ("gm_trumpet", "trumpet", 56, 60),
    ("gm_sax", "alto sax", 65, 58),
    ("gm_choir", "choir aahs", 52, 57),
    ("gm_oohs", "voice oohs", 53, 60),
]


def run(cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True).stdout


def render_midi(program, lowest, dest, seconds=NOTE_SECONDS, steps=None):
    mid = dest + ".mid"
    args = [sys.executable, make_midi.__file__, mid, str(program), str(lowest), str(seconds)]
    if steps is not None:
        args.append(",".join(str(s) for s in steps))
    run(args)
    raw = dest + ".fluidsynth.wav"
    # -R 0 -C 0: reverb and chorus off, so every note ends where the MIDI file says.
    run(["fluidsynth", "-ni", "-R", "0", "-C", "0", "-r", str(clips.RATE), "-F", raw, SOUNDFONT, mid])
    clips.convert(raw, dest)


def note_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def aubio(path):
    return pa.read_aubio_text(run(["aubiopitch", "-i", path, "-B", "2048", "-H", "256"]))


def tuning_cents(program, lowest, work):
    """The instrument's tuning: the median pitch of a long note against the note."""
    dest = os.path.join(work, "tuning-%d-%d.wav" % (program, lowest))
    render_midi(program, lowest, dest, seconds=2.0, steps=[0])
    raw = pa.reference_voicing(aubio(dest))
    # The middle second of the note: past the attack, before the release.
    middle = [f for f in raw[int(0.5 * clips.RATE / 256):int(1.5 * clips.RATE / 256)] if f > 0]
    if not middle:
        return float("nan")
    return pa.cents(statistics.median(middle), note_hz(lowest))


def truth_per_frame(lowest, frames, tuning):
    """The true pitch of each machine frame (0 where none is certain): a frame
    counts when it starts after its note's attack and ends before its release."""
    truth = []
    for k in range(frames):
        start = pa.HOP * k / clips.RATE
        end = (pa.HOP * k + pa.FRAME) / clips.RATE
        i = int(start // NOTE_SECONDS)
        on = i * NOTE_SECONDS
        off = on + NOTE_SECONDS - GAP_SECONDS
        hz = 0.0
        if i < len(make_midi.MELODY) and start >= on + ATTACK_SECONDS and end <= off:
            hz = note_hz(lowest + make_midi.MELODY[i]) * 2.0 ** (tuning / 1200.0)
        truth.append(hz)
    return truth


def score(machine, truth):
    counts = {"voiced": 0, "within": 0, "octave": 0, "other": 0, "silent": 0}
    for m, t in zip(machine, truth):
        if t <= 0:
            continue
        counts["voiced"] += 1
        if m <= 0:
            counts["silent"] += 1
            continue
        c = pa.cents(m, t)
        octaves = round(c / 1200.0)
        if abs(c) <= pa.WITHIN_CENTS:
            counts["within"] += 1
        elif octaves != 0 and abs(c - 1200.0 * octaves) <= pa.WITHIN_CENTS:
            counts["octave"] += 1
        else:
            counts["other"] += 1
    return counts


def trace(tool, flags, clip):
    out = run([tool, "--trace"] + flags + [clip, clip + ".traced.wav"])
    return pa.read_trace_text(out)


def read_mono(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        data = w.readframes(w.getnframes())
    return list(struct.unpack("<%dh" % (len(data) // 2), data))


def write_mono(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(clips.RATE)
        clipped = [max(-32768, min(32767, int(round(s)))) for s in samples]
        w.writeframes(struct.pack("<%dh" % len(clipped), *clipped))


def with_hum(clip, dest):
    """The clip with 60 Hz and four harmonics added, together HUM_BELOW_DB under
    the clip's RMS over its louder half (so that pauses do not lower it)."""
    samples = read_mono(clip)
    squares = sorted(s * s for s in samples)
    loud = squares[len(squares) // 2:]
    rms = math.sqrt(sum(loud) / len(loud))
    hum = [sum(a * math.sin(2 * math.pi * HUM_HZ * (h + 1) * n / clips.RATE + 0.5 * h)
               for h, a in enumerate(HUM_HARMONICS)) for n in range(len(samples))]
    hum_rms = math.sqrt(sum(x * x for x in hum) / len(hum))
    gain = rms * 10.0 ** (-HUM_BELOW_DB / 20.0) / hum_rms
    write_mono(dest, [s + gain * x for s, x in zip(samples, hum)])


def share(counts, key):
    return counts[key] / counts["voiced"] if counts["voiced"] else 0.0


def pct(x):
    return "%.1f %%" % (100.0 * x)


def parse_runs(args):
    runs = []
    while args:
        if args[0] != "--run" or len(args) < 2 or "=" not in args[1]:
            sys.exit(__doc__)
        name, flags = args[1].split("=", 1)
        runs.append((name, shlex.split(flags)))
        args = args[2:]
    return runs or [("default", [])]


def command_line(argv, usage):
    """TOOL WORK OUT [--run NAME=FLAGS ...], the work folder made; `usage` on a mistake."""
    if len(argv) < 3:
        sys.exit(usage)
    tool, work, out = argv[0], argv[1], argv[2]
    runs = parse_runs(argv[3:])
    os.makedirs(work, exist_ok=True)
    return tool, work, out, runs


def main(argv):
    tool, work, out, runs = command_line(argv, __doc__)

    instruments = []
    for name, label, program, lowest in INSTRUMENTS:
        clip = os.path.join(work, name + ".wav")
        render_midi(program, lowest, clip)
        hum = os.path.join(work, name + "-hum.wav")
        with_hum(clip, hum)
        tuning = tuning_cents(program, lowest, work)
        instruments.append((name, label, program, clip, hum, lowest, tuning))
        print("made", name, "tuning %+.1f cents" % tuning, file=sys.stderr)
    speech = os.path.join(work, "speech.wav")
    clips.make("speech", speech)
    speech_hum = os.path.join(work, "speech-hum.wav")
    with_hum(speech, speech_hum)
    speech_ref = pa.reference_voicing(aubio(speech))

    results = {}
    for run_name, flags in runs:
        for name, label, program, clip, hum, lowest, tuning in instruments:
            for level, level_flags in LEVELS:
                machine = trace(tool, flags + level_flags, clip)
                results[(run_name, name, level)] = score(machine, truth_per_frame(lowest, len(machine), tuning))
            machine = trace(tool, flags, hum)
            results[(run_name, name, "hum")] = score(machine, truth_per_frame(lowest, len(machine), tuning))
        # Speech against both references on this run's own frames (the live
        # tracker's pitch belongs to a later stretch of input than a spectral frame's).
        speech_traces = {level: trace(tool, flags + level_flags, speech) for level, level_flags in LEVELS[:2]}
        speech_traces["hum"] = trace(tool, flags, speech_hum)
        frames = len(speech_traces["natural"])
        aubio_ref, praat_ref = sf.references(speech, flags, frames, speech_ref)
        for level, machine in speech_traces.items():
            results[(run_name, "speech", level)] = pa.compare(machine, aubio_ref, 0)
            results[(run_name, "speech praat", level)] = pa.compare(machine, praat_ref, 0)
        results[(run_name, "speech frames")] = sf.classify(speech_traces["natural"], aubio_ref, praat_ref)
        results[(run_name, "speech offset")] = sf.aubio_offset(flags)
        print("measured run", run_name, file=sys.stderr)
    write_section(out, runs, instruments, results)


def write_section(out, runs, instruments, results):
    w = ["## The detector against ground truth\n"]
    w.append("Melodies of %d notes (%s s each, a short breath between them) in five sampled "
             "General MIDI instruments of `fluid-soundfont-gm`, rendered with `fluidsynth -ni "
             "-R 0 -C 0 -r 44100`: the notes are the truth. A frame counts when its 2048 samples "
             "start at least %d ms after a note's onset and end before its release. Each "
             "instrument's tuning was measured first on a long note (median `aubiopitch` "
             "pitch of its middle second) and the truth moved by it. *Silent* is the share "
             "of those frames in which the machine reports no pitch, so its voices are silent. "
             "Levels: the clip as rendered, and `--input-gain -12` and `-24`. *Hum*: 60 Hz and "
             "four harmonics added %d dB under the clip's RMS.\n"
             % (len(make_midi.MELODY), NOTE_SECONDS, ATTACK_SECONDS * 1000, HUM_BELOW_DB))
    w.append("| Instrument | Program | Tuning |")
    w.append("|---|---|---|")
    for name, label, program, *_rest, tuning in instruments:
        w.append("| %s | %d | %+.1f cents |" % (label, program, tuning))
    w.append("")
    w.append("| Run | Clip | Level | Frames | Within 50 cents | Octave errors | Other | Silent |")
    w.append("|---|---|---|---|---|---|---|---|")
    for run_name, flags in runs:
        shown = "`%s`" % " ".join(flags) if flags else "defaults"
        for name, label, *_rest in instruments:
            for level in [lv for lv, _ in LEVELS] + ["hum"]:
                c = results[(run_name, name, level)]
                w.append("| %s | %s | %s | %d | %s | %s | %s | %s |" % (
                    shown, label, level, c["voiced"], pct(share(c, "within")),
                    pct(share(c, "octave")), pct(share(c, "other")), pct(share(c, "silent"))))
    w.append("")
    live_flags = ["--engine", "live"]
    live_later = sf.trace_centre(live_flags) - sf.trace_centre([])
    w.append("Speech (`espeak-ng`) against two references, each on the frames it calls voiced: "
             "`aubiopitch` as above, and Praat (`praat --run`, `To Pitch` %d–%d Hz, its own "
             "voicing decision; `scripts/quality/pitch_listing.praat`). Each run is compared on "
             "its own frames: a spectral frame's pitch belongs to the middle of its 2048 samples "
             "(aubiopitch's line k + 7), the live engine's to the middle of its tracker's last "
             "window before the frame's end (at 80 Hz %.1f frames later: line k + %d), Praat "
             "read at that very sample. *Silent* is *gated* above.\n"
             % (sf.PRAAT_FLOOR_HZ, sf.PRAAT_CEILING_HZ, live_later / pa.HOP, sf.aubio_offset(live_flags)))
    w.append("| Run | Level | Reference | Frames | Within 50 cents | Octave errors | Other | Silent |")
    w.append("|---|---|---|---|---|---|---|---|")
    for run_name, flags in runs:
        shown = "`%s`" % " ".join(flags) if flags else "defaults"
        for level in [lv for lv, _ in LEVELS[:2]] + ["hum"]:
            for reference, key in (("aubiopitch", "speech"), ("Praat", "speech praat")):
                c = results[(run_name, key, level)]
                w.append("| %s | %s | %s | %d | %s | %s | %s | %s |" % (
                    shown, level, reference, c["voiced"], pct(pa.share(c, "within")),
                    pct(pa.share(c, "octave")), pct(pa.share(c, "other")), pct(pa.share(c, "gated"))))
    w.append("")
    w.extend(speech_frames_section(runs, results))
    with open(out, "w") as f:
        f.write("\n".join(w))


def speech_frames_section(runs, results):
    """The speech frames either reference calls voiced, by what the references say, and
    the misses on the frames where they agree, by where they fall."""
    w = ["Speech frame by frame, natural level: the frames either reference calls voiced, by "
         "what the references say (*agree*: both voiced within 50 cents of each other; "
         "*differ*: both voiced, further apart, e.g. irregular periods or one reference's "
         "octave; *aubiopitch only*: often fricatives, on which it reports 380–1850 Hz; *Praat "
         "only*: mostly the edges of voiced stretches and voiced consonants, which Praat "
         "voices longer), and the run's share within 50 cents of Praat's pitch there "
         "(aubiopitch's on its own frames). The misses on the frames the references agree on: "
         "*onset* and *release* within the first or last %d frames (%d ms) of such a stretch "
         "(the tracker locking on or letting go), else *octave*, *other* pitch and *silent* "
         "in mid-stretch.\n" % (sf.EDGE_FRAMES, round(sf.EDGE_FRAMES * pa.HOP * 1000 / clips.RATE))]
    kinds = (("agree", "agree"), ("differ", "differ"), ("aubio only", "aubiopitch only"),
             ("praat only", "Praat only"))
    w.append("| Run | " + " | ".join(label for _, label in kinds) +
             " | Misses on *agree*: onset | release | octave | other | silent |")
    w.append("|---|" + "---|" * (len(kinds) + 5))
    for run_name, flags in runs:
        shown = "`%s`" % " ".join(flags) if flags else "defaults"
        c = results[(run_name, "speech frames")]
        cells = []
        for kind, _ in kinds:
            frames = c.get(kind, 0)
            within = c.get((kind, "within"), 0)
            cells.append("%d: %s" % (frames, pct(within / frames) if frames else "–"))
        agree = c.get("agree", 0) or 1
        misses = ["%d (%s)" % (c.get(("agree miss", where), 0), pct(c.get(("agree miss", where), 0) / agree))
                  for where in ("onset", "release", "octave", "other", "silent")]
        w.append("| %s | %s | %s |" % (shown, " | ".join(cells), " | ".join(misses)))
    w.append("")
    return w


if __name__ == "__main__":
    main(sys.argv[1:])
