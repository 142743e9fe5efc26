// Panned voices: each voice's constant-power gains into a left and a right
// output, and the second output's arrays, which a stereo glue owns beside its
// signal path (the path's own output arrays carry the left channel). Nothing
// here allocates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "dsp/frame_constants.h"
#include "dsp/sample_ring.h"

namespace zk {

// Pan p in [-1, +1] puts a voice at theta = (p + 1) pi/4: gains cos theta to
// the left and sin theta to the right, -3 dB each side at the centre. Both
// gains are taken as cos((1 -+ p) pi/4), so that p and -p swap them exactly and
// the centre's are equal; a hard pan's far side is exactly 0.
inline double PanSideGain(double distance) {  // distance = 1 - p or 1 + p, in [0, 2]
    constexpr double kQuarterPi = 0.78539816339744830962;
    return distance >= 2.0 ? 0.0 : std::cos(distance * kQuarterPi);
}

struct PanGains {
    double left[kVoiceCount];
    double right[kVoiceCount];

    // Every voice at the centre.
    PanGains() {
        for (int32_t v = 0; v < kVoiceCount; ++v) Set(v, 0.0);
    }
    // Voice v's pan, clamped to [-1, +1] (a NaN is the centre).
    PanGains& Set(int32_t v, double pan) {
        const double p = std::isnan(pan) ? 0.0 : std::clamp(pan, -1.0, 1.0);
        left[v] = PanSideGain(1.0 + p);
        right[v] = PanSideGain(1.0 - p);
        return *this;
    }
};

// The right channel's spectrum, frame, overlap accumulator and output ring,
// with the pans. Processing thread only.
struct PannedOutput {
    PanGains pans;
    alignas(32) float spectrum[kFrameLength];
    alignas(32) float frame[kFrameLength];
    alignas(32) float overlapAccumulator[kFrameLength];
    SampleRing ring;

    // The stream's starting state, as SignalPath::ResetStream leaves the left
    // channel's: call both together. The pans stay.
    void ResetStream() {
        std::fill(std::begin(overlapAccumulator), std::end(overlapAccumulator), 0.0f);
        ring.Clear();
        const float zeros[kLatencySamples] = {};
        ring.Write(zeros, kLatencySamples);
    }
};

}  // namespace zk
