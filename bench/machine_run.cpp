#include "bench/machine_run.h"

#include <algorithm>
#include <cstdio>

namespace zk::bench {

const char* ModeName(Mode mode) {
    return mode == Mode::kHarmonizer ? "harmonizer" : "pitchshift";
}

const PluginLibrary* BuiltPlugin() {
    static PluginLibrary library;
    static const bool opened = [] {
        std::string error;
        const bool done = library.Open(DefaultPluginPath(), error);
        if (!done) std::fprintf(stderr, "%s\n", error.c_str());
        return done;
    }();
    return opened ? &library : nullptr;
}

MachineRun::MachineRun(const PluginLibrary& library, const std::vector<float>& input, Mode mode,
                       int voices)
    : input_(input), block_(kBlockLength), session_(library, kSampleRate) {
    if (!session_.Create()) return;
    session_.Init();
    session_.SetTrackCount(voices);
    // Every byte written, as a host does: detector on, C major on C, no scale shift.
    ParameterUpdate update;
    update.global = GlobalParams{1, static_cast<uint8_t>(mode), 0, 0, 0, 0, kNoteNoValue};
    for (int v = 0; v < voices; ++v) {
        const uint8_t note =
            mode == Mode::kHarmonizer ? HarmonizerNoteCode(v) : PitchShiftNoteCode(v);
        update.tracks[static_cast<size_t>(v)] = TrackParams{note, 128, 64};
    }
    session_.Apply(update);
    ok_ = true;
}

void MachineRun::WarmUp() {
    const int hops = 2 * kSampleRate / kBlockLength;
    for (int i = 0; i < hops; ++i) Hop();
}

bool MachineRun::Hop() {
    if (position_ + kBlockLength > input_.size()) position_ = 0;
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(position_), kBlockLength,
                block_.begin());
    position_ += kBlockLength;
    return session_.ProcessMono(block_.data(), kBlockLength);
}

}  // namespace zk::bench
