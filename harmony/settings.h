// The settings taken over from the global parameter bytes: what the signal
// path and the status texts read. One record, written by a parameter update.
#pragma once

#include <cstdint>

namespace zk {

struct Settings {
    int32_t PitchDtct;           // 0 off, non-zero on
    int32_t Mode;                // 0 PitchShift, non-zero Harmonizer
    int32_t Root;                // 0..11, C..B
    int32_t Scale;               // index of the selected scale, 0..7
    int32_t ScaleShift;          // 0..7
    int32_t VonkHack;            // 0 off, non-zero on
    const float* scaleOffsets;   // semitone offsets of the selected scale
    int32_t scaleSteps;          // its step count
};

}  // namespace zk
