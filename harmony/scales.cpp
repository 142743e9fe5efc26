/*
 * Holds the step offsets of the scales, reads a degree from any rotation of one, and points the
 * settings at the chosen table row.
 */
#include "harmony/scales.h"

namespace zk {

const ScaleDefinition ScaleTable[kScaleCount] = {
    {7, {0, 2, 4, 5, 7, 9, 11}},  // Diatonic
    {7, {0, 2, 3, 5, 7, 8, 11}},  // Harm.Minor
    {7, {0, 2, 4, 5, 7, 8, 11}},  // Harm.Major
    {7, {0, 2, 3, 5, 7, 9, 11}},  // Mel.Minor
    {7, {0, 2, 4, 5, 7, 8, 10}},  // Mel.Major
    {7, {0, 1, 4, 5, 7, 8, 11}},  // Dbl.Harm.Major
    {7, {0, 2, 3, 6, 7, 8, 11}},  // Dbl.Harm.Minor
    {6, {0, 3, 5, 6, 7, 10}},     // Blues
};

float ScaleDegreeSemitone(const float* offsets, int32_t degree, int32_t stepCount, int32_t shift) {
    const int32_t s = shift % stepCount;
    const int32_t base = static_cast<int32_t>(offsets[s]);
    int32_t d = degree;
    int32_t wraps = 0;
    // The sum d + s is the index, so d may go negative: Diatonic, shift 5, degree 3 gives d = -4,
    // offsets[1] = 2 and 12 + 2 - 9 = 5.
    while (d + s >= stepCount) {
        d -= stepCount;
        ++wraps;
    }
    return static_cast<float>(12 * wraps) + offsets[d + s] - static_cast<float>(base);
}

// The index is not checked here, so it must already be in range.
void SelectScale(Settings& settings, int32_t index) {
    settings.Scale = index;
    settings.scaleOffsets = ScaleTable[index].offsets;
    settings.scaleSteps = ScaleTable[index].stepCount;
}

}  // namespace zk
