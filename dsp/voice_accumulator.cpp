/*
 * Converts output spectra between the halfcomplex layout, with bin t's real part at index t and
 * its imaginary part at kFrameLength - t, and the slots that the voice adds work on. A load has to
 * come before the first add, since it also clears the sink slots, and the matching store after the
 * last one.
 */
#include "dsp/voice_accumulator.h"

#include <cstring>

#include "dsp/float_bits.h"
#include "dsp/frame_constants.h"

namespace zk {

namespace {

bool AllZeroBits(const float* spectrum) {
    // The bits are gathered by OR because a comparison with 0.0f would count -0 as zero and let
    // the clear drop its sign.
    uint32_t anyBits = 0;
    for (int32_t k = 0; k < kFrameLength; ++k) anyBits |= BitsOf(spectrum[k]);
    return anyBits == 0;
}

// One output spectrum into the members `re` and `im` of the slots.
template <class Slot>
void LoadSide(const float* spectrum, Slot* accumulator, float Slot::*re, float Slot::*im) {
    accumulator[0].*re = spectrum[0];
    accumulator[0].*im = 0.0f;
    for (int32_t t = 1; t < kStageBins; ++t) {
        accumulator[t].*re = spectrum[t];
        accumulator[t].*im = spectrum[kFrameLength - t];
    }
    // A dropped bin adds into slots n and n + 1 like any other, so kSinkBin and the slot after it
    // both need a defined start.
    for (int32_t t = kSinkBin; t < kSlotCount; ++t) accumulator[t].*re = accumulator[t].*im = 0.0f;
}

template <class Slot>
void StoreSide(const Slot* accumulator, float Slot::*re, float Slot::*im, float* spectrum) {
    spectrum[0] = accumulator[0].*re;
    for (int32_t t = 1; t < kStageBins; ++t) {
        spectrum[t] = accumulator[t].*re;
        spectrum[kFrameLength - t] = accumulator[t].*im;
    }
}

}  // namespace

void LoadAccumulator(const float* outputSpectrum, TargetSlot* accumulator) {
    if (AllZeroBits(outputSpectrum)) {
        std::memset(accumulator, 0, sizeof(TargetSlot) * kSlotCount);
        return;
    }
    LoadSide(outputSpectrum, accumulator, &TargetSlot::re, &TargetSlot::im);
}

void StoreAccumulator(const TargetSlot* accumulator, float* outputSpectrum) {
    StoreSide(accumulator, &TargetSlot::re, &TargetSlot::im, outputSpectrum);
}

void LoadPannedAccumulator(const float* left, const float* right, PannedSlot* accumulator) {
    // One clear covers both sides of a slot, so both spectra have to be zero.
    if (AllZeroBits(left) && AllZeroBits(right)) {
        std::memset(accumulator, 0, sizeof(PannedSlot) * kSlotCount);
        return;
    }
    LoadSide(left, accumulator, &PannedSlot::leftRe, &PannedSlot::leftIm);
    LoadSide(right, accumulator, &PannedSlot::rightRe, &PannedSlot::rightIm);
}

void StorePannedAccumulator(const PannedSlot* accumulator, float* left, float* right) {
    StoreSide(accumulator, &PannedSlot::leftRe, &PannedSlot::leftIm, left);
    StoreSide(accumulator, &PannedSlot::rightRe, &PannedSlot::rightIm, right);
}

}  // namespace zk
