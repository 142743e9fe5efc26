// The circular autocorrelation of a 2048-sample frame from its power spectrum,
// at the first lags only. The 2048-point inverse of a real, even spectrum is a
// cosine transform of 1025 points, made here from one 1024-point real transform
// and two linear passes: about half the work of the full inverse.
//
// Real-time safe: no allocation, lock or system call; the caller owns all memory.
#pragma once

#include <cstdint>

#include "dsp/fft.h"
#include "dsp/frame_constants.h"

namespace zk {

struct AutocorrelationWork {
    alignas(32) float folded[fft::kHalfFrameLength];
    alignas(32) float mirrored[fft::kHalfFrameLength / 2];
    alignas(32) float differences[fft::kHalfFrameLength / 2];
    alignas(32) float transform[fft::kScratchFloats];
};

// r[0..last] (last <= 1024; r is even about 1024) of power[0..1024], as fft::InverseOfReal gives it
// up to float rounding: r[n] = p[0] + (-1)^n p[1024] + 2 sum_k p[k] cos(pi k n / 1024).
void AutocorrelationFromPower(const float* power, int32_t last, float* autocorrelation,
                              AutocorrelationWork& work);

}  // namespace zk
