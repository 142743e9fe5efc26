// Many machines in one process, each on its own thread, share only the FFT
// plans and must produce exactly what each produces alone.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "audio_signals.h"
#include "machine_fixture.h"

namespace zk {
namespace {

constexpr int kMachines = 64;
constexpr size_t kLength = 22050;

// Machine i: its own chord, mode and input pitch, so that no two streams agree.
std::vector<float> Render(int i) {
    HostInfo info{0, 0, 44100};
    auto machine = test::MakeMachine();
    machine->hostInfo = &info;
    machine->SetTrackCount(1 + i % 16);
    machine->globalParams = GlobalParams{1, static_cast<uint8_t>(i % 2), static_cast<uint8_t>(i % 12),
                                         static_cast<uint8_t>(i % 8), 0, static_cast<uint8_t>(i % 2),
                                         kNoteNoValue};
    for (int t = 0; t < 16; ++t) {
        machine->trackParams[t] = TrackParams{static_cast<uint8_t>(0x41 + (t + i) % 12 + 16 * (t % 2)),
                                              static_cast<uint8_t>(64 + t), static_cast<uint8_t>(60 + t)};
    }
    machine->ApplyParameters();
    std::vector<float> signal = test::HarmonicTone(44100, 180.0 + 7.0 * i, 9000.0, kLength);
    for (size_t done = 0; done < kLength; done += 300) {
        machine->ProcessMono(signal.data() + done, static_cast<int32_t>(std::min<size_t>(300, kLength - done)), 3);
    }
    return signal;
}

TEST(LoadConcurrent, SixtyFourMachinesOnTheirOwnThreadsMatchTheirSoloRuns) {
    std::vector<std::vector<float>> solo(kMachines), together(kMachines);
    for (int i = 0; i < kMachines; ++i) solo[i] = Render(i);
    std::vector<std::thread> threads;
    for (int i = 0; i < kMachines; ++i) threads.emplace_back([&together, i] { together[i] = Render(i); });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kMachines; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(0, std::memcmp(solo[i].data(), together[i].data(), sizeof(float) * kLength));
    }
    EXPECT_NE(0, std::memcmp(solo[0].data(), solo[1].data(), sizeof(float) * kLength));
}

}  // namespace
}  // namespace zk
