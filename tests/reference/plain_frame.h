// The frame passes written the plain way, one pass per step (scale, ramp,
// window, swap, transform; magnitudes; transform, swap, window; add, emit,
// shift): the reference the signal core's fused passes are checked against bit
// for bit. Same contracts as in dsp/frame_transform.h.
// Written apart from dsp/ on purpose: a reference sharing the code it checks would agree with its faults.
#pragma once

#include <vector>

#include "dsp/sample_ring.h"

namespace zk::reference {

// 0.25 - 0.25 cos(n * 2 * 3.141592654 / 2047) for n = 0..2047.
void PlainWindow(float* window);
void PlainAnalyseFrame(float* frame, float* rampFrame, const float* window, float* frameSpectrum,
                       float* rampSpectrum, float* scratch);
void PlainComputeMagnitudes(const float* frameSpectrum, float* magnitudes);
void PlainSynthesiseFrame(const float* outputSpectrum, float* outputFrame, const float* window,
                          float* scratch);
void PlainOverlapAddAndEmit(const float* outputFrame, float* accumulator, SampleRing& outputRing);

// One frame of 2048 host samples analysed the plain way, for spectral tests
// that start from audio without a signal path.
struct AnalysedFrame {
    std::vector<float> frameSpectrum;  // 2048, halfcomplex
    std::vector<float> rampSpectrum;   // 2048, halfcomplex
    std::vector<float> magnitudes;     // 1025
};
AnalysedFrame AnalyseSamples(const std::vector<float>& samples);

}  // namespace zk::reference
