// A host that breaks its contract: parameter updates on one thread while
// another processes. The output must stay finite whatever the interleaving.
//
// This test races on purpose on the voice fields that the processing reads
// without the lock, so it is left out of the ThreadSanitizer build, which would
// rightly report those races (see tests/CMakeLists.txt).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio_signals.h"
#include "dsp/parameter_update.h"
#include "machine_fixture.h"

namespace zk {
namespace {

constexpr int kSampleRate = 44100;
constexpr int32_t kBlock = 512;
constexpr int kRounds = 3000;  // blocks processed, each racing updates

struct RaceCase {
    const char* name;
    uint8_t mode;  // 0 PitchShift (divides by the input pitch), 1 Harmonizer
};
void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

class ConcurrentUpdate : public testing::TestWithParam<RaceCase> {};

TEST_P(ConcurrentUpdate, OutputStaysFiniteWhileAnotherThreadTogglesBaseNoteAndNotes) {
    test::MachinePtr machine = test::MakeMachine();
    ASSERT_NE(machine, nullptr);
    HostInfo info{0, 0, kSampleRate};
    machine->hostInfo = &info;
    machine->SetTrackCount(4);
    const uint8_t mode = GetParam().mode;

    std::atomic<bool> stop{false};
    std::atomic<long> updates{0};
    // The base note on and off, the detector on, and the tracks' notes on and off.
    std::thread updater([&] {
        const TrackParams notes[] = {{0x51, 128, 40}, {0x55, 100, 64}, {0x58, 128, 90}, {0x61, 64, 64}};
        for (long round = 0; !stop.load(std::memory_order_relaxed); ++round) {
            const bool on = round % 2 == 0;
            machine->globalParams = GlobalParams{1, mode, 0, 0, 0, 0,
                                                 on ? uint8_t{0x4A} : kNoteOff};
            for (int t = 0; t < kMaxTracks; ++t) {
                TrackParams track{kNoteNoValue, kByteNoValue, kByteNoValue};
                if (t < 4) track = (round / 2 + t) % 3 == 0 ? TrackParams{kNoteOff, 128, 64} : notes[t];
                machine->trackParams[t] = track;
            }
            machine->ApplyParameters();
            updates.fetch_add(1, std::memory_order_relaxed);
        }
    });

    while (updates.load() == 0) std::this_thread::yield();
    const std::vector<float> tone = test::HarmonicTone(kSampleRate, 440.0, 8000.0, kSampleRate);
    std::vector<float> block(kBlock);
    long nonFinite = 0;
    size_t position = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::copy(tone.begin() + static_cast<std::ptrdiff_t>(position),
                  tone.begin() + static_cast<std::ptrdiff_t>(position) + kBlock, block.begin());
        position = (position + kBlock) % (tone.size() - kBlock);
        machine->ProcessMono(block.data(), kBlock, 3);
        for (const float sample : block) nonFinite += std::isfinite(sample) ? 0 : 1;
    }
    stop.store(true);
    updater.join();
    EXPECT_EQ(nonFinite, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ConcurrentUpdate,
                         testing::Values(RaceCase{"PitchShift", 0}, RaceCase{"Harmonizer", 1}),
                         [](const testing::TestParamInfo<RaceCase>& c) {
                             return std::string(c.param.name);
                         });

}  // namespace
}  // namespace zk
