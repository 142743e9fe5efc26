// The frame passes written the plain way, one pass per step (scale, ramp,
// window, swap, transform; magnitudes; transform, swap, window; add, emit,
// shift), as the reference the machine's fused passes are checked against bit
// for bit. Same contracts as in dsp/frame_transform.h.
#pragma once

#include "dsp/sample_ring.h"

namespace zk::bench {

void PlainApplyWindow(const float* window, float* buffer);
void PlainSwapHalves(float* buffer);
void PlainAnalyseFrame(float* frame, float* rampFrame, const float* window, float* frameSpectrum,
                       float* rampSpectrum, float* scratch);
void PlainComputeMagnitudes(const float* frameSpectrum, float* magnitudes);
void PlainSynthesiseFrame(const float* outputSpectrum, float* outputFrame, const float* window,
                          float* scratch);
void PlainOverlapAddAndEmit(const float* outputFrame, float* accumulator, SampleRing& outputRing);

}  // namespace zk::bench
