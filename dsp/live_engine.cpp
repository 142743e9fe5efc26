#include "dsp/live_engine.h"

#include <algorithm>
#include <cmath>

#include "dsp/sample_bounds.h"

namespace zk {

namespace {

// What the input ring must hold: a grain's earliest read lies the latency, a
// period and a half-window before its centre, and a block's segment (one hop)
// is written before it is heard.
int32_t InputHistory(const PitchMarkTracker& tracker) {
    const int32_t longest = live::LatencySamples(tracker.SampleRate(), live::kLowestPitchMinimumHz);
    return 3 * longest + 2 * tracker.HopSamples() + 16;
}

void AddScaled(const float* __restrict voice, float gain, int32_t count, float* __restrict out) {
    for (int32_t n = 0; n < count; ++n) out[n] += voice[n] * gain;
}

}  // namespace

LiveEngine::LiveEngine(int32_t sampleRate, double lowestPitchHz)
    : tracker_(sampleRate),
      input_(InputHistory(tracker_)),
      rampLength_(std::max(1, static_cast<int32_t>(std::floor(tracker_.SampleRate() * live::kGainRampSeconds + 0.5)))) {
    const int32_t hop = tracker_.HopSamples();
    segmentInput_.reset(new float[static_cast<size_t>(hop)]);
    voiceOutput_.reset(new float[static_cast<size_t>(hop)]);
    Reconfigure(lowestPitchHz);
}

void LiveEngine::Reconfigure(double lowestPitchHz) {
    tracker_.Reconfigure(lowestPitchHz);
    Reset();
}

void LiveEngine::Reset() {
    tracker_.Reset();
    input_.Clear();
    for (PsolaVoice& voice : voices_) voice.Reset();
    std::fill(leftFrom_, leftFrom_ + kLiveVoiceCount, 0.0f);
    std::fill(rightFrom_, rightFrom_ + kLiveVoiceCount, 0.0f);
    std::fill(leftTo_, leftTo_ + kLiveVoiceCount, 0.0f);
    std::fill(rightTo_, rightTo_ + kLiveVoiceCount, 0.0f);
    rampDone_ = rampLength_;
    gainsApplied_ = false;
}

float LiveEngine::RampAlong(int32_t done) const {
    return done >= rampLength_ ? 1.0f : static_cast<float>(done) / static_cast<float>(rampLength_);
}

void LiveEngine::SetGainTargets(const LiveVoiceControls& voices, bool stereo) {
    const int32_t active = std::clamp(voices.count, 0, kLiveVoiceCount);
    float leftTargets[kLiveVoiceCount];
    float rightTargets[kLiveVoiceCount];
    bool changed = false;
    for (int32_t v = 0; v < kLiveVoiceCount; ++v) {
        const LiveVoiceControl& control = voices.voices[v];
        const bool on = v < active;  // a voice switched off fades by its ratio: its gains stay
        leftTargets[v] = on ? control.level * (stereo ? control.left : 1.0f) : leftTo_[v];
        rightTargets[v] = on ? control.level * (stereo ? control.right : 1.0f) : rightTo_[v];
        changed |= leftTargets[v] != leftTo_[v] || rightTargets[v] != rightTo_[v];
    }
    if (!gainsApplied_) {
        std::copy(leftTargets, leftTargets + kLiveVoiceCount, leftFrom_);
        std::copy(rightTargets, rightTargets + kLiveVoiceCount, rightFrom_);
        rampDone_ = rampLength_;
        gainsApplied_ = true;
    } else if (changed) {
        // A new ramp for every voice, from the gains reached.
        const float along = RampAlong(rampDone_);
        for (int32_t v = 0; v < kLiveVoiceCount; ++v) {
            leftFrom_[v] += (leftTo_[v] - leftFrom_[v]) * along;
            rightFrom_[v] += (rightTo_[v] - rightFrom_[v]) * along;
        }
        rampDone_ = 0;
    } else {
        return;
    }
    std::copy(leftTargets, leftTargets + kLiveVoiceCount, leftTo_);
    std::copy(rightTargets, rightTargets + kLiveVoiceCount, rightTo_);
}

void LiveEngine::Process(const float* in, int32_t count, const LiveVoiceControls& voices, float* outLeft,
                         float* outRight) {
    if (count <= 0) return;
    const int32_t active = std::clamp(voices.count, 0, kLiveVoiceCount);
    const bool stereo = outRight != nullptr;
    SetGainTargets(voices, stereo);

    int32_t done = 0;
    while (done < count) {
        const int32_t segment = std::min(count - done, tracker_.SamplesToNextAnalysis());
        // The segment's input is kept before any output is written (outLeft may be `in`).
        float* segmentInput = segmentInput_.get();
        for (int32_t n = 0; n < segment; ++n) {
            segmentInput[n] = intake::Sanitize(in[done + n]);
            input_.Push(segmentInput[n]);
        }
        float* left = outLeft + done;
        float* right = stereo ? outRight + done : nullptr;
        std::fill(left, left + segment, 0.0f);
        if (stereo) std::fill(right, right + segment, 0.0f);
        const int64_t from = input_.Written() - segment;
        for (int32_t v = 0; v < kLiveVoiceCount; ++v) {
            const double ratio = v < active ? voices.voices[v].ratio : 0.0;
            float* voice = voiceOutput_.get();
            if (!voices_[v].Render(input_, tracker_, ratio, from, segment, voice)) continue;
            const float leftFrom = leftFrom_[v], leftChange = leftTo_[v] - leftFrom;
            const float rightFrom = rightFrom_[v], rightChange = rightTo_[v] - rightFrom;
            if (rampDone_ >= rampLength_) {
                // The ramp's end, as the ramp itself reaches it.
                AddScaled(voice, leftFrom + leftChange, segment, left);
                if (stereo) AddScaled(voice, rightFrom + rightChange, segment, right);
                continue;
            }
            for (int32_t n = 0; n < segment; ++n) {
                const float along = RampAlong(rampDone_ + n + 1);
                left[n] += voice[n] * (leftFrom + leftChange * along);
                if (stereo) right[n] += voice[n] * (rightFrom + rightChange * along);
            }
        }
        rampDone_ = std::min(rampLength_, rampDone_ + segment);
        // The analysis at the segment's end comes after the voices heard it: the
        // grains started in a segment use the marks known at its start.
        tracker_.Process(segmentInput, segment);
        done += segment;
    }
}

}  // namespace zk
