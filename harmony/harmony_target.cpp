#include "harmony/harmony_target.h"

#include "harmony/scales.h"

namespace zk {

namespace {

// Division rounded toward minus infinity (C++ `/` rounds toward zero).
int32_t FloorDiv(int32_t a, int32_t b) {
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The degree of the shifted scale whose step is at or just below x (0..11).
int32_t ScanDegree(int32_t x, const float* offsets, int32_t stepCount, int32_t shift) {
    for (int32_t i = 1; i <= stepCount + 1; ++i) {
        const float step = ScaleDegreeSemitone(offsets, i % stepCount, stepCount, shift) +
                           static_cast<float>(12 * (i / stepCount));
        if (step > static_cast<float>(x)) return i - 1;
    }
    return stepCount;  // not reached for x below 12
}

}  // namespace

float HarmonyTargetNote(int32_t voiceNote, const float* offsets, int32_t stepCount,
                        int32_t detectedNote, int32_t root, int32_t shift) {
    const int32_t q = FloorDiv(voiceNote - 60, 12);
    const int32_t r = voiceNote - 60 - 12 * q;
    const int32_t trackDegree = ScanDegree(r, offsets, stepCount, shift);

    const int32_t p = FloorDiv(detectedNote - root, 12);
    const int32_t t = detectedNote - root - 12 * p;
    const int32_t inputDegree = ScanDegree(t, offsets, stepCount, shift);

    int32_t e = inputDegree + trackDegree;
    int32_t carry = 0;
    if (e >= stepCount) {
        e -= stepCount;
        carry = 1;
    }
    return static_cast<float>(12 * p + root) + ScaleDegreeSemitone(offsets, e, stepCount, shift) +
           static_cast<float>(12 * (q + carry));
}

}  // namespace zk
