// The machine the render tool loaded, as the host chain drives it: the host's
// work calls through the stand-in session, and the library's extension
// tables for what those lack (voice options, panned voices, live voices).
#pragma once

#include <cstdint>

#include "boundary/machine_extensions.h"
#include "chain/machine_processor.h"
#include "host/plugin_library.h"
#include "host/stand_in_host.h"

namespace zk::render {

class LoadedMachine final : public MachineProcessor {
public:
    LoadedMachine(HostSession& session, const PluginLibrary& library)
        : session_(session),
          voiceOptions_(library.voiceOptionsTable),
          panned_(library.pannedTable),
          live_(library.liveTable) {}
    ~LoadedMachine();
    LoadedMachine(const LoadedMachine&) = delete;
    LoadedMachine& operator=(const LoadedMachine&) = delete;

    // The panned voices' second output, all voices in the centre; false when
    // the library has no panned voices or no memory for them.
    bool StartPanned();
    // The live voices at the stream's rate, all voices in the centre; false
    // when the library has no live voices or no memory for them.
    bool StartLive(int32_t streamRate, double lowestPitchHz);

    bool ProcessMono(float* samples, int32_t count, int32_t mode) override {
        return session_.ProcessMono(samples, count, mode);
    }
    bool ProcessStereo(float* pairs, int32_t count, int32_t mode) override {
        return session_.ProcessStereo(pairs, count, mode);
    }
    bool ProcessPanned(const float* heard, float* left, float* right, int32_t count, int32_t mode) override;
    void SetPan(int32_t voice, double pan) override;
    void SetVoiceOptions(const VoiceOptions& options) override;
    // The tool gives the chain its options when it makes it and changes none
    // while streaming, so the machine's rate, fixed in the host record at
    // CreateMachine, never changes under it: only the panned output restarts.
    void RestartStream(int32_t machineRate) override;
    bool ProcessLive(const float* heard, float* left, float* right, int32_t count, int32_t mode) override;
    void ConfigureLive(double lowestPitchHz) override;
    int32_t LiveLatencySamples() const override;

private:
    HostSession& session_;
    const VoiceOptionsTable* voiceOptions_;
    const PannedTable* panned_;
    PannedVoices* pannedVoices_ = nullptr;
    const LiveTable* live_;
    LiveVoices* liveVoices_ = nullptr;
};

}  // namespace zk::render
