// The eight built-in scales and the reading of one degree of a scale's mode.
#pragma once

#include <cstdint>

#include "harmony/settings.h"

namespace zk {

struct ScaleDefinition {
    int32_t stepCount;    // steps per octave, 6 or 7
    float offsets[12];    // semitones from the tonic, ascending; unused entries 0
};

constexpr int kScaleCount = 8;

// In the order of the Scale parameter's values ("Diatonic" .. "Blues").
extern const ScaleDefinition ScaleTable[kScaleCount];

// Semitones from the tonic of the scale rotated to its step `shift` up to
// `degree` (both >= 0), extended upward by octaves.
float ScaleDegreeSemitone(const float* offsets, int32_t degree, int32_t stepCount, int32_t shift);

// Selects scale `index` (0..kScaleCount-1): Scale, scaleOffsets and scaleSteps.
void SelectScale(Settings& settings, int32_t index);

}  // namespace zk
