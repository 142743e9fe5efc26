// One machine driven as a host drives it: loaded through the library's two
// exports, configured through its tables and fed one hop of 256 samples per
// call, so that every call after the warm-up runs exactly one frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_signals.h"
#include "boundary/machine_extensions.h"
#include "host/plugin_library.h"
#include "host/stand_in_host.h"

namespace zk::bench {

enum class Mode : uint8_t { kPitchShift = 0, kHarmonizer = 1 };
const char* ModeName(Mode mode);

// The plug-in built beside the running executable, opened once; null (with a
// message on stderr) when it cannot be loaded.
const PluginLibrary* BuiltPlugin();

class MachineRun {
public:
    // `input` is looped; it must hold at least a few seconds.
    MachineRun(const PluginLibrary& library, const std::vector<float>& input, Mode mode,
               int voices, int sampleRate = kSampleRate);
    ~MachineRun();
    MachineRun(const MachineRun&) = delete;
    MachineRun& operator=(const MachineRun&) = delete;

    bool ok() const { return ok_; }

    // The signal path's options (detector 1 periodicity, formants 1 preserve)
    // through the library's status extension; false where it has none (the
    // Windows DLL). Call before WarmUp.
    bool SetOptions(int32_t detector, int32_t formants);

    // The voices from the live engine (the library's live-voices table) at
    // the machine's rate, mono, from here on; false where the library has
    // none (the Windows DLL). Call before WarmUp.
    bool StartLive(double lowestPitchHz);

    // Two seconds of input, so that the pitch is tracked and the marks have settled.
    void WarmUp();

    // Hands the next 256 input samples to the machine (mono) and returns
    // whether the block came back audible.
    bool Hop();
    // The same with `length` samples (at most 4096): a host's block of another size.
    bool Block(int length);

    // The last block as the machine returned it.
    const float* Output() const { return block_.data(); }

private:
    const PluginLibrary& library_;
    const std::vector<float>& input_;
    size_t position_ = 0;
    std::vector<float> block_;
    HostSession session_;
    int sampleRate_;
    LiveVoices* live_ = nullptr;
    bool ok_ = false;
};

}  // namespace zk::bench
