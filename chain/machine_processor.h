// The machine as the host chain drives it: one signal path at the machine's
// own rate, whether a glue embeds it or loads it from a library. Every call
// comes from the chain on the processing thread, between blocks or inside one.
#pragma once

#include <cstdint>

#include "dsp/voice_options.h"

namespace zk {

class MachineProcessor {
public:
    // Mono samples in place, any count; whether any output sample is audible.
    virtual bool ProcessMono(float* samples, int32_t count, int32_t mode) = 0;
    // Interleaved pairs in place: the first channel is heard, both get the result.
    virtual bool ProcessStereo(float* pairs, int32_t count, int32_t mode) = 0;
    // `heard` processed, each voice panned into `left` and `right` (`left` may be `heard`).
    virtual bool ProcessPanned(const float* heard, float* left, float* right, int32_t count, int32_t mode) = 0;
    // Voice `voice`'s pan, -1 left .. +1 right, for the panned processing.
    virtual void SetPan(int32_t voice, double pan) = 0;
    virtual void SetVoiceOptions(const VoiceOptions& options) = 0;
    // The machine's stream starts again from silence at `machineRate` Hz: the
    // chain changed the rate it runs the machine at.
    virtual void RestartStream(int32_t machineRate) = 0;

    // The live engine (dsp/live_path.h), at the session's own rate: `heard`
    // processed into `left` when `right` is null, else each voice panned into
    // `left` and `right` (`left` may be `heard`); whether any output sample is
    // audible. Nothing allocates.
    virtual bool ProcessLive(const float* heard, float* left, float* right, int32_t count, int32_t mode) = 0;
    // The live engine's lowest pitch (50..400 Hz); restarts its stream.
    virtual void ConfigureLive(double lowestPitchHz) = 0;
    // Session samples by which the live voices lag their input; 0 when the
    // machine has no live engine.
    virtual int32_t LiveLatencySamples() const = 0;

protected:
    ~MachineProcessor() = default;
};

}  // namespace zk
