// The per-instance state that the spectral stage reads and writes, grouped as
// the signal path lays it out. Plain records: SignalPath embeds them in order.
#pragma once

#include <cstdint>

#include "dsp/frame_constants.h"

namespace zk {

// Input pitch: currentHz is what the voices use (0 = no pitch); the two history
// values smooth the estimate over three frames.
struct PitchTracker {
    float currentHz;
    float previousHz;
    float earlierHz;
    int32_t detectedNote;
};

// Per-track voice parameters as parallel arrays.
struct VoiceParams {
    float voiceFrequency[kVoiceCount];  // Hz of the track's note; 0 = voice off
    int32_t voiceNote[kVoiceCount];     // NoteNumber; 0 = none
    float voiceAmplitude[kVoiceCount];
    float voiceDetune[kVoiceCount];     // frequency ratio; 1 = no detune
};

// Per-voice, per-bin phase rotors, voice-major.
struct alignas(32) VoiceRotors {
    float rotorRe[kVoiceCount][kFrameLength];
    float rotorIm[kVoiceCount][kFrameLength];
};

// Onset marks and per-bin gains shared by onset marking and the voice stage.
struct alignas(32) BinState {
    int32_t binMarks[kFrameLength];
    float binGains[kFrameLength];
    int32_t marksPresent;
};

}  // namespace zk
