#!/usr/bin/env python3
"""The voice engines against ground truth: a voice on a fixed note, the
pre-echo before a plucked onset, and the harmonic-to-noise ratio of shifts up
to an octave either way, beside `rubberband -3` and `-3 -F`.

usage: live.py RENDER_TOOL WORK_DIR OUT.md [--run NAME=FLAGS]...

Every run (as in ground_truth.py; e.g. --run "live=--engine live") is measured
on the General MIDI melodies of ground_truth.py (their notes known), sampled
notes, read speech and sung vowels. Writes a Markdown section to OUT.md and
spectrograms of the sung vowels shifted an octave either way to WORK_DIR/pictures.
Needs fluidsynth, fluid-soundfont-gm, sox, aubiopitch, espeak-ng and rubberband.
"""
import math
import os
import random
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clips  # noqa: E402
import ground_truth as gt  # noqa: E402
import harmony  # noqa: E402
import make_midi  # noqa: E402
import pitch_agreement as pa  # noqa: E402

FIXED_OFFSET = 7          # the fixed note: a fifth above each melody's lowest note
# The quiet level's output is brought back up, so that aubiopitch's silence gate does not decide.
FIXED_LEVELS = (("natural", []), ("−24 dB", ["--input-gain", "-24", "--output-gain", "24"]))
PLUCK_HZ = 220.0
PLUCK_ONSETS = (0.5, 1.3, 2.1)    # seconds
PLUCK_SHIFT = (4, "C#5")          # semitones, and the note A4 moves to
PRE_ECHO_SECONDS = 0.040
NOTE_SECONDS_AFTER = 0.100
HNR_SHIFTS = (-12, -7, -5, 4, 7, 12)
HNR_FRAME_SECONDS = 0.030
HNR_STEP_SECONDS = 0.100
SPECTROGRAM_SHIFTS = (-12, 12)
SPECTROGRAM_TOOLS = ("default", "live", "rubberband -3 -F")  # the runs and peer pictured
NOTE_NAMES = harmony.NOTE_NAMES


def note_name(midi_note):
    return "%s%d" % (NOTE_NAMES[midi_note % 12], midi_note // 12 - 1)


def fixed_shift_flags(semitones):
    """A fixed interval: the detector off, A4 moved onto the note `semitones` away."""
    return ["--mode", "pitchshift", "--detect", "off", "--base-note", "A4",
            "--notes", note_name(69 + semitones)]


def render(tool, flags, clip, dest):
    gt.run([tool] + flags + ["--format", "int16", clip, dest])
    return dest


def rubberband(flags, semitones, clip, dest):
    gt.run(["rubberband"] + flags + ["--pitch", str(semitones), clip, dest + ".raw.wav"])
    clips.convert(dest + ".raw.wav", dest)
    return dest


# --- A voice on a fixed note ---------------------------------------------------

def fixed_note(tool, flags, clip, lowest, work, tag):
    """Shares of the sustained frames on which the voice (PitchShift, detector
    on) is within 50 cents of its fixed note, off it, or silent."""
    target = lowest + FIXED_OFFSET
    results = {}
    for level, level_flags in FIXED_LEVELS:
        dest = os.path.join(work, "%s-fixed-%s.wav" % (tag, level.replace(" ", "").replace("−", "m")))
        render(tool, flags + level_flags + ["--mode", "pitchshift", "--notes", note_name(target)], clip, dest)
        tracked = gt.aubio(dest)
        sustained = harmony.expected_per_frame(lowest, len(tracked), 0.0)
        expected = [gt.note_hz(target) if e > 0 else 0.0 for e in sustained]
        results[level] = harmony.score(tracked, expected)
    return results


# --- Pre-echo before a plucked onset ---------------------------------------------

def write_plucks(dest):
    """Plucks at PLUCK_ONSETS: a 3 ms noise burst over decaying harmonics of
    PLUCK_HZ, silence before each (seeded, so the clip is the same every run)."""
    rng = random.Random(26)
    length = int((PLUCK_ONSETS[-1] + 0.8) * clips.RATE)
    samples = [0.0] * length
    for onset in PLUCK_ONSETS:
        start = int(onset * clips.RATE)
        for n in range(int(0.7 * clips.RATE)):
            t = n / clips.RATE
            tone = sum(math.sin(2 * math.pi * PLUCK_HZ * h * t) * math.exp(-t * (3.0 + 2.0 * h)) / h
                       for h in range(1, 9))
            burst = rng.uniform(-1.0, 1.0) * math.exp(-t / 0.003)
            samples[start + n] += 9000.0 * (tone + 0.5 * burst)
    gt.write_mono(dest, samples)


def energy_db(samples, start, end):
    start, end = max(0, start), min(len(samples), end)
    power = sum(s * s for s in samples[start:end]) / max(1, end - start)
    return 10.0 * math.log10(max(power, 1e-12))


def pre_echo(path):
    """Mean power of the output in the 40 ms before each onset against its
    first 100 ms, in dB (negative: under the note), the worst of the onsets."""
    out = gt.read_mono(path)
    worst = -200.0
    for onset in PLUCK_ONSETS:
        at = int(onset * clips.RATE)
        before = energy_db(out, at - int(PRE_ECHO_SECONDS * clips.RATE), at)
        note = energy_db(out, at, at + int(NOTE_SECONDS_AFTER * clips.RATE))
        worst = max(worst, before - note)
    return worst


# --- Harmonic-to-noise ratio --------------------------------------------------------

def hnr_db(path, periods, loud_db=20.0):
    """The median HNR of the frames (30 ms, every 20 ms) whose period is given:
    10 log10(r / (1 - r)) of the highest normalised autocorrelation r within 3 %
    of that period (r/(1-r) is the harmonic power against the rest)."""
    x = gt.read_mono(path)
    frame = int(HNR_FRAME_SECONDS * clips.RATE)
    step = int(HNR_STEP_SECONDS * clips.RATE)
    starts = list(range(0, len(x) - frame - 2000, step))
    energies = [sum(v * v for v in x[s:s + frame:4]) for s in starts]
    loudest = max(energies) if energies else 0.0
    values = []
    for s, e in zip(starts, energies):
        period = periods(s, s + frame)
        if period <= 0 or e <= 0 or e < loudest * 10.0 ** (-loud_db / 10.0):
            continue
        a = x[s:s + frame]
        best = -1.0
        for lag in range(int(period * 0.97), int(math.ceil(period * 1.03)) + 1):
            b = x[s + lag:s + lag + frame]
            num = sum(p * q for p, q in zip(a, b))
            den = math.sqrt(sum(p * p for p in a) * sum(q * q for q in b))
            if den > 0:
                best = max(best, num / den)
        r = min(max(best, 1e-4), 1.0 - 1e-4)
        values.append(10.0 * math.log10(r / (1.0 - r)))
    return statistics.median(values) if values else float("nan")


def melody_periods(lowest, tuning, ratio):
    """The period (samples) of the melody shifted by `ratio` in a window, or 0
    where the window is not wholly in a note's sustained part."""
    def period(start, end):
        n = int(start / clips.RATE // gt.NOTE_SECONDS)
        if n >= len(make_midi.MELODY):
            return 0.0
        on = n * gt.NOTE_SECONDS
        off = on + gt.NOTE_SECONDS - gt.GAP_SECONDS
        if start / clips.RATE < on + harmony.SUSTAIN_SECONDS or end / clips.RATE > off:
            return 0.0
        hz = gt.note_hz(lowest + make_midi.MELODY[n]) * 2.0 ** (tuning / 1200.0) * ratio
        return clips.RATE / hz
    return period


def tracked_periods(reference, ratio):
    """Periods from aubiopitch's voiced frames of the input, moved by `ratio`."""
    def period(start, end):
        first, last = (start + pa.FRAME) // pa.HOP - 1, (end + pa.FRAME) // pa.HOP - 1
        hz = [reference[i] for i in range(first, min(last + 1, len(reference)))]
        if not hz or min(hz) <= 0:
            return 0.0
        return clips.RATE / (statistics.median(hz) * ratio)
    return period


def spectrogram(path, dest, title):
    gt.run(["sox", path, "-n", "rate", "8k", "spectrogram", "-x", "900", "-y", "257", "-z", "90",
            "-t", title, "-o", dest])


# --- The report ---------------------------------------------------------------------

def main(argv):
    tool, work, out, runs = gt.command_line(argv, __doc__)
    pictures = os.path.join(work, "pictures")  # quality.sh copies them beside the report
    melodies = []
    for name, label, program, lowest in gt.INSTRUMENTS:
        clip = os.path.join(work, name + ".wav")
        gt.render_midi(program, lowest, clip)
        melodies.append((name, label, clip, lowest, gt.tuning_cents(program, lowest, work)))
    print("made the melodies", file=sys.stderr)

    fixed = {}
    for run_name, flags in runs:
        for name, label, clip, lowest, tuning in melodies:
            fixed[(run_name, name)] = fixed_note(tool, flags, clip, lowest, work, "%s-%s" % (name, run_name))
        print("measured the fixed note of run", run_name, file=sys.stderr)

    plucks = os.path.join(work, "plucks.wav")
    write_plucks(plucks)
    semitones, note = PLUCK_SHIFT
    echoes = []
    tools = [(run_name, lambda dest, flags=flags: render(tool, flags + fixed_shift_flags(semitones), plucks, dest))
             for run_name, flags in runs]
    tools += [("rubberband -3", lambda dest: rubberband(["-3"], semitones, plucks, dest)),
              ("rubberband -3 -F", lambda dest: rubberband(["-3", "-F"], semitones, plucks, dest))]
    for tool_name, make in tools:
        dest = make(os.path.join(work, "plucks-%s.wav" % tool_name.replace(" ", "_")))
        echoes.append((tool_name, pre_echo(dest)))
    print("measured the pre-echo", file=sys.stderr)

    # Sung vowels (the melodies' choir and oohs, their notes known) and speech and
    # a sampled choir (aubiopitch's pitch of the input, moved by the shift).
    hnr_sources = [(label, clip, lambda ratio, lowest=lowest, tuning=tuning: melody_periods(lowest, tuning, ratio))
                   for name, label, clip, lowest, tuning in melodies if name in ("gm_oohs", "gm_choir")]
    for name, label in (("speech", "speech"), ("choir", "sampled choir")):
        clip = os.path.join(work, name + ".wav")
        clips.make(name, clip)
        reference = pa.reference_voicing(gt.aubio(clip))
        hnr_sources.append((label, clip, lambda ratio, reference=reference: tracked_periods(reference, ratio)))
    hnr = {}
    spectrograms = []
    os.makedirs(pictures, exist_ok=True)
    for label, clip, periods in hnr_sources:
        hnr[(label, "input")] = hnr_db(clip, periods(1.0))
        for shift in HNR_SHIFTS:
            ratio = 2.0 ** (shift / 12.0)
            outputs = [(run_name, render(tool, flags + fixed_shift_flags(shift), clip,
                                         os.path.join(work, "hnr-%s-%+d-%s.wav" % (label.replace(" ", "_"), shift, run_name))))
                       for run_name, flags in runs]
            outputs.append(("rubberband -3 -F", rubberband(["-3", "-F"], shift, clip, os.path.join(
                work, "hnr-%s-%+d-rb.wav" % (label.replace(" ", "_"), shift)))))
            for tool_name, dest in outputs:
                hnr[(label, tool_name, shift)] = hnr_db(dest, periods(ratio))
                if label == "voice oohs" and shift in SPECTROGRAM_SHIFTS and tool_name in SPECTROGRAM_TOOLS:
                    picture = "live-oohs-%+d-%s.png" % (shift, tool_name.replace(" ", "_"))
                    spectrogram(dest, os.path.join(pictures, picture),
                                "voice oohs %+d semitones, %s" % (shift, tool_name))
                    spectrograms.append((shift, tool_name, picture))
        print("measured the HNR of", label, file=sys.stderr)
    tool_names = [r for r, _ in runs] + ["rubberband -3 -F"]
    write_section(out, runs, melodies, fixed, echoes, hnr, hnr_sources, tool_names, spectrograms)


def write_section(out, runs, melodies, fixed, echoes, hnr, hnr_sources, tool_names, spectrograms):
    shown = {name: ("`%s`" % " ".join(flags) if flags else "defaults") for name, flags in runs}
    w = ["## The voice engines against ground truth\n"]
    w.append("The runs: %s. The melodies are those of the detector's table above (their notes "
             "known).\n" % ", ".join("*%s* %s" % (n, shown[n]) for n, _ in runs))
    w.append("### A voice on a fixed note\n")
    w.append("One voice in PitchShift mode with the detector on (`--mode pitchshift --notes N`, N "
             "a fifth above the melody's lowest note), the output tracked with `aubiopitch -B 2048 "
             "-H 256`, on the frames wholly in a note's sustained part (from %d ms after its onset "
             "to its release): *on the note* within 50 cents of N's equal-tempered frequency, "
             "*silent* where the tracker finds no pitch. Rubber Band has no fixed-note mode.\n"
             % (harmony.SUSTAIN_SECONDS * 1000))
    w.append("| Run | Clip | Level | Frames | On the note | Off it | Silent |")
    w.append("|---|---|---|---|---|---|---|")
    for run_name, _ in runs:
        for name, label, *_rest in melodies:
            for level, _ in FIXED_LEVELS:
                c = fixed[(run_name, name)][level]
                frames = c["frames"] or 1
                w.append("| %s | %s | %s | %d | %s | %s | %s |" % (
                    run_name, label, level, c["frames"], gt.pct(c["on"] / frames),
                    gt.pct(c["off"] / frames), gt.pct(c["silent"] / frames)))
    w.append("")
    w.append("### Pre-echo before a plucked onset\n")
    w.append("Three plucks (a 3 ms noise burst over eight decaying harmonics of %g Hz, silence "
             "before each) moved %+d semitones (`%s`; Rubber Band `--pitch %d`). *Pre-echo*: the "
             "output's mean power in the %d ms before an onset against its first %d ms, the worst "
             "of the three; the outputs as the tools write them (the render tool compensates its "
             "reported latency).\n"
             % (PLUCK_HZ, PLUCK_SHIFT[0], " ".join(fixed_shift_flags(PLUCK_SHIFT[0])),
                PLUCK_SHIFT[0], PRE_ECHO_SECONDS * 1000, NOTE_SECONDS_AFTER * 1000))
    w.append("| Tool | Pre-echo |")
    w.append("|---|---|")
    for tool_name, db in echoes:
        w.append("| %s | %.1f dB |" % (tool_name, db))
    w.append("")
    w.append("### Harmonic-to-noise ratio of fixed shifts\n")
    w.append("The median harmonic-to-noise ratio of the loud frames (%d ms every %d ms, within 20 "
             "dB of the loudest) whose pitch is known: 10 log10(r / (1 − r)), r the highest "
             "normalised autocorrelation within 3 %% of the expected period (the melodies' notes "
             "moved by the shift; for speech and the sampled choir, `aubiopitch`'s voiced frames of "
             "the input, moved). Shifts with `%s`; Rubber Band `-3 -F --pitch S`.\n"
             % (HNR_FRAME_SECONDS * 1000, HNR_STEP_SECONDS * 1000, " ".join(fixed_shift_flags(0))[:-2] + "…"))
    w.append("| Clip | Input | Tool | " + " | ".join("%+d" % s for s in HNR_SHIFTS) + " |")
    w.append("|---|---|---|" + "---|" * len(HNR_SHIFTS))
    for label, *_rest in hnr_sources:
        for tool_name in tool_names:
            w.append("| %s | %.1f dB | %s | %s |" % (
                label, hnr[(label, "input")], tool_name,
                " | ".join("%.1f" % hnr[(label, tool_name, s)] for s in HNR_SHIFTS)))
    w.append("")
    if spectrograms:
        w.append("Spectrograms (to 4 kHz) of the voice oohs melody an octave down and up:\n")
        for shift, tool_name, picture in spectrograms:
            w.append("![voice oohs %+d, %s](quality/%s)\n" % (shift, tool_name, picture))
    with open(out, "w") as f:
        f.write("\n".join(w))


if __name__ == "__main__":
    main(sys.argv[1:])
