// The signal path: everything the audio path owns, from the settings it reads
// to the rotors, and its operations: block scheduling, the frame and the
// signal-path part of a reset. A glue embeds one per instance (its fields are
// laid out in the order the Windows machine's layout gives them) and hands
// each call a FrameHost for the lock, the refresh request and the rate.
// Nothing here allocates, blocks or makes a system call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/frame_constants.h"
#include "dsp/frame_host.h"
#include "dsp/float_bits.h"
#include "dsp/frame_transform.h"
#include "dsp/sample_ring.h"
#include "dsp/spectral_state.h"
#include "harmony/settings.h"

namespace zk {

// Work modes of the process calls: 0 idle, 1 silent but reporting audible,
// 2 silence in, 3 (or anything else) normal work.
enum WorkMode : int32_t { kModeIdle = 0, kModeSilentTrue = 1, kModeSilence = 2, kModeWork = 3 };

namespace intake {
// Far above any real signal (about +150 dB over full scale), low enough that
// no transform of the frame can overflow single precision.
constexpr float kLargestSample = 1.0e9f;

// A finite sample clamped to ±largest (a zero keeps its sign); anything else is
// cleared by its bits (an exponent of all ones marks infinities and NaNs).
// Without branches or library calls, so that a loop over samples vectorises.
inline float Bound(float sample, float largest) {
    const float clamped = std::min(std::max(sample, -largest), largest);
    const uint32_t finite = 0u - static_cast<uint32_t>((BitsOf(sample) & 0x7F800000u) != 0x7F800000u);
    return FloatOf(BitsOf(clamped) & finite);
}

// Non-finite input is taken as silence and absurd input is bounded, so that
// nothing non-finite can reach the tracker, the rotors or the accumulator.
inline float Sanitize(float sample) { return Bound(sample, kLargestSample); }
}  // namespace intake

struct SignalPath {
    // Processing thread only: the rings with 2048 zeros of latency, the overlap
    // accumulator, the window, every rotor and the bin state.
    void ResetStream();
    // Tracker, ScaleShift and the voices. The caller holds the state lock.
    void ResetSharedState();
    // Track count clamped to 0..16 and every voice frequency cleared. The caller holds the state lock.
    void SetTrackCount(int32_t count);

    // Mono samples in place, any count, in chunks of at most 256; returns
    // whether any output sample exceeds 0.0001. Processing thread only.
    bool ProcessMono(float* samples, int32_t count, int32_t mode, FrameHost& host,
                     TransformScratch& scratch);
    // Interleaved pairs in place: the first channel is heard and both get the
    // result. `mono(samples, count, mode)` processes each chunk of it.
    template <class Mono>
    bool ProcessStereo(float* pairs, int32_t count, int32_t mode, Mono&& mono);

    // One chunk of at most 256 samples, with the spectral stage as a parameter
    // so that tests can put their own stage between analysis and resynthesis.
    template <class SpectralStage>
    bool ProcessChunkWith(float* samples, int32_t count, TransformScratch& scratch,
                          SpectralStage&& spectralStage);
    // One frame: peek, skip, analyse, spectral stage, resynthesise, overlap-add.
    template <class SpectralStage>
    void RunFrameWith(TransformScratch& scratch, SpectralStage&& spectralStage);

    Settings settings;
    SampleRing inputRing;
    SampleRing outputRing;
    PitchTracker tracker;
    VoiceParams voices;
    int32_t trackCount;
    alignas(32) float analysisFrame[kFrameLength];
    alignas(32) float rampFrame[kFrameLength];
    alignas(32) float frameSpectrum[kFrameLength];
    alignas(32) float rampSpectrum[kFrameLength];
    alignas(32) float outputSpectrum[kFrameLength];
    alignas(32) float outputFrame[kFrameLength];
    alignas(32) float overlapAccumulator[kFrameLength];
    alignas(32) float magnitudes[kBinCount];
    alignas(32) float window[kFrameLength];
    VoiceRotors rotors;
    BinState bins;
};

// The frame step between analysis and resynthesis: peaks, then under the state
// lock the pitch and the onset marks, then without it the voices.
void ProcessPeaks(SignalPath& path, FrameHost& host);

template <class SpectralStage>
void SignalPath::RunFrameWith(TransformScratch& scratch, SpectralStage&& spectralStage) {
    inputRing.Peek(analysisFrame, kFrameLength);
    inputRing.Skip(kHopLength);
    AnalyseFrame(analysisFrame, rampFrame, window, frameSpectrum, rampSpectrum, scratch.values);
    ComputeMagnitudes(frameSpectrum, magnitudes);
    for (float& bin : outputSpectrum) bin = 0.0f;
    spectralStage();
    SynthesiseFrame(outputSpectrum, outputFrame, window, scratch.values);
    OverlapAddAndEmit(outputFrame, overlapAccumulator, outputRing);
}

template <class SpectralStage>
bool SignalPath::ProcessChunkWith(float* samples, int32_t count, TransformScratch& scratch,
                                  SpectralStage&& spectralStage) {
    if (count <= 0) return false;
    float chunk[kChunkLength];
    for (int32_t i = 0; i < count; ++i) chunk[i] = intake::Sanitize(samples[i]);
    inputRing.Write(chunk, count);
    while (inputRing.Fill() >= kFrameLength) RunFrameWith(scratch, spectralStage);
    outputRing.Read(chunk, count);
    bool audible = false;
    for (int32_t i = 0; i < count; ++i) {
        samples[i] = chunk[i];
        audible |= std::fabs(chunk[i]) > kSilenceThreshold;  // a NaN never counts
    }
    return audible;
}

template <class Mono>
bool SignalPath::ProcessStereo(float* pairs, int32_t count, int32_t mode, Mono&& mono) {
    if (mode == kModeIdle) return false;
    if (mode == kModeSilentTrue) return true;
    bool audible = false;
    for (int32_t done = 0; done < count; done += kChunkLength) {
        const int32_t length = count - done < kChunkLength ? count - done : kChunkLength;
        float* chunkPairs = pairs + 2 * done;
        float heard[kChunkLength];
        for (int32_t i = 0; i < length; ++i) heard[i] = mode == kModeSilence ? 0.0f : chunkPairs[2 * i];
        audible |= mono(heard, length, mode);
        for (int32_t i = 0; i < length; ++i) chunkPairs[2 * i] = chunkPairs[2 * i + 1] = heard[i];
    }
    return audible;
}

}  // namespace zk
