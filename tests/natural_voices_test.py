#!/usr/bin/env python3
"""The natural-voice options on real recordings made from Debian's instruments
(timidity with freepats, as scripts/setup.sh installs them).

usage: natural_voices_test.py RENDER_TOOL periodicity|preserve|live

periodicity: a Voice Oohs melody 24 dB down, whose notes are known from its
MIDI file (the instrument's tuning taken by aubiopitch on a long note), must be
tracked within 50 cents on at least MIN_WITHIN of its voiced frames with
`--detector periodicity`, where the spectral detector is silent on at least
MIN_SPECTRAL_SILENT of them.
preserve: the same melody moved 5 semitones down with `--formants preserve`
must keep its mean envelope within MAX_PRESERVED_SHIFT semitones of the
input's (the measure of scripts/quality/formants.py), while `--formants shift`
moves it down by at least MIN_SHIFTED.
live: the same melody 24 dB down through `--engine live`: its tracker within 50
cents of the true note on at least MIN_LIVE_WITHIN of the voiced frames, and
one voice on a fixed note (PitchShift, the detector on) within 50 cents of it
on at least MIN_LIVE_ON of the notes' sustained frames.
Exits 77 (skipped) only when a tool or the instruments are not installed.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts", "quality"))

PROGRAM, LOWEST = 53, 57  # Voice Oohs from A3, as the quality report's "ooh" clip
MIN_WITHIN = 0.97
MIN_SPECTRAL_SILENT = 0.80
MAX_PRESERVED_SHIFT = 0.5
MIN_SHIFTED = 3.0
MIN_LIVE_WITHIN = 0.95
MIN_LIVE_ON = 0.97
LIVE_FIXED_NOTE = LOWEST + 7  # a fifth above the melody's lowest note


def skip(why):
    print("SKIPPED:", why, "(scripts/setup.sh installs it)")
    sys.exit(77)


def run(cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True).stdout


def melody(dest, steps=None, seconds=None):
    import clips
    import make_midi
    mid = dest + ".mid"
    args = [sys.executable, make_midi.__file__, mid, str(PROGRAM), str(LOWEST)]
    if steps is not None:
        args += [str(seconds), ",".join(str(s) for s in steps)]
    run(args)
    raw = dest + ".timidity.wav"
    run(["timidity", "-c", clips.FREEPATS_CONFIG, "-Ow", "-s", str(clips.RATE), "--output-mono",
         "-EFreverb=0", "-EFchorus=0", "-o", raw, mid])
    clips.convert(raw, dest)


def tuning_cents(work):
    import ground_truth as gt
    import pitch_agreement as pa
    import clips
    long_note = os.path.join(work, "long.wav")
    melody(long_note, steps=[0], seconds=2.0)
    raw = pa.reference_voicing(gt.aubio(long_note))
    middle = [f for f in raw[int(0.5 * clips.RATE / pa.HOP):int(1.5 * clips.RATE / pa.HOP)] if f > 0]
    if not middle:
        sys.exit("no pitch on the long note: the instrument did not render")
    return pa.cents(statistics.median(middle), gt.note_hz(LOWEST))


def periodicity(tool, work):
    import ground_truth as gt
    clip = os.path.join(work, "ooh.wav")
    melody(clip)
    tuning = tuning_cents(work)
    quiet = ["--input-gain", "-24"]
    results = {}
    for name, flags in (("spectral", []), ("periodicity", ["--detector", "periodicity"])):
        machine = gt.trace(tool, flags + quiet, clip)
        results[name] = gt.score(machine, gt.truth_per_frame(LOWEST, len(machine), tuning))
    within = gt.share(results["periodicity"], "within")
    silent = gt.share(results["spectral"], "silent")
    print("ooh melody at -24 dB, tuning %+.1f cents, %d voiced frames" % (
        tuning, results["periodicity"]["voiced"]))
    print("  spectral: silent on %s" % gt.pct(silent))
    print("  periodicity: within 50 cents on %s (at least %s), octave errors %s, silent %s" % (
        gt.pct(within), gt.pct(MIN_WITHIN), gt.pct(gt.share(results["periodicity"], "octave")),
        gt.pct(gt.share(results["periodicity"], "silent"))))
    ok = within >= MIN_WITHIN and silent >= MIN_SPECTRAL_SILENT
    return 0 if ok else 1


def preserve(tool, work):
    import formants
    clip = os.path.join(work, "ooh.wav")
    melody(clip)
    source = formants.mean_envelope(clip)
    shifts = {}
    for mode in ("shift", "preserve"):
        dest = os.path.join(work, "ooh-%s.wav" % mode)
        run([tool, "--mode", "pitchshift", "--detect", "off", "--base-note", "A4", "--notes", "E4",
             "--formants", mode, "--format", "int16", clip, dest])
        shifts[mode] = formants.formant_shift(source, formants.mean_envelope(dest))
    print("ooh melody moved -5 semitones: formant shift %+.2f st with shift, %+.2f st with preserve"
          " (at most %.2f)" % (shifts["shift"], shifts["preserve"], MAX_PRESERVED_SHIFT))
    ok = abs(shifts["preserve"]) <= MAX_PRESERVED_SHIFT and shifts["shift"] <= -MIN_SHIFTED
    return 0 if ok else 1


def live(tool, work):
    import ground_truth as gt
    import harmony
    import live as live_quality
    clip = os.path.join(work, "ooh.wav")
    melody(clip)
    tuning = tuning_cents(work)
    quiet = ["--engine", "live", "--input-gain", "-24"]
    machine = gt.trace(tool, quiet, clip)
    tracked = gt.score(machine, gt.truth_per_frame(LOWEST, len(machine), tuning))
    within = gt.share(tracked, "within")
    voice = os.path.join(work, "ooh-fixed.wav")
    # The output brought back up by the 24 dB, so that aubiopitch's silence gate does not decide.
    run([tool] + quiet + ["--output-gain", "24", "--mode", "pitchshift", "--notes",
                          live_quality.note_name(LIVE_FIXED_NOTE), "--format", "int16", clip, voice])
    pitches = gt.aubio(voice)
    sustained = harmony.expected_per_frame(LOWEST, len(pitches), 0.0)
    fixed = harmony.score(pitches, [gt.note_hz(LIVE_FIXED_NOTE) if e > 0 else 0.0 for e in sustained])
    on = fixed["on"] / max(1, fixed["frames"])
    print("ooh melody at -24 dB through the live engine, tuning %+.1f cents, %d voiced frames" % (
        tuning, tracked["voiced"]))
    print("  tracker: within 50 cents on %s (at least %s), octave errors %s, silent %s" % (
        gt.pct(within), gt.pct(MIN_LIVE_WITHIN), gt.pct(gt.share(tracked, "octave")),
        gt.pct(gt.share(tracked, "silent"))))
    print("  voice on %s: on the note on %s of %d sustained frames (at least %s), silent on %s" % (
        live_quality.note_name(LIVE_FIXED_NOTE), gt.pct(on), fixed["frames"], gt.pct(MIN_LIVE_ON),
        gt.pct(fixed["silent"] / max(1, fixed["frames"]))))
    return 0 if within >= MIN_LIVE_WITHIN and on >= MIN_LIVE_ON else 1


def main(argv):
    if len(argv) != 2 or argv[1] not in ("periodicity", "preserve", "live"):
        sys.exit(__doc__)
    for tool in ("timidity", "aubiopitch", "sox"):
        if shutil.which(tool) is None:
            skip(tool + " is not installed")
    if not os.path.isfile("/etc/timidity/freepats.cfg"):
        skip("freepats is not installed")
    with tempfile.TemporaryDirectory() as work:
        return {"periodicity": periodicity, "preserve": preserve, "live": live}[argv[1]](argv[0], work)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
