#include "dsp/signal_path.h"

#include <algorithm>
#include <iterator>

namespace zk {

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
    for (int32_t t = 0; t < trackCount; ++t) changed |= ApplyTrackBytes(tracks[t], t, voices);
    return changed;
}

void SignalPath::ApplyDefaults(const GlobalParams& defaults) { ApplyGlobalBytes(defaults, settings, tracker); }

bool SignalPath::ProcessMono(float* samples, int32_t count, int32_t mode, FrameHost& host) {
    if (mode == kModeIdle) return false;
    if (mode == kModeSilentTrue) return true;
    if (mode == kModeSilence) std::fill(samples, samples + std::max(count, 0), 0.0f);
    bool audible = false;
    for (int32_t done = 0; done < count; done += kChunkLength) {
        audible |= ProcessChunkWith(samples + done, std::min(count - done, kChunkLength),
                                    [this, &host] { ProcessPeaks(*this, host); });
    }
    return audible;
}

}  // namespace zk
