#!/usr/bin/env python3
"""Measures the render tool on real recordings and writes docs/QUALITY.md.

usage: report.py RENDER_TOOL REVISION WORK_DIR DOC PICTURE_DIR

REVISION says which sources the tool was built from (it goes into the report).

Every clip is made at run time from Debian packages (sonic-pi-samples,
freepats through timidity, espeak-ng) into WORK_DIR; nothing measured here is
shipped. Needs sox, aubiopitch, timidity, espeak-ng, rubberband and
soundstretch on the PATH.
"""
import os
import resource
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clips  # noqa: E402
import pitch_agreement as pa  # noqa: E402

SHIFT = 7  # semitones of the fixed shift
LAG_FRAMES = 24  # the peers' outputs are searched this many frames either way
CPU_RUNS = 3     # CPU time is the least of this many runs
PICTURES = ("nylon", "harmonics")  # clips whose spectrograms the report shows


def run(cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True).stdout


def cpu_seconds(cmd):
    """CPU time (user + system) of the least costly of CPU_RUNS runs of cmd."""
    best = None
    for _ in range(CPU_RUNS):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        run(cmd)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        spent = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = spent if best is None else min(best, spent)
    return best


def levels(path):
    """Peak and RMS level in dBFS."""
    out = subprocess.run(["sox", path, "-n", "stats"], check=True, stderr=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, text=True).stderr
    values = {}
    for line in out.splitlines():
        for key in ("Pk lev dB", "RMS lev dB"):
            if line.startswith(key):
                values[key] = float(line.split()[-1])
    return values["Pk lev dB"], values["RMS lev dB"]


def duration(path):
    return int(run(["soxi", "-s", path]).strip()) / clips.RATE


def aubio(path):
    return pa.read_aubio_text(run(["aubiopitch", "-i", path, "-B", "2048", "-H", "256"]))


def trace(tool, args, clip):
    out = run([tool, "--trace"] + args + [clip, clip + ".traced.wav"])
    return pa.read_trace_text(out)


def shift_error(reference, output_raw):
    """The fixed shift's output pitch against the input's reference pitch
    raised by SHIFT semitones, at the lag (in frames) that fits best."""
    out = pa.reference_voicing(output_raw)
    best = None
    for lag in range(-LAG_FRAMES, LAG_FRAMES + 1):
        within, errors, voiced = 0, [], 0
        for i, f in enumerate(reference):
            if f <= 0:
                continue
            voiced += 1
            j = i + lag
            if 0 <= j < len(out) and out[j] > 0:
                e = pa.cents(out[j], f * 2.0 ** (SHIFT / 12.0))
                errors.append(abs(e))
                within += abs(e) <= pa.WITHIN_CENTS
        if best is None or within > best[0]:
            best = (within, lag, errors, voiced)
    within, lag, errors, voiced = best
    return {"within": within / voiced if voiced else 0.0,
            "median": statistics.median(errors) if errors else float("nan"),
            "lag": lag}


def pct(x):
    return "%.1f %%" % (100.0 * x)


def db(x):
    text = "%+.1f" % x
    return "0.0" if text in ("+0.0", "-0.0") else text.replace("-", "−")


def package_version(name):
    try:
        return run(["dpkg-query", "-W", "-f=${Version}", name]).strip()
    except subprocess.CalledProcessError:
        return "?"


def spectrogram(clip, rendered, title, png, work):
    pair = os.path.join(work, os.path.basename(png) + ".pair.wav")
    run(["sox", "-R", "-M", clip, rendered, "-b", "16", pair])
    run(["sox", pair, "-n", "rate", "8k", "spectrogram", "-x", "640", "-y", "129", "-z", "80",
         "-t", title, "-c", "top: input, bottom: zkchord-render output", "-o", png])


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    tool, revision, work, doc, picture_dir = argv
    os.makedirs(work, exist_ok=True)
    os.makedirs(picture_dir, exist_ok=True)
    if "--input-gain" not in run([tool, "--help"]):
        sys.exit("report.py: %s has no --input-gain" % tool)

    rows = []
    for name, label, source, _ in clips.CLIPS:
        clip = os.path.join(work, name + ".wav")
        clips.make(name, clip)
        seconds = duration(clip)
        ref = pa.reference_voicing(aubio(clip))
        row = {"name": name, "label": label, "source": source, "seconds": seconds,
               "level": levels(clip)}

        natural = trace(tool, [], clip)
        row["agree"] = pa.compare(natural, ref)
        row["best_offset"] = max(range(pa.REFERENCE_OFFSET - 4, pa.REFERENCE_OFFSET + 5),
                                 key=lambda o: pa.compare(natural, ref, o)["within"])
        quiet = trace(tool, ["--input-gain", "-12"], clip)
        auto = trace(tool, ["--input-gain", "auto"], clip)
        row["quiet"] = pa.compare(quiet, ref)
        row["auto"] = pa.compare(auto, ref)

        shifts = {}
        machine_args = ["--mode", "pitchshift", "--detect", "off", "--base-note", "A4",
                        "--notes", "E5"]
        peers = [
            ("zkchord-render", lambda out: [tool] + machine_args + [clip, out]),
            ("rubberband R2", lambda out: ["rubberband", "-2", "--pitch", str(SHIFT), clip, out]),
            ("rubberband R3", lambda out: ["rubberband", "-3", "--pitch", str(SHIFT), clip, out]),
            ("soundstretch", lambda out: ["soundstretch", clip, out, "-pitch=%d" % SHIFT]),
        ]
        for peer, command in peers:
            out = os.path.join(work, "%s-%s.wav" % (name, peer.replace(" ", "-")))
            cpu = cpu_seconds(command(out))
            result = shift_error(ref, aubio(out))
            result["cpu"] = cpu / seconds
            peak, rms = levels(out)
            result["level"] = (peak - row["level"][0], rms - row["level"][1])
            shifts[peer] = result
        row["shifts"] = shifts

        if name in PICTURES:
            harmonized = clip + ".harmonized.wav"
            run([tool, clip, harmonized])
            spectrogram(clip, harmonized, "%s, default chord C5 E5 G5" % label,
                        os.path.join(picture_dir, name + ".png"), work)
        rows.append(row)
        print("measured", name, file=sys.stderr)

    write_doc(doc, rows, revision, picture_dir)


def write_doc(doc, rows, revision, picture_dir):
    peers = list(rows[0]["shifts"].keys())
    w = []
    w.append("# Quality on real recordings\n")
    w.append("Written by `bash scripts/quality.sh`, which makes every clip at run time from "
             "Debian packages, runs `zkchord-render` and its peers on them and measures the "
             "results with tools nobody here wrote (`aubiopitch` from `aubio-tools`, `praat`, "
             "`sox`). "
             "No third-party audio is kept in the repository. Every figure except the CPU "
             "times is the same on every run with the same packages.\n")
    w.append("Measured: `zkchord-render` built from %s. " % revision + "Packages: " + ", ".join("`%s` %s" % (p, package_version(p)) for p in (
        "aubio-tools", "praat", "sonic-pi-samples", "freepats", "timidity", "espeak-ng",
        "rubberband-cli", "soundstretch", "sox")) + ".\n")
    w.append("## The clips\n")
    w.append("Each clip is converted to mono 16-bit at 44100 Hz (stereo sources are mixed "
             "down); the melodies are a generated MIDI file (17 notes of half a second, a "
             "major scale up and down with a short breath between notes) rendered by "
             "`timidity` with the `freepats` instrument, reverb and chorus off. "
             "\"Natural level\" is the level the package gives.\n")
    w.append("| Clip | Source | Length | Peak | RMS |")
    w.append("|---|---|---|---|---|")
    for r in rows:
        w.append("| %s | %s | %.1f s | %s dBFS | %s dBFS |" % (
            r["label"], r["source"], r["seconds"], db(r["level"][0]), db(r["level"][1])))
    w.append("")

    w.append("## The detector against a reference pitch tracker\n")
    w.append("The reference is `aubiopitch -B 2048 -H 256` (YIN-FFT, aubio's default) on "
             "the clip at its natural level. A reference frame counts as voiced when its "
             "pitch lies in 50–2000 Hz and both neighbouring frames agree with it within a "
             "semitone (YIN-FFT also prints a value for noise and consonants). The "
             "machine's pitch is the one `zkchord-render --trace` prints for each frame "
             "with the default settings (the detector does not depend on the others).\n")
    w.append("Frames are aligned by their centres: machine frame k analyses input samples "
             "256k … 256k + 2047 (centre 256k + 1024); aubiopitch prints line i at time "
             "256i / rate after reading up to sample 256(i + 1), so its 2048-sample window "
             "is centred on 256i − 768. Machine frame k is compared with aubio line k + 7. "
             "As a check, the offset that gives the most agreement on each clip is shown; "
             "the detector's own confirmation (a pitch is reported once three frames "
             "agree) shows as an offset of up to a frame or two on some clips.\n")
    w.append("A frame is *within 50 cents* when the machine's pitch is within 50 cents of "
             "the reference, an *octave error* when it is within 50 cents of a whole number "
             "of octaves away, *other* when it is some other pitch (often another "
             "harmonic), and *gated* when the machine reports no pitch at all: the "
             "detector's threshold is an absolute spectral-peak magnitude, so a quiet or "
             "harmonic-rich frame stays under it and the voices fall silent. Shares are of "
             "the reference's voiced frames.\n")
    w.append("| Clip | Voiced frames | Within 50 cents | Octave errors | Other | Gated | Best offset |")
    w.append("|---|---|---|---|---|---|---|")
    for r in rows:
        a = r["agree"]
        w.append("| %s | %d | %s | %s | %s | %s | %d |" % (
            r["label"], a["voiced"], pct(pa.share(a, "within")), pct(pa.share(a, "octave")),
            pct(pa.share(a, "other")), pct(pa.share(a, "gated")), r["best_offset"]))
    w.append("")
    test_row = next(r for r in rows if r["name"] == clips.MELODY_TEST_CLIP)
    w.append("The test `real_melody_tracking` (`tests/real_melody_test.sh`) makes the %s the "
             "same way and fails when fewer than %s of its voiced frames are within 50 cents "
             "(measured here: %s), so a change that breaks tracking on real material fails.\n"
             % (test_row["label"], pct(clips.MELODY_TEST_MIN_SHARE),
                pct(pa.share(test_row["agree"], "within"))))

    w.append("## Gated frames by input level\n")
    w.append("The share of the reference's voiced frames in which the machine reports no "
             "pitch, at the natural level, with `--input-gain -12` and with `--input-gain auto` "
             "(the tool measures the input's peak and brings it to −1 dBFS, before the "
             "machine). The last two columns are the agreement within 50 cents at those levels.\n")
    w.append("| Clip | Gated, natural | Gated, −12 dB | Gated, auto | Within 50 c, −12 dB | Within 50 c, auto |")
    w.append("|---|---|---|---|---|---|")
    for r in rows:
        w.append("| %s | %s | %s | %s | %s | %s |" % (
            r["label"], pct(pa.share(r["agree"], "gated")), pct(pa.share(r["quiet"], "gated")),
            pct(pa.share(r["auto"], "gated")), pct(pa.share(r["quiet"], "within")),
            pct(pa.share(r["auto"], "within"))))
    w.append("")

    w.append("## A fixed shift of +7 semitones against the peers\n")
    w.append("One voice a fifth up, whatever is played. The machine gives a fixed interval "
             "only with the detector off: then the input pitch is the base note and the "
             "voice moves it onto its note, so `--mode pitchshift --detect off --base-note "
             "A4 --notes E5` shifts everything by the ratio E5/A4, exactly 7 semitones. "
             "(With the detector on, PitchShift mode puts the voice on its note's own "
             "frequency, and Harmonizer mode follows the scale, where not every fifth is 7 "
             "semitones.) The peers: `rubberband -2 --pitch 7` (R2 engine), `rubberband -3 "
             "--pitch 7` (R3) and `soundstretch IN OUT -pitch=7`.\n")
    w.append("The output's pitch is measured with aubiopitch as above and compared, frame "
             "by frame, with the input's reference pitch raised by 7 semitones; the output "
             "is aligned at the lag (within ±24 frames) that fits best, shown in frames of "
             "256 samples (the machine's output is delay-compensated by the tool). *Within "
             "50 c* is the share of the input's voiced frames whose output pitch is within 50 "
             "cents of the target; *median error* is over the frames voiced in both.\n")
    head = "| Clip |" + "".join(" %s within 50 c | median error |" % p for p in peers)
    w.append(head)
    w.append("|---|" + "---|---|" * len(peers))
    for r in rows:
        cells = "".join(" %s | %.0f c (lag %d) |" % (pct(s["within"]), s["median"], s["lag"])
                        for s in (r["shifts"][p] for p in peers))
        w.append("| %s |%s" % (r["label"], cells))
    w.append("")

    w.append("## Level change\n")
    w.append("Output against input, peak and RMS in dB, for the same +7 semitone shift (the "
             "machine: one voice at full velocity).\n")
    w.append("| Clip |" + "".join(" %s peak | RMS |" % p for p in peers))
    w.append("|---|" + "---|---|" * len(peers))
    for r in rows:
        cells = "".join(" %s | %s |" % (db(s["level"][0]), db(s["level"][1]))
                        for s in (r["shifts"][p] for p in peers))
        w.append("| %s |%s" % (r["label"], cells))
    w.append("")

    w.append("## CPU per second of audio\n")
    w.append("User plus system CPU seconds of the whole command (reading, processing and "
             "writing the file) per second of audio, the least of %d runs, for the +7 "
             "semitone shift. These vary a little from run to run and machine to machine.\n"
             % CPU_RUNS)
    w.append("| Clip |" + "".join(" %s |" % p for p in peers))
    w.append("|---|" + "---|" * len(peers))
    for r in rows:
        w.append("| %s |%s" % (r["label"], "".join(
            " %.4f |" % r["shifts"][p]["cpu"] for p in peers)))
    w.append("")

    pictures = [r for r in rows if r["name"] in PICTURES]
    if pictures:
        w.append("## Spectrograms\n")
        w.append("Input (top) and the machine's output with its default chord (three voices, "
                 "C5 E5 G5 in C Diatonic, Harmonizer mode), at the natural level, up to 4 kHz. "
                 "Gaps in the output are gated frames; short stray lines after plucks are "
                 "frames where the detector took another peak for the fundamental.\n")
        rel = os.path.relpath(picture_dir, os.path.dirname(os.path.abspath(doc)))
        for r in pictures:
            w.append("![%s](%s/%s.png)\n" % (r["label"], rel, r["name"]))
    with open(doc, "w") as f:
        f.write("\n".join(w))


if __name__ == "__main__":
    main(sys.argv[1:])
