// The live engine driven by a signal path's shared state, so that its voices
// follow the same harmony as the spectral voice stage's. At every 64th sample
// of the stream, under the state lock, the path's tracker takes the engine's
// pitch (SignalPath::FollowLivePitch) and each voice its ratio (VoiceRatioOf,
// as the spectral stage), its level and, panned, its pan gains; then, without
// the lock, the engine makes the samples. The controls change at the same
// stream positions whatever the host's blocks, so the samples do not depend
// on them.
//
// Threads: the constructor on the host's setup thread (it allocates the
// engine's storage for the lowest allowed pitch at its rate); everything else
// on the processing thread, where nothing allocates or calls the system and
// the only lock is the state lock, taken through the FrameHost once per 64
// samples.
#pragma once

#include <cstdint>

#include "dsp/frame_host.h"
#include "dsp/live_engine.h"
#include "dsp/panned_output.h"
#include "dsp/signal_path.h"

namespace zk {

class LivePath {
public:
    static constexpr int32_t kControlInterval = 64;  // stream samples between control updates

    // The engine at `sampleRate` (clamped to 8..384 kHz) and the lowest pitch
    // (clamped to 50..400 Hz). Allocates.
    explicit LivePath(int32_t sampleRate, double lowestPitchHz = live::kLowestPitchDefaultHz);
    // The engine's rings are this path's stream: a copy would be a second one by accident.
    LivePath(const LivePath&) = delete;
    LivePath& operator=(const LivePath&) = delete;

    // A new lowest pitch and with it a new latency; restarts the stream.
    void Configure(double lowestPitchHz);
    // The stream from silence: the engine reset, the control position at 0.
    void Reset();

    int32_t LatencySamples() const { return engine_.LatencySamples(); }
    double LowestPitchHz() const { return engine_.LowestPitchHz(); }
    int32_t SampleRate() const { return engine_.SampleRate(); }
    const LiveEngine& Engine() const { return engine_; }

    // `heard` (host units) into the voices: mono into `left` when `right` is
    // null, else each voice into `left` and `right` with its gains in `pans`
    // (null: both gains 1). `left` may be `heard`. Modes as
    // SignalPath::ProcessMono: idle returns false and silent-but-audible true,
    // both leaving the outputs as they are; silence takes the input as zeros.
    // Returns whether any output sample exceeds the silence threshold.
    bool Process(SignalPath& path, FrameHost& host, const float* heard, float* left, float* right,
                 const PanGains* pans, int32_t count, int32_t mode);

private:
    // The path's pitch and every voice's controls for the next interval, under the state lock.
    void TakeControls(SignalPath& path, FrameHost& host, const PanGains* pans);

    LiveEngine engine_;
    LiveVoiceControls controls_{};
    int64_t position_ = 0;  // stream samples since the reset
    float silence_[kControlInterval] = {};
};

}  // namespace zk
