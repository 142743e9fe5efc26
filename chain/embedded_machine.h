// A signal path embedded in a plug-in, as the host chain drives it: the
// plug-in's processing call is the only reader and writer of the path's
// state, so the state lock is a no-op and no status refresh is posted. The
// stereo plug-ins' second output (the panned voices' right channel) and the
// live engine, made at the session's rate, live beside the path. Only the
// constructor allocates; nothing here locks or calls the system.
#pragma once

#include <cstdint>

#include "chain/machine_processor.h"
#include "dsp/frame_host.h"
#include "dsp/live_path.h"
#include "dsp/panned_output.h"
#include "dsp/signal_path.h"

namespace zk {

class EmbeddedMachine final : public FrameHost, public MachineProcessor {
public:
    // The machine at `machineRate` (the chain may change it), the live engine at `sessionRate`.
    EmbeddedMachine(int32_t machineRate, int32_t sessionRate) : live_(sessionRate), machineRate_(machineRate) {}
    EmbeddedMachine(const EmbeddedMachine&) = delete;
    EmbeddedMachine& operator=(const EmbeddedMachine&) = delete;

    // The path's parameter bytes, track count and shared state, for the glue.
    SignalPath& Path() { return path_; }
    const SignalPath& Path() const { return path_; }
    // The stream from silence: both outputs' rings, the path's frame state and the live engine's.
    void ResetStream() {
        path_.ResetStream();
        right_.ResetStream();
        live_.Reset();
    }

    // FrameHost.
    void LockState() override {}
    void UnlockState() override {}
    void RequestStatusRefresh() override {}
    int32_t SampleRate() override { return machineRate_; }

    // MachineProcessor.
    bool ProcessMono(float* samples, int32_t count, int32_t mode) override {
        return path_.ProcessMono(samples, count, mode, *this);
    }
    bool ProcessStereo(float* pairs, int32_t count, int32_t mode) override {
        return path_.ProcessStereo(pairs, count, mode, [this](float* samples, int32_t n, int32_t m) {
            return path_.ProcessMono(samples, n, m, *this);
        });
    }
    bool ProcessPanned(const float* heard, float* left, float* right, int32_t count, int32_t mode) override {
        return path_.ProcessPanned(heard, left, right, count, mode, *this, right_);
    }
    void SetPan(int32_t voice, double pan) override { right_.pans.Set(voice, pan); }
    void SetVoiceOptions(const VoiceOptions& options) override { path_.SetVoiceOptions(options); }
    void RestartStream(int32_t machineRate) override {
        machineRate_ = machineRate;
        ResetStream();
    }
    bool ProcessLive(const float* heard, float* left, float* right, int32_t count, int32_t mode) override {
        return live_.Process(path_, *this, heard, left, right, &right_.pans, count, mode);
    }
    void ConfigureLive(double lowestPitchHz) override { live_.Configure(lowestPitchHz); }
    int32_t LiveLatencySamples() const override { return live_.LatencySamples(); }

private:
    SignalPath path_{};
    PannedOutput right_;
    LivePath live_;
    int32_t machineRate_;
};

}  // namespace zk
