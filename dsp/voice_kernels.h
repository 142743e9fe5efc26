// The voice stage's loops over bins, for one voice and one span of adjoining
// regions: spreading region values over bins, the rotation pass, the rotor-only
// pass and the adds into an accumulator. The vectorised ones run in the
// processor's variant (dsp/simd_variants.h).
#pragma once

#include <cstdint>

#include "dsp/region_layout.h"
#include "dsp/voice_accumulator.h"

namespace zk {

// Region values are spread over the bins in blocks of this many, each block starting at a
// region's first bin: the next region's blocks overwrite what runs past the end.
constexpr int32_t kFillWidth = 8;

// One voice's values per region and per bin, made again for every voice.
struct VoiceWork {
    alignas(32) float shifts[kMaxRegions];
    alignas(32) float cosA[kMaxRegions];
    alignas(32) float sinA[kMaxRegions];
    alignas(32) int32_t unsettled[kMaxRegions];
    alignas(32) float binShift[kStageBins + kFillWidth];
    alignas(32) float binCos[kStageBins + kFillWidth];
    alignas(32) float binSin[kStageBins + kFillWidth];
    alignas(32) float regionLevel[kMaxRegions];    // formants preserved: each region's envelope level
    alignas(32) float regionFormant[kMaxRegions];  // ... its gain for the voice
    alignas(32) float binFormant[kStageBins + kFillWidth];  // ... and each bin's
    alignas(32) float product[2 * kStageBins];  // yr, yi of each bin, rounded to float
    alignas(32) double fraction[kStageBins];    // f of each bin
    alignas(32) int32_t target[kStageBins];     // n of each bin, or kSinkBin
};

// What the loops read and move of one voice.
struct VoiceView {
    const float* frameSpectrum;
    const float* binGains;
    const int32_t* binMarks;
    float* rotorRe;
    float* rotorIm;
    double amplitude;
    float ratioMinusOne;
};

// The span's region shifts, cos and sin (work.shifts, cosA, sinA) onto its bins; with
// formants preserved, the regions' gains (work.regionFormant) too.
void SpreadOverBins(const RegionLayout& layout, const Span& span, bool formants, VoiceWork& work);

// For every bin of [first, end): the rotated, scaled product yr, yi; the rotor advance
// (marked bins keep theirs); n = floor(pos) and f = pos - n of pos = |j + shift|, and as
// target n, or the sink for marked bins and for pos at 1023 or beyond (NaN included).
// With formants preserved, the product is also scaled by the bin's region's gain.
void RotateBins(const VoiceView& voice, bool formants, int32_t first, int32_t end, VoiceWork& work);

// Bins whose content is dropped: only the rotors of unmarked bins move.
void AdvanceRotors(const VoiceView& voice, const VoiceWork& work, int32_t first, int32_t end);

// The adds of bins [first, end) in ascending order, bin j between target slots n and n + 1:
// yr (1 - f) and yi (1 - f) into slot n, yr f and yi f into slot n + 1. Marked bins add
// only into the sink, so they are left out.
void AddBins(const UnmarkedBins& unmarked, const VoiceWork& work, TargetSlot* accumulator,
             int32_t first, int32_t end);

// The same adds with a voice's pan: each of the four terms times the left gain into the
// slot's left pair and times the right gain into its right pair.
void AddBinsPanned(const UnmarkedBins& unmarked, const VoiceWork& work, PannedSlot* accumulator,
                   double leftGain, double rightGain, int32_t first, int32_t end);

}  // namespace zk
