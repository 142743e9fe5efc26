// The status window of a machine on the native window layer: opening it with
// command 0, what its five lines read, closing it, replacing it, the About box,
// and the machine's end while the window is open on this or another thread.

#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio_signals.h"
#include "machine_fixture.h"
#include "platform/memory.h"
#include "platform/window_native_test_access.h"
#include "ui/status_dialog.h"
#include "ui/status_text.h"

namespace zk {
namespace {

using platform::WindowHandle;
using namespace std::chrono_literals;

constexpr int kSampleRate = 44100;
constexpr unsigned kWaitMs = 3000;
constexpr unsigned kShortestTimerMs = 10;  // what the native layer makes of a 0 ms timer
constexpr const char* kCaption = "zk chord status";

// The controls of the five lines, in the order of StatusTexts::lines.
constexpr int kLineControlIds[kStatusLineCount] = {1000, 1003, 1001, 1002, 1004};
// An owner window of the test's own.
constexpr platform::DialogControl kOwnerControls[] = {{2, "Close"}};
constexpr platform::DialogDescription kOwnerDialog{1, "owner", kOwnerControls, 1};

using Lines = std::array<std::string, kStatusLineCount>;

Lines ReadLines(WindowHandle window) {
    Lines lines;
    for (int line = 0; line < kStatusLineCount; ++line) {
        lines[line] = platform::ControlText(window, kLineControlIds[line]);
    }
    return lines;
}

bool AllLinesShown(WindowHandle window) {
    for (const std::string& line : ReadLines(window)) {
        if (line.empty()) return false;
    }
    return true;
}

constexpr TrackParams kUnchangedTrack{kNoteNoValue, kByteNoValue, kByteNoValue};
constexpr GlobalParams kUnchangedGlobals{kByteNoValue, kByteNoValue, kByteNoValue, kByteNoValue,
                                         kByteNoValue, kByteNoValue, kNoteNoValue};
// Harmonizer, detector on, C Diatonic, no shift, VonkHack off.
constexpr GlobalParams kHarmonizeInC{1, 1, 0, 0, 0, 0, kNoteNoValue};
// C5, E5, G5 at full velocity without detune.
const std::vector<TrackParams> kMajorTriad{{0x51, 128, 64}, {0x55, 128, 64}, {0x58, 128, 64}};

// Writes every parameter byte, as a host does, then applies them.
void ApplyUpdate(ChordMachine& machine, const GlobalParams& global,
                 const std::vector<TrackParams>& tracks) {
    machine.globalParams = global;
    for (int t = 0; t < kMaxTracks; ++t) {
        machine.trackParams[t] = t < static_cast<int>(tracks.size()) ? tracks[t] : kUnchangedTrack;
    }
    machine.ApplyParameters();
}

void PlayTone(ChordMachine& machine, double hz, double seconds) {
    std::vector<float> tone = test::HarmonicTone(
        kSampleRate, hz, 8000.0, static_cast<size_t>(seconds * kSampleRate));
    machine.ProcessMono(tone.data(), static_cast<int32_t>(tone.size()), 3);
}

// A window procedure for an owner window of the test's own.
platform::DialogResult PlainProc(WindowHandle, unsigned, platform::MessageWord,
                                 platform::MessageLong) {
    return 0;
}

class StatusWindow : public testing::Test {
protected:
    void SetUp() override {
        platform::PumpMessages();  // nothing of an earlier test may be left for this thread
        baseline_ = platform::LiveWindowCount();
        machine_ = test::MakeMachine();
        ASSERT_NE(machine_, nullptr);
        machine_->hostInfo = &info_;
    }
    void TearDown() override {
        machine_.reset();
        EXPECT_EQ(platform::LiveWindowCount(), baseline_);
    }

    // Command 0, then the message loop until the first refresh has shown the lines.
    WindowHandle OpenAndShow() {
        machine_->Command(0);
        const WindowHandle window = machine_->statusWindow.load();
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(platform::RunMessageLoopUntil([&] { return AllLinesShown(window); }, kWaitMs));
        return window;
    }

    bool LoopUntilLinesRead(WindowHandle window, const Lines& expected) {
        return platform::RunMessageLoopUntil([&] { return ReadLines(window) == expected; },
                                             kWaitMs);
    }

    HostInfo info_{0, 0, kSampleRate};
    test::MachinePtr machine_;
    int baseline_ = 0;
};

TEST_F(StatusWindow, CommandZeroOpensAShownWindowOnTheCallingThread) {
    const WindowHandle owner =
        platform::CreateModelessDialog(nullptr, kOwnerDialog, nullptr, PlainProc, 0);
    ASSERT_NE(owner, nullptr);
    platform::SetForegroundWindowForTest(owner);

    machine_->Command(0);
    const WindowHandle window = machine_->statusWindow.load();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window, owner);
    EXPECT_TRUE(platform::IsWindowAlive(window));
    EXPECT_TRUE(platform::IsWindowShown(window));
    EXPECT_TRUE(platform::IsWindowOfThisThread(window));
    EXPECT_EQ(platform::WindowOwner(window), owner);  // the foreground window at the time
    EXPECT_EQ(platform::FindWindowByCaption(kCaption), window);
    // The window keeps the machine's status source, the one thing it reads.
    EXPECT_EQ(platform::GetWindowUserData(window), reinterpret_cast<platform::MessageLong>(
                                                       static_cast<StatusSource*>(&machine_->statusSource)));
    EXPECT_EQ(platform::ControlText(window, 2), "Close");
    EXPECT_EQ(platform::LiveWindowCount(), baseline_ + 2);

    // Waiting for the first request, which the window posted to itself: no timer
    // yet, and the lines are still the template's empty texts.
    EXPECT_EQ(machine_->refreshPending, 0);
    EXPECT_EQ(platform::QueuedMessageCount(window), 1);
    EXPECT_FALSE(platform::IsTimerSet(window, kRefreshTimerId));
    EXPECT_EQ(ReadLines(window), Lines{});

    // The request arms the timer; the timer's event refreshes and disarms.
    EXPECT_EQ(platform::PumpMessages(1), 1);
    EXPECT_TRUE(platform::IsTimerSet(window, kRefreshTimerId));
    EXPECT_EQ(machine_->refreshPending, 1);
    EXPECT_EQ(ReadLines(window), Lines{});
    EXPECT_EQ(platform::WaitAndPumpMessages(kWaitMs), 1);
    EXPECT_EQ(machine_->refreshPending, 0);
    EXPECT_TRUE(AllLinesShown(window));

    platform::SetForegroundWindowForTest(nullptr);
    platform::DestroyWindowNow(owner);
}

TEST_F(StatusWindow, ShowsItsLinesAfterOpeningWithoutAnyRequestOfTheMachine) {
    // The defaults: detector on, C Diatonic, no tracks and no pitch yet.
    machine_->Command(0);
    const WindowHandle window = machine_->statusWindow.load();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(LoopUntilLinesRead(
        window, {"1 2 3 4 5 6 7 ", "c d e f g a b ", "-", "-", "-"}));
    // The timer is never stopped: it keeps refreshing while the window lives.
    EXPECT_TRUE(platform::IsTimerSet(window, kRefreshTimerId));
    EXPECT_EQ(platform::WaitAndPumpMessages(kWaitMs), 1);
    EXPECT_TRUE(platform::IsTimerSet(window, kRefreshTimerId));
}

// What the lines read after an update and, where a tone is played, an A4 input.
struct LinesCase {
    const char* name;
    GlobalParams global;
    std::vector<TrackParams> tracks;
    int32_t trackCount;
    bool playA4;
    Lines expected;  // with a measured pitch, line 3 holds only the note part "a-6"
};

// Named by its case, so that the test framework never prints its raw bytes.
void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

// Whether the input pitch line shows a measured pitch, which is checked by its
// note, the sign of its cents and its frequency rather than literally.
bool MeasuredPitch(const LinesCase& c) { return c.playA4 && c.global.pitchDtct == 1; }

class StatusWindowLines : public StatusWindow,
                          public testing::WithParamInterface<LinesCase> {};

TEST_P(StatusWindowLines, ReadTheMachineStateAfterParametersAndAudioChangedIt) {
    const LinesCase& c = GetParam();
    const WindowHandle window = OpenAndShow();
    ASSERT_NE(window, nullptr);

    machine_->SetTrackCount(c.trackCount);
    ApplyUpdate(*machine_, c.global, c.tracks);
    if (c.playA4) PlayTone(*machine_, 440.0, 1.5);

    const bool measured = MeasuredPitch(c);
    const auto matches = [&] {
        const Lines lines = ReadLines(window);
        for (int line = 0; line < kStatusLineCount; ++line) {
            if (line == 3 && measured) {
                if (lines[3].rfind(c.expected[3], 0) != 0) return false;
            } else if (lines[line] != c.expected[line]) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(platform::RunMessageLoopUntil(matches, kWaitMs));
    const Lines lines = ReadLines(window);
    for (int line = 0; line < kStatusLineCount; ++line) {
        if (line == 3 && measured) continue;
        EXPECT_EQ(lines[line], c.expected[line]) << "control " << kLineControlIds[line];
    }
    if (measured) {
        // "a-6" then signed cents with one decimal, then the frequency near 440 Hz.
        const std::string& pitch = lines[3];
        ASSERT_EQ(pitch.rfind(c.expected[3], 0), 0u) << pitch;
        const char* cents = pitch.c_str() + c.expected[3].size();
        EXPECT_TRUE(*cents == '+' || *cents == '-') << pitch;
        const size_t open = pitch.find(" (");
        ASSERT_NE(open, std::string::npos) << pitch;
        EXPECT_LT(std::abs(std::strtod(cents, nullptr)), 50.0) << pitch;
        const double hz = std::strtod(pitch.c_str() + open + 2, nullptr);
        EXPECT_NEAR(hz, 440.0, 10.0) << pitch;  // the peak estimate reads a few Hz off
        EXPECT_EQ(pitch.substr(pitch.size() - 4), " Hz)") << pitch;
    }
}

const GlobalParams kDetectorOffBaseA4{0, 1, 0, 0, 0, 0, 0x4A};
const GlobalParams kHarmMinorOnA{1, 1, 9, 1, 0, 0, kNoteNoValue};
const GlobalParams kShiftedOnD{1, 1, 2, 0, 1, 0, kNoteNoValue};
const std::vector<TrackParams> kFiveNotes{
    {0x51, 128, 64}, {0x55, 128, 64}, {0x58, 128, 64}, {0x61, 128, 64}, {0x41, 128, 64}};

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusWindowLines,
    testing::Values(
        LinesCase{"HarmonizedA4", kHarmonizeInC, kMajorTriad, 3, true,
                  {"1 2 3 4 5 6 7 ", "c d e f g a b ", "1 3 5 ", "a-6", "a+6 c+7 e+7 "}},
        LinesCase{"HarmonizedA4WithVonkHack", {1, 1, 0, 0, 0, 1, kNoteNoValue}, kMajorTriad, 3,
                  true,
                  {"1 2 3 4 5 6 7 ", "c d e f g a b ", "1 3 5 ", "a-6", "a+6 c+7 e+7 "}},
        LinesCase{"HarmonicMinorOnAWithFiveTracks", kHarmMinorOnA, kFiveNotes, 5, true,
                  {"1 2 b3 4 5 b6 7 ", "a b c d e f g# ", "1 b3 5 1+1 1-1 ", "a-6",
                   "a+6 c+7 e+7 a+7 a+5 "}},
        LinesCase{"NoTracksShowNoChords", kHarmonizeInC, kMajorTriad, 0, true,
                  {"1 2 3 4 5 6 7 ", "c d e f g a b ", "-", "a-6", "-"}},
        LinesCase{"DetectorOffShowsPdDisabled", kDetectorOffBaseA4, kMajorTriad, 3, true,
                  {"1 2 3 4 5 6 7 ", "c d e f g a b ", "1 3 5 ", "PD disabled",
                   "a+6 c+7 e+7 "}},
        LinesCase{"ShiftChangesTheScaleLinesButNotTheChordDegrees", kShiftedOnD, kMajorTriad, 3,
                  false, {"1 2 b3 4 5 6 b7 ", "d e f g a b c ", "1 3 5 ", "-", "-"}}),
    [](const testing::TestParamInfo<LinesCase>& param) { return std::string(param.param.name); });

class StatusWindowClose : public StatusWindow, public testing::WithParamInterface<int> {};

TEST_P(StatusWindowClose, CommandClosesTheWindowAndItsTimerAndRequestsPostNothing) {
    const WindowHandle window = OpenAndShow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(platform::IsTimerSet(window, kRefreshTimerId));

    EXPECT_TRUE(platform::ClickButton(window, GetParam()));
    EXPECT_EQ(machine_->statusWindow.load(), nullptr);
    EXPECT_FALSE(platform::IsWindowAlive(window));
    EXPECT_FALSE(platform::IsTimerSet(window, kRefreshTimerId));
    EXPECT_EQ(platform::FindWindowByCaption(kCaption), nullptr);
    EXPECT_EQ(platform::LiveWindowCount(), baseline_);

    // Nothing reaches this thread any more: no timer event, no posted request.
    RequestStatusRefresh(machine_->statusSource);
    machine_->SetTrackCount(3);
    ApplyUpdate(*machine_, kHarmonizeInC, kMajorTriad);
    PlayTone(*machine_, 440.0, 0.2);
    EXPECT_EQ(platform::WaitAndPumpMessages(5 * kShortestTimerMs), 0);
}

INSTANTIATE_TEST_SUITE_P(OkAndCancel, StatusWindowClose, testing::Values(2, 1));

TEST_F(StatusWindow, CommandZeroTwiceReplacesTheWindowAndItsTimer) {
    machine_->Command(0);
    const WindowHandle first = machine_->statusWindow.load();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(platform::PumpMessages(1), 1);  // armed: timer set, refreshPending 1
    ASSERT_EQ(machine_->refreshPending, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kShortestTimerMs));  // its timer is due

    machine_->Command(0);
    const WindowHandle second = machine_->statusWindow.load();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(platform::IsWindowAlive(first));
    EXPECT_TRUE(platform::IsWindowAlive(second));
    EXPECT_TRUE(platform::IsWindowShown(second));
    EXPECT_EQ(platform::FindWindowByCaption(kCaption), second);
    EXPECT_EQ(platform::LiveWindowCount(), baseline_ + 1);
    EXPECT_EQ(machine_->refreshPending, 0);

    // Only the new window's own first request is dispatched: the old window's
    // due timer went with it. The request arms the new window's timer.
    EXPECT_EQ(platform::PumpMessages(), 1);
    EXPECT_TRUE(platform::IsTimerSet(second, kRefreshTimerId));
    EXPECT_EQ(machine_->refreshPending, 1);
    EXPECT_TRUE(platform::RunMessageLoopUntil([&] { return AllLinesShown(second); }, kWaitMs));

    // From here on each pump after the shortest interval serves the new timer once.
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * kShortestTimerMs));
        EXPECT_EQ(platform::PumpMessages(), 1);
    }
}

TEST_F(StatusWindow, RequestWhileArmedNeitherSetsTheTimerNorChangesTheFlag) {
    machine_->Command(0);
    const WindowHandle window = machine_->statusWindow.load();
    ASSERT_NE(window, nullptr);
    // As if armed already: the window's own first request must change nothing.
    machine_->refreshPending = 1;
    ASSERT_EQ(platform::PumpMessages(1), 1);
    EXPECT_FALSE(platform::IsTimerSet(window, kRefreshTimerId));
    EXPECT_EQ(machine_->refreshPending, 1);

    // Directly too, and a burst of requests from the machine, which queues one.
    EXPECT_EQ(StatusDialogProc(window, kStatusRefreshMessage, 0, 0), 1);
    for (int i = 0; i < 5; ++i) RequestStatusRefresh(machine_->statusSource);
    EXPECT_EQ(platform::QueuedMessageCount(window), 1);
    EXPECT_EQ(platform::PumpMessages(), 1);
    EXPECT_FALSE(platform::IsTimerSet(window, kRefreshTimerId));
    EXPECT_EQ(machine_->refreshPending, 1);
    EXPECT_EQ(ReadLines(window), Lines{});

    // Once disarmed, the next request arms it.
    machine_->refreshPending = 0;
    RequestStatusRefresh(machine_->statusSource);
    EXPECT_EQ(platform::PumpMessages(), 1);
    EXPECT_TRUE(platform::IsTimerSet(window, kRefreshTimerId));
    EXPECT_EQ(machine_->refreshPending, 1);
}

TEST_F(StatusWindow, CommandThreeIsAnsweredAndChangesNothing) {
    const WindowHandle window = OpenAndShow();
    ASSERT_NE(window, nullptr);
    platform::PumpMessages();
    const Lines lines = ReadLines(window);
    const int32_t pending = machine_->refreshPending;

    EXPECT_EQ(StatusDialogProc(window, platform::kCommandMessage, 3, 0), 1);
    EXPECT_TRUE(platform::ClickButton(window, 3));
    EXPECT_EQ(machine_->statusWindow.load(), window);
    EXPECT_TRUE(platform::IsWindowAlive(window));
    EXPECT_TRUE(platform::IsTimerSet(window, kRefreshTimerId));
    EXPECT_EQ(platform::QueuedMessageCount(window), 0);
    EXPECT_EQ(machine_->refreshPending, pending);
    EXPECT_EQ(ReadLines(window), lines);
    EXPECT_EQ(platform::LiveWindowCount(), baseline_ + 1);
}

TEST_F(StatusWindow, MessagesOtherThanItsFourAreLeftToTheDefaultHandling) {
    const WindowHandle window = OpenAndShow();
    ASSERT_NE(window, nullptr);
    const unsigned others[] = {0x0001, 0x0002, 0x000F, 0x0010, 0x0112, 0x0400, 0x8000,
                               kStatusRefreshMessage - 2, kStatusRefreshMessage + 1};
    for (const unsigned message : others) {
        SCOPED_TRACE(message);
        EXPECT_EQ(StatusDialogProc(window, message, 2, 0), 0);
        EXPECT_TRUE(platform::IsWindowAlive(window));
        EXPECT_EQ(machine_->statusWindow.load(), window);
    }
}

TEST_F(StatusWindow, MessagesThatFindNoMachineDoNothingButAreAnswered) {
    machine_->Command(0);
    const WindowHandle window = machine_->statusWindow.load();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(platform::PumpMessages(), 1);  // armed; its timer is set
    platform::SetWindowUserData(window, 0);
    machine_->refreshPending = 0;

    EXPECT_EQ(StatusDialogProc(window, kStatusRefreshMessage, 0, 0), 1);
    EXPECT_EQ(machine_->refreshPending, 0);
    EXPECT_EQ(StatusDialogProc(window, platform::kTimerMessage, kRefreshTimerId, 0), 1);
    EXPECT_EQ(ReadLines(window), Lines{});
    for (const int id : {1, 2}) {
        EXPECT_EQ(StatusDialogProc(window, platform::kCommandMessage, id, 0), 1);
        EXPECT_TRUE(platform::IsWindowAlive(window));
        EXPECT_EQ(machine_->statusWindow.load(), window);
    }
    // Timer events keep arriving and do nothing.
    EXPECT_EQ(platform::WaitAndPumpMessages(kWaitMs), 1);
    EXPECT_EQ(ReadLines(window), Lines{});
    // The machine's end still closes the window it recorded (TearDown checks the count).
}

TEST_F(StatusWindow, CommandOneShowsTheAboutBox) {
    const unsigned before = platform::LastMessageBox().count;
    machine_->Command(1);
    const platform::MessageBoxRecord box = platform::LastMessageBox();
    EXPECT_EQ(box.count, before + 1);
    EXPECT_EQ(box.text, "zk chord v1.00 beta 8\n\n");
    EXPECT_EQ(box.caption, "About zk chord");
    EXPECT_EQ(machine_->statusWindow.load(), nullptr);
    EXPECT_EQ(platform::LiveWindowCount(), baseline_);
}

TEST_F(StatusWindow, OtherCommandsDoNothingWithTheWindowClosedOrOpen) {
    const int32_t commands[] = {2, -1, 3, 1000, INT32_MIN, INT32_MAX};
    const unsigned boxes = platform::LastMessageBox().count;
    for (const int32_t command : commands) {
        SCOPED_TRACE(command);
        machine_->Command(command);
        EXPECT_EQ(machine_->statusWindow.load(), nullptr);
        EXPECT_EQ(platform::LiveWindowCount(), baseline_);
        EXPECT_EQ(platform::PumpMessages(), 0);
    }
    const WindowHandle window = OpenAndShow();
    ASSERT_NE(window, nullptr);
    for (const int32_t command : commands) {
        SCOPED_TRACE(command);
        machine_->Command(command);
        EXPECT_EQ(machine_->statusWindow.load(), window);
        EXPECT_TRUE(platform::IsWindowAlive(window));
        EXPECT_EQ(platform::QueuedMessageCount(window), 0);
        EXPECT_EQ(platform::LiveWindowCount(), baseline_ + 1);
    }
    EXPECT_EQ(platform::LastMessageBox().count, boxes);
}

TEST_F(StatusWindow, DestroyWithTheWindowOpenClosesItWithItsQueuedRequestsAndTimer) {
    const WindowHandle window = OpenAndShow();
    ASSERT_NE(window, nullptr);
    // A request queued (the second one is not: one is waiting) and the timer
    // due when the machine ends.
    RequestStatusRefresh(machine_->statusSource);
    RequestStatusRefresh(machine_->statusSource);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kShortestTimerMs));
    ASSERT_EQ(platform::QueuedMessageCount(window), 1);

    machine_.reset();
    EXPECT_FALSE(platform::IsWindowAlive(window));
    EXPECT_EQ(platform::FindWindowByCaption(kCaption), nullptr);
    EXPECT_EQ(platform::LiveWindowCount(), baseline_);
    EXPECT_EQ(platform::WaitAndPumpMessages(5 * kShortestTimerMs), 0);
}

// The window's thread runs command 0 and then its message loop until told to stop.
class WindowThread {
public:
    explicit WindowThread(ChordMachine& machine)
        : thread_([this, &machine] {
              machine.Command(0);
              window_.store(machine.statusWindow.load());
              opened_.store(true);
              platform::RunMessageLoopUntil(
                  [this] {
                      if (AllLinesShown(window_.load())) linesShown_.store(true);
                      return stop_.load();
                  },
                  60000);
              stillAliveAtStop_.store(platform::IsWindowAlive(window_.load()));
              loopEnded_.store(true);
          }) {
        while (!opened_.load()) std::this_thread::sleep_for(1ms);
    }
    ~WindowThread() { Stop(); }

    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    WindowHandle Window() const { return window_.load(); }
    bool Pumping() const { return !loopEnded_.load(); }
    bool LinesShown() const { return linesShown_.load(); }
    bool WindowAliveAtStop() const { return stillAliveAtStop_.load(); }

private:
    std::atomic<WindowHandle> window_{nullptr};
    std::atomic<bool> opened_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> linesShown_{false};
    std::atomic<bool> stillAliveAtStop_{true};
    std::atomic<bool> loopEnded_{false};
    std::thread thread_;
};

// Destroy from this thread while the window's thread pumps; with flags 0 the
// memory stays ours and is filled with a pattern that any later write of the
// window would disturb.
class StatusWindowForeignDestroy : public StatusWindow,
                                   public testing::WithParamInterface<unsigned> {};

TEST_P(StatusWindowForeignDestroy, ClosesTheWindowOnItsOwnThreadAndNothingReachesTheMachine) {
    const unsigned flags = GetParam();
    ChordMachine* const machine = machine_.release();
    WindowThread windowThread(*machine);
    const WindowHandle window = windowThread.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(platform::IsWindowOfThisThread(window));
    EXPECT_EQ(platform::LiveWindowCount(), baseline_ + 1);

    // Keep the window busy: parameter changes and audio ask for refreshes.
    const auto until = std::chrono::steady_clock::now() + 100ms;
    machine->SetTrackCount(3);
    while (std::chrono::steady_clock::now() < until) {
        ApplyUpdate(*machine, kHarmonizeInC, kMajorTriad);
        PlayTone(*machine, 440.0, 0.02);
        RequestStatusRefresh(machine->statusSource);
    }
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!windowThread.LinesShown() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(windowThread.LinesShown());

    machine->Destroy(flags);
    // Closed synchronously, on the window's thread, which is still pumping.
    EXPECT_FALSE(platform::IsWindowAlive(window));
    EXPECT_TRUE(windowThread.Pumping());
    EXPECT_EQ(platform::LiveWindowCount(), baseline_);

    constexpr unsigned char kPattern = 0xA5;
    std::vector<unsigned char> pattern;
    if ((flags & 1) == 0) {
        std::memset(static_cast<void*>(machine), kPattern, sizeof(ChordMachine));
        pattern.assign(sizeof(ChordMachine), kPattern);
    }
    // The window's thread keeps pumping: no message or timer event of the old
    // window may reach the machine's memory.
    std::this_thread::sleep_for(200ms);
    windowThread.Stop();
    EXPECT_FALSE(windowThread.WindowAliveAtStop());
    if ((flags & 1) == 0) {
        EXPECT_EQ(std::memcmp(static_cast<const void*>(machine), pattern.data(), pattern.size()), 0);
        platform::FreeAligned(machine);
    }
}

INSTANTIATE_TEST_SUITE_P(FreedAndKept, StatusWindowForeignDestroy, testing::Values(1u, 0u));

// Under ThreadSanitizer: the window refreshing on its thread while a host's
// processing thread streams audio and applies parameter updates, then ends the machine.
TEST_F(StatusWindow, ConcurrentRefreshesWhileProcessingAndParameterUpdatesThenDestroy) {
    ChordMachine* const machine = machine_.release();
    WindowThread windowThread(*machine);
    const WindowHandle window = windowThread.Window();
    ASSERT_NE(window, nullptr);

    std::atomic<int> blocks{0};
    std::thread processing([machine, &blocks] {
        const GlobalParams updates[] = {
            kHarmonizeInC, kHarmMinorOnA, kShiftedOnD, {0, 1, 4, 5, 0, 1, 0x4A}, kUnchangedGlobals};
        std::vector<float> tone = test::HarmonicTone(kSampleRate, 440.0, 8000.0, kSampleRate);
        std::vector<float> block(256);
        machine->SetTrackCount(5);
        const auto until = std::chrono::steady_clock::now() + 400ms;
        size_t position = 0;
        for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
            if (round % 4 == 0) ApplyUpdate(*machine, updates[(round / 4) % 5], kFiveNotes);
            if (round % 64 == 0) machine->SetTrackCount(round % 128 == 0 ? 5 : 2);
            std::copy(tone.begin() + position, tone.begin() + position + block.size(),
                      block.begin());
            position = (position + block.size()) % (tone.size() - block.size());
            machine->ProcessMono(block.data(), static_cast<int32_t>(block.size()), 3);
            blocks.fetch_add(1);
        }
        // The host ends the machine from its own thread while the window's thread pumps.
        machine->Destroy(1);
    });
    processing.join();

    EXPECT_GT(blocks.load(), 0);
    EXPECT_TRUE(windowThread.LinesShown());
    EXPECT_FALSE(platform::IsWindowAlive(window));
    EXPECT_TRUE(windowThread.Pumping());
    std::this_thread::sleep_for(50ms);
    windowThread.Stop();
    EXPECT_EQ(platform::LiveWindowCount(), baseline_);
}

}  // namespace
}  // namespace zk

#endif  // !defined(_WIN32)
