#include "dsp/frame_transform.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft.h"
#include "dsp/frame_constants.h"

namespace zk {

void ComputeWindow(float* window) {
    const double step = 2.0 * 3.141592654 / 2047.0;
    for (int n = 0; n < kFrameLength; ++n) {
        window[n] = static_cast<float>(0.25 - 0.25 * std::cos(n * step));
    }
}

void ApplyWindow(const float* window, float* buffer) {
    for (int n = 0; n < kFrameLength; ++n) buffer[n] = window[n] * buffer[n];
}

void SwapHalves(float* buffer) {
    std::swap_ranges(buffer, buffer + kFrameLength / 2, buffer + kFrameLength / 2);
}

void AnalyseFrame(float* frame, float* rampFrame, const float* window, float* frameSpectrum,
                  float* rampSpectrum, float* scratch) {
    for (int n = 0; n < kFrameLength; ++n) frame[n] *= 0.00048828125f;
    // The ramp is taken from the scaled frame before it is windowed.
    for (int n = 0; n < kFrameLength; ++n) {
        rampFrame[n] = frame[n] * static_cast<float>(n - kFrameLength / 2);
    }
    ApplyWindow(window, frame);
    SwapHalves(frame);
    fft::ForwardHalfcomplex(frame, frameSpectrum, scratch);
    ApplyWindow(window, rampFrame);
    SwapHalves(rampFrame);
    fft::ForwardHalfcomplex(rampFrame, rampSpectrum, scratch);
}

void ComputeMagnitudes(const float* frameSpectrum, float* magnitudes) {
    magnitudes[0] = 0.0f;
    magnitudes[kBinCount - 1] = 0.0f;
    for (int k = 1; k < kBinCount - 1; ++k) {
        const double re = frameSpectrum[k];
        const double im = frameSpectrum[kFrameLength - k];
        magnitudes[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

void SynthesiseFrame(const float* outputSpectrum, float* outputFrame, const float* window,
                     float* scratch) {
    fft::InverseHalfcomplex(outputSpectrum, outputFrame, scratch);
    SwapHalves(outputFrame);
    ApplyWindow(window, outputFrame);
}

void OverlapAddAndEmit(const float* outputFrame, float* accumulator, SampleRing& outputRing) {
    for (int n = 0; n < kFrameLength; ++n) accumulator[n] = outputFrame[n] + accumulator[n];
    outputRing.Write(accumulator, kHopLength);
    std::copy(accumulator + kHopLength, accumulator + kFrameLength, accumulator);
    std::fill(accumulator + kFrameLength - kHopLength, accumulator + kFrameLength, 0.0f);
}

}  // namespace zk
