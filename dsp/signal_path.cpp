/*
 * Turns blocks of samples into shifted voices by way of overlapping spectral frames. Input is
 * bounded and queued in a ring; whenever a full frame is waiting it is analysed, passed through
 * ProcessPeaks and resynthesised by overlap-add onto an output ring, from which the block is
 * filled. ResetStream has to run before the first block, since it computes the window and primes
 * the output ring, and SetTrackCount before ApplyBytes, which loops up to that count.
 */
#include "dsp/signal_path.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "harmony/pitch.h"

namespace zk {

// The output ring is cleared before the latency zeros go in, so it holds exactly those. They cover
// reads made before the first frame is complete. Rotors restart at 1 + 0i, a rotation by nothing.
void SignalPath::ResetStream() {
    std::fill(std::begin(overlapAccumulator), std::end(overlapAccumulator), 0.0f);
    inputRing.Clear();
    outputRing.Clear();
    const float zeros[kLatencySamples] = {};
    outputRing.Write(zeros, kLatencySamples);
    ComputeWindow(window);
    for (int v = 0; v < kVoiceCount; ++v) {
        std::fill(std::begin(rotors.rotorRe[v]), std::end(rotors.rotorRe[v]), 1.0f);
        std::fill(std::begin(rotors.rotorIm[v]), std::end(rotors.rotorIm[v]), 0.0f);
    }
    std::fill(std::begin(bins.binMarks), std::end(bins.binMarks), 0);
    std::fill(std::begin(bins.binGains), std::end(bins.binGains), 0.0f);
    bins.marksPresent = 0;
    ResetPeriodicity(periodicity);
}

// Of the settings only ScaleShift goes back; the others, the track count and the voice options
// stay as they are.
void SignalPath::ResetSharedState() {
    tracker = PitchTracker{0.0f, 0.0f, 0.0f, 0};
    settings.ScaleShift = 0;
    for (int v = 0; v < kVoiceCount; ++v) {
        voices.voiceNote[v] = 0;
        voices.voiceFrequency[v] = 0.0f;
        voices.voiceAmplitude[v] = 1.0f;
        voices.voiceDetune[v] = 1.0f;
    }
}

void SignalPath::SetTrackCount(int32_t count) {
    // The voice arrays hold 16 voices; anything outside 0..16 is clamped.
    trackCount = std::clamp<int32_t>(count, 0, kVoiceCount);
    std::fill(std::begin(voices.voiceFrequency), std::end(voices.voiceFrequency), 0.0f);
}

bool SignalPath::ApplyBytes(const GlobalParams& global, const TrackParams* tracks) {
    bool changed = ApplyGlobalBytes(global, settings, tracker);
    // The |= does not short-circuit, so later tracks are still applied once a change has been
    // found.
    for (int32_t t = 0; t < trackCount; ++t) changed |= ApplyTrackBytes(tracks[t], t, voices);
    return changed;
}

bool SignalPath::FollowLivePitch(double hz) {
    if (settings.PitchDtct == 0) return false;
    const PitchTracker before = tracker;
    // A positive hz too small for a float becomes 0 here and so counts as unvoiced.
    const float current = std::isfinite(hz) && hz > 0.0 ? static_cast<float>(hz) : 0.0f;
    const double note = current != 0.0f ? FrequencyToNote(current) : 0.0;
    const bool pitched = current != 0.0f && std::isfinite(note);
    // The smoothing's history follows too, so that the spectral tracker goes on from here.
    tracker.currentHz = tracker.previousHz = tracker.earlierHz = pitched ? current : 0.0f;
    // Halves round up: a note of 68.5 becomes 69.
    if (pitched) tracker.detectedNote = static_cast<int32_t>(std::floor(note + 0.5));
    return tracker.currentHz != before.currentHz || tracker.detectedNote != before.detectedNote;
}

void SignalPath::ApplyDefaults(const GlobalParams& defaults) { ApplyGlobalBytes(defaults, settings, tracker); }

bool SignalPath::ProcessMono(float* samples, int32_t count, int32_t mode, FrameHost& host) {
    if (mode == kModeIdle) return false;
    if (mode == kModeSilentTrue) return true;
    // Silence still runs the frames, so what is already in the rings and the accumulator plays
    // out. A negative count fills nothing.
    if (mode == kModeSilence) std::fill(samples, samples + std::max(count, 0), 0.0f);
    bool audible = false;
    // A count of 600 runs as chunks of 256, 256 and 88.
    for (int32_t done = 0; done < count; done += kChunkLength) {
        audible |= ProcessChunkWith(samples + done, std::min(count - done, kChunkLength),
                                    [this, &host] { ProcessPeaks(*this, host); });
    }
    return audible;
}

// The count must not exceed kChunkLength, the size of the local buffer.
void SignalPath::TakeIn(const float* samples, int32_t count) {
    float chunk[kChunkLength];
    for (int32_t i = 0; i < count; ++i) chunk[i] = samples == nullptr ? 0.0f : intake::Sanitize(samples[i]);
    inputRing.Write(chunk, count);
}

void SignalPath::AnalyseNextFrame() {
    inputRing.Peek(analysisFrame, kFrameLength);
    // Skipping only a hop after peeking a whole frame leaves the rest queued, so successive frames
    // overlap.
    inputRing.Skip(kHopLength);
    AnalyseFrame(analysisFrame, rampFrame, window, frameSpectrum, rampSpectrum, transformScratch.values);
    ComputeMagnitudes(frameSpectrum, magnitudes);
    std::fill(std::begin(outputSpectrum), std::end(outputSpectrum), 0.0f);
}

// Each output needs its own accumulator and ring, which carry its tail between frames; the window
// and transform scratch are shared, so calls must follow one another.
void SignalPath::Resynthesise(const float* spectrum, float* frame, float* accumulator, SampleRing& ring) {
    SynthesiseFrame(spectrum, frame, window, transformScratch.values);
    OverlapAddAndEmit(frame, accumulator, ring);
}

bool SignalPath::Emit(SampleRing& ring, float* samples, int32_t count) {
    float chunk[kChunkLength];
    ring.Read(chunk, count);
    bool audible = false;
    for (int32_t i = 0; i < count; ++i) {
        samples[i] = chunk[i];
        audible |= std::fabs(chunk[i]) > kSilenceThreshold;  // a NaN never counts
    }
    return audible;
}

bool SignalPath::ProcessPanned(const float* heard, float* left, float* right, int32_t count, int32_t mode,
                               FrameHost& host, PannedOutput& second) {
    if (mode == kModeIdle) return false;
    if (mode == kModeSilentTrue) return true;
    bool audible = false;
    for (int32_t done = 0; done < count; done += kChunkLength) {
        const int32_t length = std::min(count - done, kChunkLength);
        // The chunk is copied into the ring before Emit writes the same range, which is what lets
        // left be the heard buffer.
        TakeIn(mode == kModeSilence ? nullptr : heard + done, length);
        while (inputRing.Fill() >= kFrameLength) {
            AnalyseNextFrame();
            // AnalyseNextFrame clears only this path's own output spectrum, so the second one is
            // cleared here for each frame.
            std::fill(std::begin(second.spectrum), std::end(second.spectrum), 0.0f);
            ProcessPeaks(*this, host, &second);
            Resynthesise(outputSpectrum, outputFrame, overlapAccumulator, outputRing);
            Resynthesise(second.spectrum, second.frame, second.overlapAccumulator, second.ring);
        }
        audible |= Emit(outputRing, left + done, length);
        // Both rings are read by the same length whatever the first returned, which keeps the two
        // channels in step.
        audible |= Emit(second.ring, right + done, length);
    }
    return audible;
}

}  // namespace zk
