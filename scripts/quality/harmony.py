#!/usr/bin/env python3
"""The harmony against ground truth: one voice a diatonic third above each
note of the rendered General MIDI melodies, tracked on the sustained part of
every note and compared with the scale note it should land on.

usage: harmony.py RENDER_TOOL WORK_DIR OUT.md [--run NAME=FLAGS]...

Every run (as in ground_truth.py) renders each melody with `--notes E5` (one
track, the third degree) and `--root` the melody's key, at the natural level
and with `--input-gain auto`. Writes a Markdown section to OUT.md. Needs
fluidsynth, fluid-soundfont-gm, sox and aubiopitch.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ground_truth as gt  # noqa: E402
import make_midi  # noqa: E402
import pitch_agreement as pa  # noqa: E402

MAJOR = (0, 2, 4, 5, 7, 9, 11)
NOTE_NAMES = ("C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B")
THIRD_TRACK = "E5"     # the track note of the third scale degree
SUSTAIN_SECONDS = 0.1  # a frame must start this long after its note's onset
LEVELS = (("natural", []), ("auto gain", ["--input-gain", "auto"]))


def third_above(step):
    """Semitones above the key's root of the diatonic third above scale step `step`."""
    degree = MAJOR.index(step % 12) + 7 * (step // 12)
    up = degree + 2
    return MAJOR[up % 7] + 12 * (up // 7)


def expected_per_frame(lowest, frames, tuning):
    """The pitch the voice should sound in each aubiopitch frame of the output
    (0 where the frame is not wholly inside a note's sustained part). Frame i
    analyses the 2048 samples before sample 256 (i + 1)."""
    expected = []
    for i in range(frames):
        end = pa.HOP * (i + 1) / gt.clips.RATE
        start = end - pa.FRAME / gt.clips.RATE
        n = int(start // gt.NOTE_SECONDS) if start >= 0 else -1
        hz = 0.0
        if 0 <= n < len(make_midi.MELODY):
            on = n * gt.NOTE_SECONDS
            off = on + gt.NOTE_SECONDS - gt.GAP_SECONDS
            if start >= on + SUSTAIN_SECONDS and end <= off:
                hz = gt.note_hz(lowest + third_above(make_midi.MELODY[n])) * 2.0 ** (tuning / 1200.0)
        expected.append(hz)
    return expected


def score(tracked, expected):
    counts = {"frames": 0, "on": 0, "off": 0, "silent": 0}
    for f, e in zip(tracked, expected):
        if e <= 0:
            continue
        counts["frames"] += 1
        if f <= 0:
            counts["silent"] += 1
        elif abs(pa.cents(f, e)) <= pa.WITHIN_CENTS:
            counts["on"] += 1
        else:
            counts["off"] += 1
    return counts


def main(argv):
    tool, work, out, runs = gt.command_line(argv, __doc__)
    instruments = []
    for name, label, program, lowest in gt.INSTRUMENTS:
        clip = os.path.join(work, name + ".wav")
        gt.render_midi(program, lowest, clip)
        instruments.append((name, label, clip, lowest, gt.tuning_cents(program, lowest, work)))
    results = {}
    for run_name, flags in runs:
        for name, label, clip, lowest, tuning in instruments:
            key = ["--root", NOTE_NAMES[lowest % 12], "--notes", THIRD_TRACK]
            for level, level_flags in LEVELS:
                voice = os.path.join(work, "%s-%s-%s.wav" % (name, run_name, level.replace(" ", "-")))
                gt.run([tool] + flags + level_flags + key + ["--format", "int16", clip, voice])
                tracked = gt.aubio(voice)
                results[(run_name, name, level)] = score(tracked, expected_per_frame(lowest, len(tracked), tuning))
        print("measured harmony of run", run_name, file=sys.stderr)
    write_section(out, runs, instruments, results)


def write_section(out, runs, instruments, results):
    w = ["## The harmony against ground truth\n"]
    w.append("The melodies above, each rendered with one voice a diatonic third above "
             "(`--notes %s`, `--root` the melody's key) and the output tracked with "
             "`aubiopitch -B 2048 -H 256`. A frame counts when its 2048 samples lie in the "
             "sustained part of a note (from %d ms after its onset to its release); it is "
             "*on the scale note* when its pitch is within 50 cents of the third above the "
             "true note (moved by the instrument's tuning), *silent* when the tracker finds "
             "no pitch in the output. Levels: as rendered, and `--input-gain auto`.\n"
             % (THIRD_TRACK, SUSTAIN_SECONDS * 1000))
    w.append("| Run | Clip | Level | Frames | On the scale note | Off it | Silent |")
    w.append("|---|---|---|---|---|---|---|")
    for run_name, flags in runs:
        shown = "`%s`" % " ".join(flags) if flags else "defaults"
        for name, label, *_rest in instruments:
            for level, _ in LEVELS:
                c = results[(run_name, name, level)]
                frames = c["frames"] or 1
                w.append("| %s | %s | %s | %d | %s | %s | %s |" % (
                    shown, label, level, c["frames"], gt.pct(c["on"] / frames),
                    gt.pct(c["off"] / frames), gt.pct(c["silent"] / frames)))
    w.append("")
    with open(out, "w") as f:
        f.write("\n".join(w))


if __name__ == "__main__":
    main(sys.argv[1:])
