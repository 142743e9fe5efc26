/*
 * Cuts each block into pieces that end at control boundaries, refreshes the voice controls when a
 * piece starts on one, and has the engine render it. The stream position outlives the call, so the
 * next block finishes a partly filled interval with the same controls.
 */
#include "dsp/live_path.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "dsp/voices.h"

namespace zk {

LivePath::LivePath(int32_t sampleRate, double lowestPitchHz) : engine_(sampleRate, lowestPitchHz) {}

void LivePath::Configure(double lowestPitchHz) {
    engine_.Reconfigure(lowestPitchHz);
    // Position 0 is a boundary, so the next rendered sample is preceded by fresh controls.
    position_ = 0;
}

void LivePath::Reset() {
    engine_.Reset();
    position_ = 0;
}

void LivePath::TakeControls(SignalPath& path, FrameHost& host, const PanGains* pans) {
    StateLockScope guard(host);
    // Must precede the ratios below, which read the tracker it updates.
    if (path.FollowLivePitch(engine_.PitchHz())) host.RequestStatusRefresh();
    const PitchTracker& tracker = path.Tracker();
    const VoiceParams& voices = path.Voices();
    controls_.count = path.TrackCount();
    for (int32_t v = 0; v < controls_.count; ++v) {
        LiveVoiceControl& control = controls_.voices[v];
        // No pitch, no voices: the spectral stage skips such frames.
        control.ratio = tracker.currentHz != 0.0f
                            ? VoiceRatioOf(path.CurrentSettings(), voices, tracker, v).value_or(0.0)
                            : 0.0;
        control.level = voices.voiceAmplitude[v];
        control.left = pans != nullptr ? static_cast<float>(pans->left[v]) : 1.0f;
        control.right = pans != nullptr ? static_cast<float>(pans->right[v]) : 1.0f;
    }
}

bool LivePath::Process(SignalPath& path, FrameHost& host, const float* heard, float* left, float* right,
                       const PanGains* pans, int32_t count, int32_t mode) {
    // Both early returns leave the position alone, so a later call resumes mid-interval.
    if (mode == kModeIdle) return false;
    if (mode == kModeSilentTrue) return true;
    bool audible = false;
    int32_t done = 0;
    while (done < count) {
        const auto intoInterval = static_cast<int32_t>(position_ % kControlInterval);
        if (intoInterval == 0) TakeControls(path, host, pans);
        // With position 40 and count 100 the pieces are 24, 64 and 12 samples, with controls taken
        // before the second and third.
        const int32_t length = std::min(count - done, kControlInterval - intoInterval);
        // A piece is at most 64 samples, so the zero buffer is read from its start each time.
        const float* in = mode == kModeSilence ? silence_ : heard + done;
        float* outRight = right != nullptr ? right + done : nullptr;
        engine_.Process(in, length, controls_, left + done, outRight);
        for (int32_t n = 0; n < length; ++n) {
            audible |= std::fabs(left[done + n]) > kSilenceThreshold;  // a NaN never counts
            if (outRight != nullptr) audible |= std::fabs(outRight[n]) > kSilenceThreshold;
        }
        position_ += length;
        done += length;
    }
    return audible;
}

}  // namespace zk
