// The signal path's analysis of one frame, outside a signal path: tests of the
// stages that read its magnitudes feed them frames of their own.
#pragma once

#include <memory>

#include "dsp/frame_constants.h"
#include "dsp/frame_transform.h"

namespace zk::test {

// The signal path's arrays, aligned as its transforms need.
struct FrameAnalysis {
    FrameAnalysis() { ComputeWindow(window); }

    // Windows and transforms `frame` (left windowed in place, as the signal path leaves it).
    void Analyse() {
        AnalyseFrame(frame, rampFrame, window, spectrum, rampSpectrum, scratch.values);
        ComputeMagnitudes(spectrum, magnitudes);
    }

    alignas(32) float frame[kFrameLength];
    alignas(32) float rampFrame[kFrameLength];
    alignas(32) float window[kFrameLength];
    alignas(32) float spectrum[kFrameLength];
    alignas(32) float rampSpectrum[kFrameLength];
    alignas(32) float magnitudes[kBinCount];
    TransformScratch scratch;
};

}  // namespace zk::test
