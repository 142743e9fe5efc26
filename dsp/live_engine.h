// The live engine: up to 16 voices made in the time domain from the input's
// pitch marks (PitchMarkTracker, PsolaVoice), with a short, constant latency.
//
// Latency: every voice's output lies LatencySamples() behind its input,
// floor(rate * (1 / lowest pitch + 2 ms)): 639 samples (14.49 ms) at 44.1 kHz
// and 80 Hz. One period of the lowest pitch is what a grain centred on the
// newest complete period needs; the 2 ms leave room for the later mark of a
// grain's pair and its interpolation.
//
// Threading: one processing thread calls everything but the constructor
// (which allocates all storage, for the lowest allowed pitch at the rate
// given); nothing after construction allocates, locks or makes a system call.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/live_ring.h"
#include "dsp/pitch_marks.h"
#include "dsp/psola_voices.h"

namespace zk {

constexpr int32_t kLiveVoiceCount = 16;

namespace live {
constexpr double kGainRampSeconds = 0.002;  // how long a change of a voice's gains takes
}  // namespace live

// What one voice does during a block.
struct LiveVoiceControl {
    double ratio = 0.0;  // output pitch / input pitch; 0 (or not finite) fades the voice out
    float level = 1.0f;  // amplitude
    float left = 1.0f;   // gain into the left output (stereo only)
    float right = 1.0f;  // gain into the right output (stereo only)
};

struct LiveVoiceControls {
    int32_t count = 0;  // voices 0..count-1 (clamped to 0..16); the others fade out
    LiveVoiceControl voices[kLiveVoiceCount];
};

class LiveEngine {
public:
    // The rate is clamped to 8..384 kHz, the lowest pitch to 50..400 Hz. Allocates.
    explicit LiveEngine(int32_t sampleRate, double lowestPitchHz = live::kLowestPitchDefaultHz);
    // An engine's rings and grains are its stream; copying one is never intended.
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    // A new lowest pitch (and with it a new latency), applied at a block
    // boundary; resets the stream. No allocation.
    void Reconfigure(double lowestPitchHz);
    // The stream's starting state: silence in, silent voices, unvoiced.
    void Reset();

    // `count` input samples (any units; non-finite ones as 0) in, the voices out.
    // Mono (outRight null): outLeft = sum of level * voice. Stereo: outLeft =
    // sum of level * left * voice, outRight = sum of level * right * voice.
    // Outputs are overwritten; outLeft may be `in`. Gains that change between
    // calls move linearly from where they are to the new ones over 2 ms (the
    // first call after a reset takes its own), whatever the calls' lengths:
    // the same changes at the same stream positions give the same samples.
    // Processing thread; real-time safe.
    void Process(const float* in, int32_t count, const LiveVoiceControls& voices, float* outLeft,
                 float* outRight);

    int32_t SampleRate() const { return tracker_.SampleRate(); }
    double LowestPitchHz() const { return tracker_.LowestPitchHz(); }
    int32_t LatencySamples() const { return tracker_.LatencySamples(); }
    // The input's pitch as the voices follow it (the owner computes the note): 0 while unvoiced.
    double PitchHz() const { return tracker_.PitchHz(); }
    bool Voiced() const { return tracker_.Voiced(); }
    const PitchMarkTracker& Tracker() const { return tracker_; }

private:
    // The voices' new gains: a ramp to them starts when any differs from the last.
    void SetGainTargets(const LiveVoiceControls& voices, bool stereo);
    // How far along the ramp `done` samples into it are, 0..1.
    float RampAlong(int32_t done) const;

    PitchMarkTracker tracker_;
    LiveRing input_;
    PsolaVoice voices_[kLiveVoiceCount];
    // Each voice's gains ramp from `from` to `to` over rampLength_ samples, of
    // which rampDone_ are done (all voices' ramps start together).
    float leftFrom_[kLiveVoiceCount];
    float rightFrom_[kLiveVoiceCount];
    float leftTo_[kLiveVoiceCount];
    float rightTo_[kLiveVoiceCount];
    int32_t rampLength_;
    int32_t rampDone_;
    bool gainsApplied_;  // false until the first block after a reset
    std::unique_ptr<float[]> segmentInput_;  // one analysis hop of input
    std::unique_ptr<float[]> voiceOutput_;   // one hop of one voice
};

}  // namespace zk
