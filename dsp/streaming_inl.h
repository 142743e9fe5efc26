// Block scheduling: host blocks arrive in chunks of at most 256 samples; a
// frame runs whenever 2048 input samples wait, and each chunk takes back as
// many output samples as it put in. Included by plugin/chord_machine.h.
#pragma once

#include <cmath>

#include "dsp/frame_transform.h"

namespace zk {

namespace intake {
// Far above any real signal (about +150 dB over full scale), low enough that
// no transform of the frame can overflow single precision.
constexpr float kLargestSample = 1.0e9f;

// Non-finite input is taken as silence and absurd input is bounded, so that
// nothing non-finite can reach the tracker, the rotors or the accumulator.
inline float Sanitize(float sample) {
    if (!std::isfinite(sample)) return 0.0f;
    return std::fmax(-kLargestSample, std::fmin(kLargestSample, sample));
}
}  // namespace intake

template <class SpectralStage>
void ChordMachine::RunFrameWith(SpectralStage&& spectralStage) {
    inputRing.Peek(analysisFrame, kFrameLength);
    inputRing.Skip(kHopLength);
    AnalyseFrame(analysisFrame, rampFrame, window, frameSpectrum, rampSpectrum, transformScratch);
    ComputeMagnitudes(frameSpectrum, magnitudes);
    for (float& bin : outputSpectrum) bin = 0.0f;
    spectralStage();
    SynthesiseFrame(outputSpectrum, outputFrame, window, transformScratch);
    OverlapAddAndEmit(outputFrame, overlapAccumulator, outputRing);
}

template <class SpectralStage>
bool ChordMachine::ProcessChunkWith(float* samples, int32_t count, SpectralStage&& spectralStage) {
    if (count <= 0) return false;
    float chunk[kChunkLength];
    for (int32_t i = 0; i < count; ++i) chunk[i] = intake::Sanitize(samples[i]);
    inputRing.Write(chunk, count);
    while (inputRing.Fill() >= kFrameLength) RunFrameWith(spectralStage);
    outputRing.Read(chunk, count);
    bool audible = false;
    for (int32_t i = 0; i < count; ++i) {
        samples[i] = chunk[i];
        audible |= std::fabs(chunk[i]) > kSilenceThreshold;  // a NaN never counts
    }
    return audible;
}

}  // namespace zk
