// Frame analysis and resynthesis: the window, the two forward transforms (the
// frame and the frame weighted by its time from the centre), magnitudes, the
// inverse transform and overlap-add. All arrays have 2048 floats unless named.
#pragma once

#include "dsp/fft.h"
#include "dsp/sample_ring.h"

namespace zk {

// 0.25 - 0.25 cos(n * 2 * 3.141592654 / 2047), a Hann window of amplitude 0.5.
void ComputeWindow(float* window);

// Scratch of the transforms of one frame, aligned as the plans were made.
struct alignas(32) TransformScratch {
    float values[fft::kScratchFloats];
};

// Scales `frame` by 1/2048, builds the ramp frame, windows and half-swaps both
// in place and transforms them. `scratch` holds fft::kScratchFloats.
void AnalyseFrame(float* frame, float* rampFrame, const float* window, float* frameSpectrum,
                  float* rampSpectrum, float* scratch);

// magnitudes[0..1024]; 0 at the DC and Nyquist bins.
void ComputeMagnitudes(const float* frameSpectrum, float* magnitudes);

void SynthesiseFrame(const float* outputSpectrum, float* outputFrame, const float* window,
                     float* scratch);

// Adds the frame into the accumulator, emits its oldest 256 samples and shifts it.
void OverlapAddAndEmit(const float* outputFrame, float* accumulator, SampleRing& outputRing);

}  // namespace zk
