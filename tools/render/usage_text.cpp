// The render tool's --help text.

#include "tools/render/render_options.h"

namespace zk::render {

// Returns the whole help page as one raw string literal, so its line breaks and column spacing
// reach the reader exactly as typed here. The text starts right after the opening parenthesis,
// which avoids a blank first line, and ends with a newline. A closing parenthesis followed
// directly by a double quote would end the literal early, so that pair cannot appear in the
// wording. Nothing is computed from the options: names, ranges and defaults are plain words, and a
// changed option needs its line here edited too. Figures such as 14.5 ms at 80 Hz (a 12.5 ms
// period plus 2 ms) are likewise typed in.
std::string UsageText() {
    return R"(Usage: zkchord-render [options] IN.wav OUT.wav
       zkchord-render [options]            (renders the built-in demo)

Runs the zk chord machine over a sound file as a host does and writes the
result as a WAV with the input's channel count (32-bit float unless --format
says otherwise). Output is compensated for the machine's delay unless --raw
is given.

Settings (a later option wins; tracks are counted from 1):
  --mode harmonizer|pitchshift   operating mode
  --scale NAME|0-7               Diatonic, Harm.Minor, Harm.Major, Mel.Minor,
                                 Mel.Major, Dbl.Harm.Major, Dbl.Harm.Minor, Blues
  --root C..B|0-11               root of the scale (C#, Db, ... accepted)
  --shift 0-7                    scale shift in steps
  --detect on|off                pitch detector
  --vonk on|off                  Vonk's hack
  --base-note NOTE|off           set the input pitch directly (e.g. A4)
  --notes N1,N2,...              track count and each track's note (e.g. C5,E5,G5;
                                 'off' switches a track's voice off)
  --velocity T=0..128            track T's level in 128ths
  --detune T=-64..64             track T's detune in cents
Raw bytes, exactly as a host writes them (decimal or 0x hex; a parameter's
no-value byte leaves it as earlier options set it):
  --global B0,B1,B2,B3,B4,B5,B6  PitchDtct, Mode, Root, Scale, ScaleShift,
                                 VonkHack, BaseNote
  --tracks N                     track count (1-16)
  --track T:NOTE,VELOCITY,DETUNE one track's bytes
Default: the machine's defaults (Harmonizer, Diatonic, C, detector on, Vonk's
hack on) with three tracks C5, E5, G5.

Streaming:
  --block N        host block size in samples or pairs (default 256)
  --mono|--stereo  force the mono or stereo operation (default: by the file;
                   files with more than two channels are refused)
  --rate HZ        the stream's sample rate (default: the file's); above 48 kHz
                   the machine runs at 44.1 or 48 kHz through a rate converter
                   and the compensated delay is the whole path's
  --native-rate    above 48 kHz, run the machine at the stream's rate itself
                   (its 2048-sample frame then hears less time: wrong notes)
  --input-mix M    what the machine hears of a stereo file: left (default),
                   or sum (the mean of both channels)
  --machine PATH   plug-in library to load (default: the one beside this tool)
  --raw            no delay compensation: output starts with the machine's delay

Levels (in dB; default 0, no dry signal):
  --input-gain DB|auto   gain on the input before the machine; auto brings
                         the input's peak to -1 dBFS
  --output-gain DB|auto  gain on the machine's output; auto scales the whole
                         output (dry signal too) to a peak of -1 dBFS
  --dry DB|off           the input, aligned with the output, mixed in at DB
                         (taken before --input-gain, added after --output-gain)
  --format F             output samples: float (default; keeps values beyond
                         full scale), int16, int24, int32 (clip them)

Natural voices (native library only; the Windows DLL has neither):
  --detector D     spectral (default): the machine's own tracker, the lowest
                   strong spectral peak; it falls silent under about -34 dBFS
                   and can lock onto hum or an overtone. periodicity: a
                   periodicity tracker whose voicing does not depend on the
                   level; choose it for singing, speech and quiet or live input
  --formants F     shift (default): formants move with each voice's pitch.
                   preserve: the voices keep the input's formants (a vowel
                   stays the same vowel); choose it for voices

Live engine (native library only; the Windows DLL is the machine itself):
  --engine E       spectral (default): the machine's 2048-sample frames, about
                   46 ms behind the input; choose it for chords, choirs and the
                   exact machine. live: each voice made in the time domain,
                   period by period, about 10 ms behind; choose it for a solo
                   voice or instrument played live through it
  --lowest-pitch HZ  the live engine's lowest input pitch, 50-400 (default 80);
                   its latency is one period of it plus 2 ms (14.5 ms at 80 Hz,
                   10 ms from 125 Hz up)

Panned voices (native library only), as the stereo LV2 plug-in makes them:
  --pan V=P        voice V's pan, -100 (left) .. 100 (right), constant power;
                   any --pan makes the output stereo; voices not given keep
                   the plug-in's defaults (1: 0, 2: -50, 3: 50, others 0)

A song (the voices played as the plug-ins' MIDI input plays them):
  --midi FILE.mid        the voices from a standard MIDI file's held notes
                         (one voice per note, the sustain pedal, all notes off)
  --midi-channel N|omni  the channel they come from (default omni)
  --at TIME NAME=VALUE   a parameter option from TIME on, e.g. --at 8 root=A,
                         --at 5:1 scale=Harm.Minor, --at 12.5 notes=C5,G5;
                         TIME in seconds or BAR:BEAT (from 1:1)
  --tempo BPM            the tempo of BAR:BEAT times (default 120)
  --beats-per-bar N      (default 4)

Reports:
  --status         print the status window's five lines after the input
  --trace          print the detected note and frequency after every frame

Demo (no IN and OUT):
  --out-dir DIR    where demo-input.wav and demo-output.wav go (default out/demo)

  --help           this text
  --version        the version of zk chord
)";
}

}  // namespace zk::render
