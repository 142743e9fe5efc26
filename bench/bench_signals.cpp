/*
 * Builds the benchmark audio and gives each voice its target pitch. One interval table feeds the
 * pitch ratios and both kinds of note code, so a change to it moves all of them together. Nothing
 * here keeps state between calls, so equal arguments give equal results.
 */
#include "bench/bench_signals.h"

#include <cmath>

#include "harmony/pitch.h"
#include "tests/audio_signals.h"

namespace zk::bench {

namespace {

// Semitones above the input; every one of them is a C major scale step above C5.
constexpr int32_t kIntervals[kMaxVoices] = {4, 7, 12, -5, -8, -12, 16, 19,
                                            24, 2, 9, 14, -3, -10, 11, 5};

constexpr int32_t kFirstDegreeNote = 60;  // C5: the track note of the input's own degree

// Packs note / 12 into the high four bits and the semitone plus one into the low four, so the low
// part runs from 1 to 12. Note 60 gives 5 and 0 + 1, that is 0x51; note 45 gives 0x3A.
uint8_t NoteCode(int32_t note) {
    return static_cast<uint8_t>(((note / 12) << 4) | (note % 12 + 1));
}

// Sums into its own copy of a; b must be at least as long as a.
std::vector<float> Mix(std::vector<float> a, const std::vector<float>& b) {
    for (size_t n = 0; n < a.size(); ++n) a[n] += b[n];
    return a;
}

}  // namespace

const char* SignalName(Signal signal) {
    switch (signal) {
        case Signal::kTone: return "tone";
        case Signal::kChord: return "chord";
        case Signal::kDense: return "dense";
    }
    return "?";
}

std::vector<float> MakeSignal(Signal signal, double seconds) {
    const auto length = static_cast<size_t>(seconds * kSampleRate);
    const double third = kInputHz * std::pow(2.0, 4.0 / 12.0);
    const double fifth = kInputHz * std::pow(2.0, 7.0 / 12.0);
    switch (signal) {
        case Signal::kTone:
            return test::HarmonicTone(kSampleRate, kInputHz, 8000.0, length);
        case Signal::kChord:
            return Mix(Mix(test::HarmonicTone(kSampleRate, kInputHz, 6000.0, length),
                           test::HarmonicTone(kSampleRate, third, 4000.0, length)),
                       test::HarmonicTone(kSampleRate, fifth, 4000.0, length));
        case Signal::kDense:
            return Mix(test::HarmonicTone(kSampleRate, kInputHz, 8000.0, length),
                       test::Noise(11, 6000.0, length));
    }
    return {};
}

// The voice must not be negative. Numbers from 16 on wrap round: voice 17 gets the 7 of voice 1.
int32_t VoiceInterval(int voice) { return kIntervals[voice % kMaxVoices]; }

double VoiceRatio(int voice) { return std::pow(2.0, VoiceInterval(voice) / 12.0); }

uint8_t PitchShiftNoteCode(int voice) { return NoteCode(kInputNote + VoiceInterval(voice)); }

uint8_t HarmonizerNoteCode(int voice) { return NoteCode(kFirstDegreeNote + VoiceInterval(voice)); }

}  // namespace zk::bench
