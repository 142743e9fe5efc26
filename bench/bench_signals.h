// The inputs and the chords every benchmark uses, so that the machine, the
// floor kernel and the peers shift the same signal to the same notes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk::bench {

constexpr int kSampleRate = 44100;
constexpr int kBlockLength = 256;                   // one hop of the machine
constexpr double kHopSeconds = 256.0 / 44100.0;     // 5805 microseconds of audio
constexpr double kInputHz = 220.0;                  // A3, the pitch of every input
constexpr int32_t kInputNote = 45;                  // NoteNumber of A3
constexpr int kMaxVoices = 16;

enum class Signal { kTone, kChord, kDense };
constexpr Signal kSignals[] = {Signal::kTone, Signal::kChord, Signal::kDense};

// "tone": a harmonic tone on A3, six partials.
// "chord": an A major triad of three harmonic tones (A3, C#4, E4).
// "dense": the tone under loud uniform noise, so that every region carries energy.
const char* SignalName(Signal signal);

// `seconds` of the signal in host units (full scale 32768), deterministic.
std::vector<float> MakeSignal(Signal signal, double seconds);

// The chord: voice v moves the input by VoiceInterval(v) semitones. Voices are
// added in this order, so 3 voices are a major triad with the octave left out.
int32_t VoiceInterval(int voice);

// Pitch ratio of voice v for the peers and the floor kernel.
double VoiceRatio(int voice);

// Note codes of track v: in PitchShift mode the absolute note of the chord,
// in Harmonizer mode the C major degree (C5 = the input's own degree).
uint8_t PitchShiftNoteCode(int voice);
uint8_t HarmonizerNoteCode(int voice);

}  // namespace zk::bench
