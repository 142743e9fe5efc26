/*
 * A run configures its session once in the constructor, then feeds it blocks from a looping input,
 * either through the session's mono call or through the live engine. Hop and WarmUp both go
 * through Block, so they share one read position and one buffer, and the machine's output replaces
 * the input there.
 */
#include "bench/machine_run.h"

#include <algorithm>
#include <cstdio>

#include "boundary/machine_extensions.h"
#include "boundary/machine_stream.h"

namespace zk::bench {

const char* ModeName(Mode mode) {
    return mode == Mode::kHarmonizer ? "harmonizer" : "pitchshift";
}

// Both statics are set up on the first call. A failed open is remembered too, so later calls
// return null without another try or message.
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

// Keeps references to the library and the input, so both must outlive the run. When the session
// cannot be created, ok_ stays false and nothing is configured.
MachineRun::MachineRun(const PluginLibrary& library, const std::vector<float>& input, Mode mode,
                       int voices, int sampleRate)
    : library_(library), input_(input), block_(4096), session_(library, sampleRate), sampleRate_(sampleRate) {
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

// The body runs before the members are destroyed, so the live engine goes while the session still
// exists.
MachineRun::~MachineRun() {
    if (live_ != nullptr) library_.liveTable->destroy(live_);
}

bool MachineRun::StartLive(double lowestPitchHz) {
    if (library_.liveTable == nullptr || live_ != nullptr) return false;
    live_ = library_.liveTable->create(sampleRate_, lowestPitchHz, nullptr);
    return live_ != nullptr;
}

bool MachineRun::SetOptions(int32_t detector, int32_t formants) {
    if (library_.voiceOptionsTable == nullptr) return false;
    library_.voiceOptionsTable->setOptions(session_.machine, detector, formants);
    return true;
}

void MachineRun::WarmUp() {
    const int hops = 2 * kSampleRate / kBlockLength;
    for (int i = 0; i < hops; ++i) Hop();
}

bool MachineRun::Hop() { return Block(kBlockLength); }

bool MachineRun::Block(int length) {
    const auto count = static_cast<size_t>(std::clamp(length, 1, static_cast<int>(block_.size())));
    // The input restarts once a whole block no longer fits: 441000 samples give 1722 blocks of
    // 256, and the last 168 samples are passed over.
    if (position_ + count > input_.size()) position_ = 0;
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(position_), count, block_.begin());
    position_ += count;
    if (live_ != nullptr) {
        return library_.liveTable->process(session_.machine, live_, block_.data(), block_.data(), nullptr,
                                           static_cast<int32_t>(count), kModeWork);
    }
    return session_.ProcessMono(block_.data(), static_cast<int32_t>(count));
}

}  // namespace zk::bench
