// The voice stage's accumulators: the output spectra as the stage adds into them,
// loaded from the halfcomplex spectra before the first voice and stored back after
// the last.
#pragma once

#include <cstdint>

#include "dsp/region_layout.h"

namespace zk {

// One output spectrum: bin t's real and imaginary part side by side in slot t, so that one
// pair of double lanes adds both. A slot is 16 bytes although it holds 8: the compiler then
// keeps the adds into slots n and n + 1 apart, and each slot is read back with the very width
// it was stored with, which the processor forwards from the store (two adjoining slots stored
// as one 16-byte block and read back 8 bytes later would stall).
// Bin 0's imaginary part takes the share the halfcomplex layout has no place for, and the
// slots from kSinkBin on take the bins that add nothing; neither is copied back.
struct alignas(16) TargetSlot {
    float re;
    float im;
    float unused[2];
};
constexpr int32_t kSinkBin = kStageBins;
constexpr int32_t kSlotCount = kSinkBin + 2;

// Panned voices: the left output's bin in the first pair of a slot, the right's in the
// second, so that a bin's four adds read and store one 16-byte slot.
struct alignas(16) PannedSlot {
    float leftRe;
    float leftIm;
    float rightRe;
    float rightIm;
};

// The machine clears the output spectra before the stage; then the slots are only cleared
// (a -0 has a bit set and takes the general way).
void LoadAccumulator(const float* outputSpectrum, TargetSlot* accumulator);
void StoreAccumulator(const TargetSlot* accumulator, float* outputSpectrum);
void LoadPannedAccumulator(const float* left, const float* right, PannedSlot* accumulator);
void StorePannedAccumulator(const PannedSlot* accumulator, float* left, float* right);

}  // namespace zk
