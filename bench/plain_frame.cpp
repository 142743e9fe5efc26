/*
 * Takes a frame to its spectra and back, one loop per step. Analysis turns the frame and a
 * ramp-weighted copy of it into two halfcomplex spectra; synthesis undoes the transform, then
 * swaps halves and windows; overlap-add sends one hop to the ring. No state is held here: the
 * caller owns every buffer, including the accumulator that carries the overlap from frame to
 * frame.
 */
#include "bench/plain_frame.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft.h"
#include "dsp/frame_constants.h"

namespace zk::bench {

void PlainApplyWindow(const float* window, float* buffer) {
    for (int n = 0; n < kFrameLength; ++n) buffer[n] = window[n] * buffer[n];
}

void PlainSwapHalves(float* buffer) {
    std::swap_ranges(buffer, buffer + kFrameLength / 2, buffer + kFrameLength / 2);
}

void PlainAnalyseFrame(float* frame, float* rampFrame, const float* window, float* frameSpectrum,
                       float* rampSpectrum, float* scratch) {
    for (int n = 0; n < kFrameLength; ++n) frame[n] *= 0.00048828125f;
    // The ramp is taken from the scaled frame before it is windowed.
    for (int n = 0; n < kFrameLength; ++n) {
        rampFrame[n] = frame[n] * static_cast<float>(n - kFrameLength / 2);
    }
    PlainApplyWindow(window, frame);
    PlainSwapHalves(frame);
    fft::ForwardHalfcomplex(frame, frameSpectrum, scratch);
    PlainApplyWindow(window, rampFrame);
    PlainSwapHalves(rampFrame);
    fft::ForwardHalfcomplex(rampFrame, rampSpectrum, scratch);
}

void PlainComputeMagnitudes(const float* frameSpectrum, float* magnitudes) {
    magnitudes[0] = 0.0f;
    magnitudes[kBinCount - 1] = 0.0f;
    // Bin k keeps its real part at k and its imaginary part at kFrameLength - k; the two end bins
    // have no imaginary slot.
    for (int k = 1; k < kBinCount - 1; ++k) {
        const double re = frameSpectrum[k];
        const double im = frameSpectrum[kFrameLength - k];
        magnitudes[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

void PlainSynthesiseFrame(const float* outputSpectrum, float* outputFrame, const float* window,
                          float* scratch) {
    fft::InverseHalfcomplex(outputSpectrum, outputFrame, scratch);
    PlainSwapHalves(outputFrame);
    PlainApplyWindow(window, outputFrame);
}

void PlainOverlapAddAndEmit(const float* outputFrame, float* accumulator, SampleRing& outputRing) {
    for (int n = 0; n < kFrameLength; ++n) accumulator[n] = outputFrame[n] + accumulator[n];
    outputRing.Write(accumulator, kHopLength);
    // The copy moves towards lower addresses, so the ranges may overlap. The tail still holds
    // samples just moved down and must be cleared, or they would be added twice.
    std::copy(accumulator + kHopLength, accumulator + kFrameLength, accumulator);
    std::fill(accumulator + kFrameLength - kHopLength, accumulator + kFrameLength, 0.0f);
}

}  // namespace zk::bench
