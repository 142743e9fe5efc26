// The ratio by which each voice shifts the input: the harmony decision of the
// voice stage, from the settings, the track's request and the input's pitch.
#pragma once

#include <cstdint>
#include <optional>

#include "harmony/settings.h"

namespace zk {

// What a track asks of its voice.
struct VoiceRequest {
    float frequency;  // Hz of the track's note; 0 = voice off
    int32_t note;     // NoteNumber of the track; 0 = none
    float detune;     // frequency ratio; 1 = no detune
};

// The input's pitch as the voices follow it.
struct InputPitch {
    float hz;         // non-zero
    int32_t note;     // the detected NoteNumber
};

// Voice `voice`'s ratio this frame, or none when the voice is silent (no frequency; in
// Harmonizer mode also while the first track has no note). PitchShift moves the input's
// pitch onto the voice's frequency; Harmonizer moves the detected note onto the voice's
// target note (VoiceTargetNote). The detune multiplies both. Pure; any thread.
std::optional<double> ChooseVoiceRatio(const Settings& settings, int32_t voice,
                                       const VoiceRequest& request, int32_t firstTrackNote,
                                       const InputPitch& input);

}  // namespace zk
