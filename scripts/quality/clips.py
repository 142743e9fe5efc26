#!/usr/bin/env python3
"""The real recordings the quality report measures, made from Debian packages.

usage: clips.py NAME OUT.wav     makes one clip (mono, 16-bit, 44100 Hz)
       clips.py --list           prints the clip names
       clips.py --melody-test    prints the melody test's clip and least share
"""
import os
import subprocess
import sys

RATE = 44100
SAMPLES = "/usr/share/sonic-pi/samples"
FREEPATS_CONFIG = "/etc/timidity/freepats.cfg"
SPEECH_TEXT = ("Every morning the old ferry crosses the river, carrying people, "
               "bicycles and baskets of bread to the market on the other side.")

# name, what it is, where it comes from, how it is made
CLIPS = [
    ("speech", "speech", "`espeak-ng` (default voice), one sentence", ("speech",)),
    ("choir", "choir", "`sonic-pi-samples`: `ambi_choir`", ("sample", "ambi_choir")),
    ("nylon", "nylon guitar melody", "`freepats` 024 Nylon Guitar, `timidity`",
     ("midi", 24, 52)),
    ("slide", "slide guitar", "`sonic-pi-samples`: `guit_e_slide`", ("sample", "guit_e_slide")),
    ("harmonics", "guitar harmonics", "`sonic-pi-samples`: `guit_harmonics`",
     ("sample", "guit_harmonics")),
    ("flute", "flute melody", "`freepats` 073 Flute, `timidity`", ("midi", 73, 72)),
    ("ooh", "sung \"ooh\" melody", "`freepats` 053 Voice Oohs, `timidity`", ("midi", 53, 57)),
]

# The plain monophonic melody the real-recording test tracks, and the least share
# of its voiced frames the detector must follow within 50 cents there: a little
# under the share docs/QUALITY.md measured.
MELODY_TEST_CLIP = "flute"
MELODY_TEST_MIN_SHARE = 0.93


def run(cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True).stdout


def convert(source, dest, *effects):
    # -R: repeatable dither, so the clip is the same on every run.
    run(["sox", "-R", source, "-r", str(RATE), "-c", "1", "-b", "16", dest] + list(effects))


def make(name, dest):
    how = next(c[3] for c in CLIPS if c[0] == name)
    kind = how[0]
    if kind == "sample":
        convert(os.path.join(SAMPLES, how[1] + ".flac"), dest)
    elif kind == "speech":
        raw = dest + ".espeak.wav"
        run(["espeak-ng", "-w", raw, SPEECH_TEXT])
        convert(raw, dest)
    elif kind == "midi":
        mid = dest + ".mid"
        here = os.path.dirname(os.path.abspath(__file__))
        run([sys.executable, os.path.join(here, "make_midi.py"), mid, str(how[1]), str(how[2])])
        raw = dest + ".timidity.wav"
        run(["timidity", "-c", FREEPATS_CONFIG, "-Ow", "-s", str(RATE), "--output-mono",
             "-EFreverb=0", "-EFchorus=0", "-o", raw, mid])
        convert(raw, dest)
    else:
        raise ValueError(kind)


def main(argv):
    if argv == ["--melody-test"]:
        print(MELODY_TEST_CLIP, MELODY_TEST_MIN_SHARE)
        return 0
    if argv == ["--list"]:
        print("\n".join(c[0] for c in CLIPS))
        return 0
    if len(argv) != 2 or argv[0] not in [c[0] for c in CLIPS]:
        sys.exit(__doc__)
    make(argv[0], argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
