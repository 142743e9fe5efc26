// Presets a user would reach for, as the control values that differ from the
// ports' defaults. The bundle generator writes every input control of each
// preset into presets.ttl (the defaults elsewhere) and checks each value.
#pragma once

namespace zk::lv2 {

struct PresetValue {
    const char* symbol;
    float value;
};

constexpr int kMaxPresetValues = 12;

struct Preset {
    const char* slug;   // last part of the preset's URI
    const char* label;
    int valueCount;
    PresetValue values[kMaxPresetValues];
};

// MIDI note numbers: C5 72, E5 76, G5 79, A4 69, A3 57. In Harmonizer mode C5
// is the sung note's own scale degree, E5 the third above, G5 the fifth.
// Levels: every preset keeps a full-scale sung input under full scale (the
// output gain's default, -8 dB, serves three voices; more voices ask for less).
constexpr Preset kPresets[] = {
    {"major-third-fifth", "Third and fifth above, major", 5,
     {{"mode", 1}, {"scale", 0}, {"note_1", 72}, {"note_2", 76}, {"note_3", 79}}},
    {"harmonic-minor-thirds", "Thirds above and below, harmonic minor in A", 6,
     {{"mode", 1}, {"scale", 1}, {"root", 9}, {"note_1", 72}, {"note_2", 76}, {"note_3", 69}}},
    {"power-chord", "Power chord: fifth and octave above, fixed", 7,
     {{"mode", 0}, {"pitch_detect", 0}, {"base_note", 69}, {"note_1", 69}, {"note_2", 76},
      {"note_3", 81}, {"level_2", 112}}},
    {"octaver", "Octaver: an octave below", 7,
     {{"mode", 0}, {"pitch_detect", 0}, {"base_note", 69}, {"note_1", 69}, {"note_2", 57},
      {"note_3", 11}, {"output_gain", -5}}},
    {"blues-four-voices", "Four-voice blues chord", 7,
     {{"mode", 1}, {"scale", 7}, {"note_1", 72}, {"note_2", 75}, {"note_3", 79}, {"note_4", 82},
      {"output_gain", -10}}},
    {"midi-chord", "Play a chord on the keyboard, hear it in your voice", 3,
     {{"voice_source", 1}, {"mode", 0}, {"pitch_detect", 1}}},
    // For a singer: the periodicity detector keeps quiet notes, the voices keep
    // the singer's vowels.
    {"natural-thirds", "Natural thirds", 7,
     {{"mode", 1}, {"scale", 0}, {"note_1", 72}, {"note_2", 76}, {"note_3", 69}, {"detector", 1},
      {"formants", 1}}},
    {"natural-fifth-octave", "Natural fifth and octave", 8,
     {{"mode", 1}, {"scale", 0}, {"note_1", 72}, {"note_2", 79}, {"note_3", 84}, {"detector", 1},
      {"formants", 1}, {"output_gain", -11}}},
    // The singer's own voice in the mix, a third above and one below it.
    {"voice-with-thirds", "Your voice with a third above and below", 8,
     {{"mode", 1}, {"scale", 0}, {"note_1", 76}, {"note_2", 69}, {"note_3", 11}, {"formants", 1},
      {"dry_level", -7}, {"output_gain", -12}}},
    // Live, for playing through it: the voices about 10 ms behind. The thirds
    // above and below for a singer; an octave below for an instrument down to E2.
    {"live-thirds", "Live thirds", 6,
     {{"engine", 1}, {"mode", 1}, {"note_1", 72}, {"note_2", 76}, {"note_3", 69}, {"output_gain", -10}}},
    {"live-octave-below", "Live octave below", 5,
     {{"engine", 1}, {"mode", 1}, {"note_1", 72}, {"note_2", 60}, {"note_3", 11}}},
};

}  // namespace zk::lv2
