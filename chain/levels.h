// Levels as hosts apply them around the signal path: its sample unit, the
// input and output gains, the dry signal and its delay line. Every glue that
// mixes levels calls these, so the render tool and the LV2 plug-in give the
// same samples for the same settings. Nothing here allocates.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/sample_bounds.h"

namespace zk {

// The signal path works in 16-bit units (its thresholds assume them): full
// scale ±1.0 of a sound file or an LV2 port is ±32768 of these.
constexpr float kHostUnitsPerFullScale = 32768.0f;

// The dry signal is bounded as the intake bounds the machine's input, in file units.
constexpr float kLargestDrySample = intake::kLargestSample / kHostUnitsPerFullScale;

// 10^(db / 20), rounded to float.
inline float DecibelsToGain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// The levels around the machine, as linear factors on file units.
struct HostLevels {
    float inputGain = 1.0f;
    float outputGain = 1.0f;
    bool dry = false;  // whether the dry signal is mixed in at all
    float dryGain = 0.0f;
};

// A file-unit sample as the machine hears it.
inline float MachineInput(float sample, const HostLevels& levels) {
    return sample * levels.inputGain * kHostUnitsPerFullScale;
}

// What the machine hears of a pair: the first channel, or the two channels'
// mean, so that a source on both alike is heard at its level.
inline float StereoHeard(float first, float second, bool sum) { return sum ? 0.5f * (first + second) : first; }

// One output sample from the machine's (host units) and the delayed dry
// sample; without a dry signal nothing is added (so a -0.0 stays -0.0).
inline float MixOutput(float machineOutput, float drySample, const HostLevels& levels) {
    const float wet = machineOutput / kHostUnitsPerFullScale * levels.outputGain;
    return levels.dry ? wet + drySample * levels.dryGain : wet;
}

// The dry signal's delay: `frames` frames of `channels` samples, so that the
// dry input lines up with the machine's delayed output. The owner gives the
// storage (frames * channels floats); a copy would share it, so there is none.
class DryDelay {
public:
    DryDelay() = default;
    DryDelay(const DryDelay&) = delete;
    DryDelay& operator=(const DryDelay&) = delete;

    // Takes `storage` and clears it; `frames` may be 0 (no delay).
    void Attach(float* storage, int32_t frames, int32_t channels) {
        storage_ = storage;
        frames_ = frames;
        channels_ = channels;
        Clear();
    }
    void Clear() {
        for (int32_t i = 0; i < frames_ * channels_; ++i) storage_[i] = 0.0f;
        position_ = 0;
    }
    // Bounds this frame's input samples and exchanges them for the frame put in
    // `frames` frames earlier: on return `frame` holds the dry signal to mix.
    void Exchange(float* frame) {
        for (int32_t c = 0; c < channels_; ++c) frame[c] = intake::Bound(frame[c], kLargestDrySample);
        if (frames_ == 0) return;
        float* slot = storage_ + position_ * channels_;
        for (int32_t c = 0; c < channels_; ++c) {
            const float earlier = slot[c];
            slot[c] = frame[c];
            frame[c] = earlier;
        }
        position_ = position_ + 1 == frames_ ? 0 : position_ + 1;
    }

private:
    float* storage_ = nullptr;
    int32_t frames_ = 0;
    int32_t channels_ = 1;
    int32_t position_ = 0;
};

}  // namespace zk
