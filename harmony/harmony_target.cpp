/*
 * Turns the track note and the detected note into scale degrees, adds the degrees, and reads the
 * sum back as a note in the input's octave. Both notes are first split into octave and remainder,
 * which ScanDegree needs in 0..11. In C Diatonic, input A3 (45) is degree 5 and track note E5 (64)
 * is degree 2; 7 wraps to degree 0 with a carry, giving 36 + 0 + 12 = 48, C4.
 */
#include "harmony/harmony_target.h"

#include <cmath>

#include "harmony/pitch.h"
#include "harmony/scales.h"

namespace zk {

namespace {

// The degree of the shifted scale whose step is at or just below x (0..11).
int32_t ScanDegree(int32_t x, const float* offsets, int32_t stepCount, int32_t shift) {
    // Starts at 1 because step 0 is always 0. For x = 11 in Diatonic, i = 7 wraps to the tonic an
    // octave up, 12, and the result is 6.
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
    const int32_t q = FloorDiv(voiceNote - kFirstDegreeNote, 12);
    const int32_t r = voiceNote - kFirstDegreeNote - 12 * q;
    const int32_t trackDegree = ScanDegree(r, offsets, stepCount, shift);

    const int32_t p = FloorDiv(detectedNote - root, 12);
    const int32_t t = detectedNote - root - 12 * p;
    const int32_t inputDegree = ScanDegree(t, offsets, stepCount, shift);

    int32_t e = inputDegree + trackDegree;
    int32_t carry = 0;
    // Both degrees are below stepCount, so one subtraction is enough.
    if (e >= stepCount) {
        e -= stepCount;
        carry = 1;
    }
    return static_cast<float>(12 * p + root) + ScaleDegreeSemitone(offsets, e, stepCount, shift) +
           static_cast<float>(12 * (q + carry));
}

double VoiceTargetNote(int32_t voice, int32_t voiceNote, int32_t detectedNote,
                       const Settings& settings) {
    const double target = HarmonyTargetNote(voiceNote, settings.scaleOffsets, settings.scaleSteps,
                                            detectedNote, settings.Root, settings.ScaleShift);
    if (voice != 0 || settings.VonkHack == 0) return target;
    // Voice 0 moves by the whole semitones the input lies above its scale step.
    const double aboveStep =
        static_cast<double>(detectedNote) -
        HarmonyTargetNote(kFirstDegreeNote, settings.scaleOffsets, settings.scaleSteps,
                          detectedNote, settings.Root, settings.ScaleShift);
    // With kFirstDegreeNote the track degree is 0, so that call returns the input's own scale
    // step. C#4 (49) in C Diatonic has step 48, and voice 0 moves up by 1.
    return target + std::trunc(aboveStep);
}

}  // namespace zk
