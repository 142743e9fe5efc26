/*
 * Takes a frame of samples to halfcomplex spectra and magnitudes and back, one loop per step.
 * PlainWindow fills the table that both directions multiply by. AnalyseSamples chains window,
 * analysis and magnitudes for a single frame, while synthesis passes its frame to the overlap-add,
 * whose accumulator carries the unfinished sum between calls.
 */
#include "tests/reference/plain_frame.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft.h"
#include "dsp/frame_constants.h"

namespace zk::reference {

namespace {

void ApplyWindow(const float* window, float* buffer) {
    for (int n = 0; n < kFrameLength; ++n) buffer[n] = window[n] * buffer[n];
}

// Moves the centre sample, 1024, to index 0, where the ramp is zero, so phases are relative to the
// frame's middle. A second swap restores the order, which is how synthesis undoes it.
void SwapHalves(float* buffer) {
    std::swap_ranges(buffer, buffer + kFrameLength / 2, buffer + kFrameLength / 2);
}

}  // namespace

void PlainWindow(float* window) {
    // Dividing by 2047 rather than 2048 makes the table symmetric: both ends are near 0 and the
    // middle pair near 0.5.
    const double step = 2.0 * 3.141592654 / 2047.0;
    for (int n = 0; n < kFrameLength; ++n) {
        window[n] = static_cast<float>(0.25 - 0.25 * std::cos(n * step));
    }
}

void PlainAnalyseFrame(float* frame, float* rampFrame, const float* window, float* frameSpectrum,
                       float* rampSpectrum, float* scratch) {
    for (int n = 0; n < kFrameLength; ++n) frame[n] *= 0.00048828125f;
    // The ramp is taken from the scaled frame before it is windowed.
    for (int n = 0; n < kFrameLength; ++n) {
        // The factor runs from -1024 at n = 0 through 0 at n = 1024 to 1023.
        rampFrame[n] = frame[n] * static_cast<float>(n - kFrameLength / 2);
    }
    ApplyWindow(window, frame);
    SwapHalves(frame);
    fft::ForwardHalfcomplex(frame, frameSpectrum, scratch);
    ApplyWindow(window, rampFrame);
    SwapHalves(rampFrame);
    fft::ForwardHalfcomplex(rampFrame, rampSpectrum, scratch);
}

void PlainComputeMagnitudes(const float* frameSpectrum, float* magnitudes) {
    // The end bins have no separate imaginary slot: for k = 0 the mirrored index would be 2048,
    // past the array.
    magnitudes[0] = 0.0f;
    magnitudes[kBinCount - 1] = 0.0f;
    for (int k = 1; k < kBinCount - 1; ++k) {
        const double re = frameSpectrum[k];
        const double im = frameSpectrum[kFrameLength - k];
        magnitudes[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

void PlainSynthesiseFrame(const float* outputSpectrum, float* outputFrame, const float* window,
                          float* scratch) {
    fft::InverseHalfcomplex(outputSpectrum, outputFrame, scratch);
    SwapHalves(outputFrame);
    ApplyWindow(window, outputFrame);
}

void PlainOverlapAddAndEmit(const float* outputFrame, float* accumulator, SampleRing& outputRing) {
    for (int n = 0; n < kFrameLength; ++n) accumulator[n] = outputFrame[n] + accumulator[n];
    // The first hop is complete only after the add, and must be written before the shift
    // overwrites it.
    outputRing.Write(accumulator, kHopLength);
    std::copy(accumulator + kHopLength, accumulator + kFrameLength, accumulator);
    std::fill(accumulator + kFrameLength - kHopLength, accumulator + kFrameLength, 0.0f);
}

AnalysedFrame AnalyseSamples(const std::vector<float>& samples) {
    // The transforms read and write arrays aligned as the signal path's.
    struct Arrays {
        alignas(32) float window[kFrameLength];
        alignas(32) float frame[kFrameLength];
        alignas(32) float ramp[kFrameLength];
        alignas(32) float frameSpectrum[kFrameLength];
        alignas(32) float rampSpectrum[kFrameLength];
        alignas(32) float magnitudes[kBinCount];
        alignas(32) float scratch[fft::kScratchFloats];
    };
    std::vector<Arrays> storage(1);
    Arrays& a = storage[0];
    PlainWindow(a.window);
    // Needs at least kFrameLength samples; later ones are ignored.
    std::copy_n(samples.begin(), kFrameLength, a.frame);
    PlainAnalyseFrame(a.frame, a.ramp, a.window, a.frameSpectrum, a.rampSpectrum, a.scratch);
    PlainComputeMagnitudes(a.frameSpectrum, a.magnitudes);
    return AnalysedFrame{std::vector<float>(a.frameSpectrum, a.frameSpectrum + kFrameLength),
                         std::vector<float>(a.rampSpectrum, a.rampSpectrum + kFrameLength),
                         std::vector<float>(a.magnitudes, a.magnitudes + kBinCount)};
}

}  // namespace zk::reference
