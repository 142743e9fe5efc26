// Nothing is allocated on the audio path: after a machine is made, a stream
// with a parameter change before every block, in both modes, with every track
// count from 0 to 16, mono and stereo, in blocks of any length, allocates
// nothing. Counts operator new (tests/allocation_counter.cpp); the machine's
// one aligned block is made at construction, before counting starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "audio_signals.h"
#include "machine_fixture.h"
#if !defined(_WIN32)
#include "platform/window_native_test_access.h"
#endif

namespace zk {
namespace {

constexpr int kRate = 44100;

uint8_t NoteCode(int note) { return static_cast<uint8_t>(((note / 12) << 4) | (note % 12 + 1)); }

// A new value in every byte a host may write, or its no-value, drawn from `rng`.
void ChangeParameters(std::mt19937& rng, uint8_t mode, GlobalParams& global, TrackParams* tracks) {
    const auto pick = [&rng](int count) { return static_cast<uint8_t>(rng() % static_cast<uint32_t>(count)); };
    const auto sometimes = [&rng](uint8_t value, uint8_t noValue) {
        return rng() % 3 == 0 ? noValue : value;
    };
    global.pitchDtct = sometimes(rng() % 8 == 0 ? 0 : 1, kByteNoValue);
    global.mode = mode;
    global.root = sometimes(pick(12), kByteNoValue);
    global.scale = sometimes(pick(8), kByteNoValue);
    global.scaleShift = sometimes(pick(8), kByteNoValue);
    global.vonkHack = sometimes(pick(2), kByteNoValue);
    global.baseNote = rng() % 4 == 0 ? NoteCode(36 + pick(36)) : kNoteNoValue;
    for (int t = 0; t < kMaxTracks; ++t) {
        const auto kind = static_cast<uint32_t>(rng() % 6);
        tracks[t].note = kind == 0 ? kNoteOff : kind == 1 ? kNoteNoValue : NoteCode(40 + pick(40));
        tracks[t].velocity = sometimes(pick(129), kByteNoValue);
        tracks[t].detune = sometimes(pick(129), kByteNoValue);
    }
}

constexpr int32_t kLongestBlock = 1500;

// Feeds about a second of `input`, changing parameters before every block. `block` holds
// 2 * kLongestBlock samples, made before counting starts.
template <class ApplyFn, class MonoFn, class StereoFn>
void Stream(std::mt19937& rng, uint8_t mode, const std::vector<float>& input,
            std::vector<float>& block, ApplyFn&& apply, MonoFn&& processMono,
            StereoFn&& processStereo) {
    GlobalParams global{};
    TrackParams tracks[kMaxTracks];
    size_t position = 0;
    while (position + kLongestBlock < input.size()) {
        ChangeParameters(rng, mode, global, tracks);
        apply(global, tracks);
        const auto count = static_cast<int32_t>(1 + rng() % kLongestBlock);
        const auto workMode = static_cast<int32_t>(rng() % 8 == 0 ? rng() % 3 : 3);
        if (rng() % 2 == 0) {
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(position), count, block.begin());
            processMono(block.data(), count, workMode);
        } else {
            for (int32_t i = 0; i < count; ++i) {
                block[2 * i] = input[position + static_cast<size_t>(i)];
                block[2 * i + 1] = -block[2 * i];
            }
            processStereo(block.data(), count, workMode);
        }
        position += static_cast<size_t>(count);
    }
}

std::vector<float> TestInput() {
    std::vector<float> input = test::HarmonicTone(kRate, 220.0, 8000.0, kRate);
    const std::vector<float> noise = test::Noise(5, 3000.0, input.size());
    for (size_t n = 0; n < input.size(); ++n) input[n] += noise[n];
    return input;
}

TEST(Allocation, AMachineAllocatesNothingAfterConstructionInAnyModeAndTrackCount) {
    const std::vector<float> input = TestInput();
    std::vector<float> block(2 * kLongestBlock);
    HostInfo info{0, 0, kRate};
    for (uint8_t mode : {uint8_t{1}, uint8_t{0}}) {
        for (int32_t trackCount = 0; trackCount <= kMaxTracks; ++trackCount) {
            SCOPED_TRACE(testing::Message() << "mode " << int{mode} << ", " << trackCount << " tracks");
            std::mt19937 rng(static_cast<uint32_t>(100 * mode + trackCount));
            auto machine = test::MakeMachine();
            machine->hostInfo = &info;
            const long before = test::AllocationCount();
            machine->Reset(0);
            machine->SetTrackCount(trackCount);
            Stream(
                rng, mode, input, block,
                [&](const GlobalParams& global, const TrackParams* tracks) {
                    machine->globalParams = global;
                    std::copy(tracks, tracks + kMaxTracks, machine->trackParams);
                    machine->ApplyParameters();
                },
                [&](float* samples, int32_t count, int32_t workMode) {
                    machine->ProcessMono(samples, count, workMode);
                },
                [&](float* pairs, int32_t count, int32_t workMode) {
                    machine->ProcessStereo(pairs, count, workMode);
                });
            machine->Reset(0);
            EXPECT_EQ(test::AllocationCount(), before);
        }
    }
}

#if !defined(_WIN32)
// The same through the loaded library and its tables. Natively the library's operator new is
// the test's counting one; the Windows DLL links its own C++ runtime, so it is checked above.
TEST(Allocation, TheLoadedLibraryAllocatesNothingWhileAHostStreams) {
    const std::vector<float> input = TestInput();
    std::vector<float> block(2 * kLongestBlock);
    for (uint8_t mode : {uint8_t{1}, uint8_t{0}}) {
        for (int32_t trackCount : {0, 1, 3, 8, 16}) {
            SCOPED_TRACE(testing::Message() << "mode " << int{mode} << ", " << trackCount << " tracks");
            std::mt19937 rng(static_cast<uint32_t>(200 + 100 * mode + trackCount));
            HostSession session(test::BuiltLibrary(), kRate);
            ASSERT_TRUE(session.Create());
            session.Init();
            const long before = test::AllocationCount();
            session.SetTrackCount(trackCount);
            ParameterUpdate update;
            Stream(
                rng, mode, input, block,
                [&](const GlobalParams& global, const TrackParams* tracks) {
                    update.global = global;
                    std::copy(tracks, tracks + kMaxTracks, update.tracks.begin());
                    session.Apply(update);
                },
                [&](float* samples, int32_t count, int32_t workMode) {
                    session.ProcessMono(samples, count, workMode);
                },
                [&](float* pairs, int32_t count, int32_t workMode) {
                    session.ProcessStereo(pairs, count, workMode);
                });
            EXPECT_EQ(test::AllocationCount(), before);
        }
    }
}
// With the status window open and served on its own thread, the refresh request
// that each frame posts allocates nothing on the processing thread.
TEST(Allocation, RefreshRequestsToAnOpenStatusWindowAllocateNothing) {
    const std::vector<float> input = TestInput();
    HostInfo info{0, 0, kRate};
    auto machine = test::MakeMachine();
    machine->hostInfo = &info;
    machine->SetTrackCount(3);
    const uint8_t chord[3] = {0x51, 0x55, 0x58};  // C5 E5 G5
    for (int t = 0; t < 3; ++t) machine->trackParams[t] = TrackParams{chord[t], 128, 64};
    machine->ApplyParameters();

    std::atomic<bool> opened{false};
    std::atomic<bool> done{false};
    std::string shownPitch;
    std::thread windowThread([&] {
        machine->Command(0);
        opened.store(true);
        platform::RunMessageLoopUntil([&] { return done.load(); }, 60000);
        const platform::WindowHandle window = machine->statusWindow.load();
        shownPitch = platform::ControlText(window, 1002);
        platform::ClickButton(window, 2);
    });
    while (!opened.load()) std::this_thread::yield();

    long allocations = 0;
    std::vector<float> block(kChunkLength);
    for (size_t position = 0; position + kChunkLength <= input.size(); position += kChunkLength) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(position), kChunkLength, block.begin());
        const long before = test::ThreadAllocationCount();
        machine->ProcessMono(block.data(), kChunkLength, 3);
        allocations += test::ThreadAllocationCount() - before;
        // Room for the window's thread to take each request, so that many are posted.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true);
    windowThread.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(shownPitch.rfind("a-5", 0), 0u) << shownPitch;  // the refreshes reached the window
}
#endif

}  // namespace
}  // namespace zk
