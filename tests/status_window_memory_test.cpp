// The status window under a host that leaves its thread busy or never pumps:
// the window's queue holds at most one refresh request, what the window shows
// is still brought up to date, and the memory of the native window layer stays
// flat however many windows are opened and however long the audio runs.

#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio_signals.h"
#include "dsp/parameter_update.h"
#include "machine_fixture.h"
#include "platform/window_native_test_access.h"
#include "ui/status_dialog.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator keeps its own count (their runtimes export it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zk {
namespace {

constexpr int kSampleRate = 44100;
constexpr int32_t kBlock = 256;
constexpr unsigned kWaitMs = 3000;
constexpr int kInputPitchLine = 1002;

// Bytes of heap in use, as the allocator in this build counts them.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Harmonizer, detector on, C Diatonic; `baseNote` seeds the tracker.
void ApplyTriad(ChordMachine& machine, uint8_t baseNote) {
    machine.globalParams = GlobalParams{1, 1, 0, 0, 0, 0, baseNote};
    const TrackParams triad[] = {{0x51, 128, 64}, {0x55, 128, 64}, {0x58, 128, 64}};
    for (int t = 0; t < kMaxTracks; ++t) {
        machine.trackParams[t] = t < 3 ? triad[t] : TrackParams{kNoteNoValue, kByteNoValue, kByteNoValue};
    }
    machine.ApplyParameters();
}

class StatusWindowUnpumped : public testing::Test {
protected:
    void SetUp() override {
        platform::PumpMessages();
        machine_ = test::MakeMachine();
        ASSERT_NE(machine_, nullptr);
        machine_->hostInfo = &info_;
        machine_->SetTrackCount(3);
    }

    // Streams `seconds` of a harmonic tone in blocks, a parameter update before
    // each (every one asks for a refresh), calling `afterBlock` after each.
    template <typename AfterBlock>
    void Stream(double hz, double seconds, AfterBlock afterBlock) {
        const std::vector<float> tone = test::HarmonicTone(kSampleRate, hz, 8000.0, kSampleRate);
        std::vector<float> block(kBlock);
        const auto blocks = static_cast<long>(seconds * kSampleRate / kBlock);
        size_t position = 0;
        for (long b = 0; b < blocks; ++b) {
            ApplyTriad(*machine_, kNoteNoValue);
            std::copy(tone.begin() + static_cast<std::ptrdiff_t>(position),
                      tone.begin() + static_cast<std::ptrdiff_t>(position) + kBlock, block.begin());
            position = (position + kBlock) % (tone.size() - kBlock);
            machine_->ProcessMono(block.data(), kBlock, 3);
            afterBlock(b);
        }
    }

    HostInfo info_{0, 0, kSampleRate};
    test::MachinePtr machine_;
};

TEST_F(StatusWindowUnpumped, BusyWindowThreadHoldsAtMostOneRefreshAndThenShowsTheLatestState) {
    machine_->Command(0);
    const platform::WindowHandle window = machine_->statusWindow.load();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(platform::RunMessageLoopUntil(
        [&] { return platform::ControlText(window, kInputPitchLine) == "-"; }, kWaitMs));

    // Two seconds of audio (over 300 frames, each asking for a refresh) while
    // this thread, the window's, does not pump.
    int most = 0;
    Stream(440.0, 2.0, [&](long) { most = std::max(most, platform::QueuedMessageCount(window)); });
    EXPECT_EQ(most, 1);

    // Back to its loop, the window shows the pitch the machine heard.
    EXPECT_TRUE(platform::RunMessageLoopUntil(
        [&] { return platform::ControlText(window, kInputPitchLine).rfind("a-6", 0) == 0; },
        kWaitMs))
        << platform::ControlText(window, kInputPitchLine);
    // And a request after the busy spell is queued again.
    platform::PumpMessages();
    RequestStatusRefresh(machine_->statusSource);
    EXPECT_EQ(platform::QueuedMessageCount(window), 1);
}

TEST_F(StatusWindowUnpumped, WindowNobodyPumpsKeepsTheHeapFlatOverMinutesOfAudio) {
    machine_->Command(0);
    const platform::WindowHandle window = machine_->statusWindow.load();
    ASSERT_NE(window, nullptr);
    // A minute of audio; the heap after ten seconds and at the end.
    size_t warm = 0;
    size_t end = 1;
    int most = 0;
    const long warmBlocks = 10L * kSampleRate / kBlock;
    const long lastBlock = 60L * kSampleRate / kBlock - 1;
    Stream(220.0, 60.0, [&](long b) {
        most = std::max(most, platform::QueuedMessageCount(window));
        if (b == warmBlocks) warm = HeapInUse();
        if (b == lastBlock) end = HeapInUse();
    });
    EXPECT_EQ(most, 1);
    EXPECT_EQ(end, warm);
}

TEST_F(StatusWindowUnpumped, OpeningAndClosingWindowsGivesBackTheirMemory) {
    const auto cycle = [this] {
        machine_->Command(0);
        const platform::WindowHandle window = machine_->statusWindow.load();
        platform::PumpMessages(1);  // the first request arms the timer
        platform::ClickButton(window, 2);
        return window;
    };
    for (int i = 0; i < 50; ++i) cycle();
    std::vector<platform::WindowHandle> handles;
    handles.reserve(2000);
    const size_t before = HeapInUse();
    const int windowsBefore = platform::LiveWindowCount();
    for (int i = 0; i < 2000; ++i) handles.push_back(cycle());
    EXPECT_EQ(HeapInUse(), before);
    EXPECT_EQ(platform::LiveWindowCount(), windowsBefore);
    // No handle was given twice, and none of them names a window any more.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
    EXPECT_FALSE(std::any_of(handles.begin(), handles.end(), platform::IsWindowAlive));
}

}  // namespace
}  // namespace zk

#endif  // !defined(_WIN32)
