// The native window layer itself, driven by a small recording dialog procedure.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"
#include "platform/window_native_test_access.h"

namespace zk::platform {
namespace {

using namespace std::chrono_literals;

// A dialog of the test's own: the layer makes whatever controls it is given.
constexpr DialogControl kTestControls[] = {
    {2, "Close"}, {-1, "Some label:"}, {1000, ""}, {1001, ""}, {1002, ""}, {1003, ""}, {1004, ""},
};
// The last field is the entry count of kTestControls, seven here; it must change with the array,
// since DialogHasTheDescribedControls loops over the array itself and expects a control for each
// entry.
constexpr DialogDescription kTestDialog{101, "layer test window", kTestControls, 7};
constexpr unsigned kDestroySelfMessage = 0x8001;  // the test procedure destroys its window
constexpr unsigned kPlainMessage = 0x8002;
// Upper bound for waits that normally end early, so a message that never arrives fails the test
// instead of hanging it.
constexpr unsigned kLongWaitMs = 10000;

struct Delivery {
    WindowHandle window;
    unsigned message;
    MessageWord word;
    MessageLong value;
    std::thread::id thread;
    bool ownThread;  // IsWindowOfThisThread as seen inside the procedure
};

// Guards g_log, because RecordingProc runs on whichever thread owns the window while tests read
// the log from another.
std::mutex g_logMutex;
std::vector<Delivery> g_log;

// Returns a copy in arrival order, so a test can go through it without the lock while the
// procedure keeps appending.
std::vector<Delivery> Deliveries(unsigned message) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::vector<Delivery> matching;
    for (const Delivery& delivery : g_log) {
        if (delivery.message == message) matching.push_back(delivery);
    }
    return matching;
}

// Calls back into the layer, as the status window does: a layer that held its
// mutex around the procedure would deadlock here.
DialogResult RecordingProc(WindowHandle window, unsigned message, MessageWord word,
                           MessageLong value) {
    // The layer is called only outside g_logMutex, here and after the block below. The mutex is
    // not recursive, so a procedure re-entered from one of these calls would otherwise block on
    // its own lock.
    const bool ownThread = IsWindowOfThisThread(window);
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.push_back({window, message, word, value, std::this_thread::get_id(), ownThread});
    }
    // Keeps the creation parameter as user data, which is how GetWindowUserData can return what a
    // test handed to Open.
    if (message == kInitDialogMessage) SetWindowUserData(window, value);
    if (message == kDestroySelfMessage) DestroyWindowNow(window);
    return 1;
}

// Each test starts with an empty log and the number of windows alive at that moment, and must end
// at the same number. Counts are compared with that baseline rather than with zero.
class WindowLayer : public testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
        baseline_ = LiveWindowCount();
    }
    void TearDown() override {
        // The result is ignored on purpose: several tests destroy their window themselves, and a
        // second DestroyWindowNow on it just returns false.
        for (WindowHandle window : created_) DestroyWindowNow(window);
        EXPECT_EQ(LiveWindowCount(), baseline_);
    }
    // Call this on the test's own thread only: TearDown destroys these windows from there, and
    // DestroyWindowNow refuses a window of another thread. Tests that need a window elsewhere call
    // CreateModelessDialog directly and leave created_ alone.
    WindowHandle Open(MessageLong parameter = 0, WindowHandle owner = nullptr) {
        const WindowHandle window =
            CreateModelessDialog(nullptr, kTestDialog, owner, RecordingProc, parameter);
        // ASSERT_NE cannot be used in a function that returns a value, so after a failure the null
        // handle is still recorded and returned.
        EXPECT_NE(window, nullptr);
        created_.push_back(window);
        return window;
    }

    int baseline_ = 0;
    std::vector<WindowHandle> created_;
};

// Nothing pumps before the log is read, so the one init message must have been delivered inside
// CreateModelessDialog itself.
TEST_F(WindowLayer, CreateDeliversInitWithParameterBeforeReturning) {
    const WindowHandle window = Open(0x1234);
    const std::vector<Delivery> inits = Deliveries(kInitDialogMessage);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].window, window);
    EXPECT_EQ(inits[0].value, 0x1234);
    EXPECT_TRUE(inits[0].ownThread);
    EXPECT_EQ(GetWindowUserData(window), 0x1234);
    EXPECT_EQ(LiveWindowCount(), baseline_ + 1);

    EXPECT_FALSE(IsWindowShown(window));
    ShowWindowNormal(window);
    EXPECT_TRUE(IsWindowShown(window));
    EXPECT_EQ(FindWindowByCaption("layer test window"), window);
}

TEST_F(WindowLayer, CreateFailsWithoutControlsOrProcedure) {
    const DialogDescription noControls{101, "empty", nullptr, 0};
    const DialogDescription zeroCount{101, "empty", kTestControls, 0};
    const struct { const DialogDescription* dialog; DialogProcedure procedure; } cases[] = {
        {&noControls, RecordingProc}, {&zeroCount, RecordingProc}, {&kTestDialog, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog->controlCount);
        EXPECT_EQ(CreateModelessDialog(nullptr, *c.dialog, nullptr, c.procedure, 1), nullptr);
    }
    // A refused creation must leave no trace: the procedure is never called and no window is
    // counted.
    EXPECT_TRUE(Deliveries(kInitDialogMessage).empty());
    EXPECT_EQ(LiveWindowCount(), baseline_);
}

TEST_F(WindowLayer, DialogHasTheDescribedControls) {
    const WindowHandle window = Open();
    for (const DialogControl& control : kTestControls) {
        SCOPED_TRACE(control.id);
        // The buffer starts as "x" so that a control with empty text passes only if the call
        // really writes an empty string.
        char text[64] = "x";
        EXPECT_TRUE(GetControlText(window, control.id, text, sizeof text));
        EXPECT_STREQ(text, control.text);
    }
    char text[8];
    EXPECT_FALSE(GetControlText(window, 1005, text, sizeof text));
}

// The second entry for 1004 checks that an empty text replaces "C E G", and null text reads back
// as empty. The 300-character text comes back as its first 255 characters.
TEST_F(WindowLayer, ControlTextsRoundTrip) {
    const WindowHandle window = Open();
    const std::string longText(300, 'a');
    const struct { int id; const char* text; std::string expected; } cases[] = {
        {1000, "1 2 b3 4 5 6 b7 ", "1 2 b3 4 5 6 b7 "},
        {1004, "C E G", "C E G"},
        {1004, "", ""},
        {1002, nullptr, ""},
        {1003, longText.c_str(), std::string(255, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        SetControlText(window, c.id, c.text);
        EXPECT_EQ(ControlText(window, c.id), c.expected);
    }

    SetControlText(window, 1001, "PD disabled");
    // Four bytes hold three characters and the terminator, so "PD disabled" is cut to "PD " and
    // the call still returns true.
    char small[4];
    EXPECT_TRUE(GetControlText(window, 1001, small, sizeof small));
    EXPECT_STREQ(small, "PD ");

    ASSERT_TRUE(DestroyWindowNow(window));
    EXPECT_FALSE(GetControlText(window, 1001, small, sizeof small));
    SetControlText(window, 1001, "after");  // no effect on a destroyed window
}

TEST_F(WindowLayer, PostedMessagesArriveInOrderOnTheCreatingThreadWhenItPumps) {
    const WindowHandle window = Open();
    ASSERT_TRUE(PostWindowMessage(window, kPlainMessage, 1, 10));
    std::thread poster([window] {
        EXPECT_TRUE(PostWindowMessage(window, kPlainMessage, 2, 20));
        EXPECT_TRUE(PostWindowMessage(window, kPlainMessage, 3, 30));
    });
    // Joining before any check fixes the order: message 1 was posted before the thread started,
    // then 2 and 3 follow from it.
    poster.join();
    // Posting alone must not run the procedure, not even for the post made on the window's own
    // thread.
    EXPECT_TRUE(Deliveries(kPlainMessage).empty());
    EXPECT_EQ(QueuedMessageCount(window), 3);

    EXPECT_EQ(PumpMessages(), 3);
    const std::vector<Delivery> plain = Deliveries(kPlainMessage);
    ASSERT_EQ(plain.size(), 3u);
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].word, i + 1);
        EXPECT_EQ(plain[i].value, static_cast<MessageLong>(10 * (i + 1)));
        EXPECT_EQ(plain[i].thread, std::this_thread::get_id());
        EXPECT_EQ(plain[i].window, window);
    }
    EXPECT_EQ(PumpMessages(), 0);
}

// The two threads take turns through atomics: the owner publishes its handle, this thread posts
// and pumps, and only then does `posted` let the owner pump. The message is thus still queued when
// the wrong thread tries to take it.
TEST_F(WindowLayer, EachThreadPumpsOnlyItsOwnWindows) {
    std::atomic<WindowHandle> other{nullptr};
    std::atomic<bool> posted{false};
    std::atomic<int> pumpedThere{0};
    std::thread owner([&] {
        const WindowHandle window =
            CreateModelessDialog(nullptr, kTestDialog, nullptr, RecordingProc, 0);
        other = window;
        while (!posted) std::this_thread::sleep_for(1ms);
        pumpedThere = PumpMessages();
        // The window is not in created_, and only this thread may destroy it; it has to go here
        // for TearDown to find the baseline count.
        DestroyWindowNow(window);
    });
    while (other.load() == nullptr) std::this_thread::sleep_for(1ms);
    const WindowHandle window = other.load();
    EXPECT_FALSE(IsWindowOfThisThread(window));
    ASSERT_TRUE(PostWindowMessage(window, kPlainMessage, 5, 0));
    // Zero although a message is waiting, because it belongs to a window of the other thread.
    EXPECT_EQ(PumpMessages(), 0);
    posted = true;
    owner.join();

    EXPECT_EQ(pumpedThere, 1);
    const std::vector<Delivery> plain = Deliveries(kPlainMessage);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_NE(plain[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(plain[0].ownThread);
}

TEST_F(WindowLayer, ManyPostsFromAnotherThreadArriveInOrderWhilePumping) {
    const WindowHandle window = Open();
    constexpr MessageWord kCount = 5000;
    std::thread poster([window] {
        for (MessageWord i = 0; i < kCount; ++i) {
            // A failed ASSERT in a lambda leaves only the lambda: posting stops, and the loop
            // below then runs into its time limit.
            ASSERT_TRUE(PostWindowMessage(window, kPlainMessage, i, 0));
        }
    });
    // Pumps while the poster is still running, so posting and dispatching overlap; the words must
    // still come out as 0 to 4999 without gaps or swaps.
    EXPECT_TRUE(RunMessageLoopUntil(
        [] { return Deliveries(kPlainMessage).size() == kCount; }, kLongWaitMs));
    poster.join();
    const std::vector<Delivery> plain = Deliveries(kPlainMessage);
    ASSERT_EQ(plain.size(), kCount);
    for (MessageWord i = 0; i < kCount; ++i) ASSERT_EQ(plain[i].word, i);
}

TEST_F(WindowLayer, TimerFiresRepeatedlyOnlyWhenDue) {
    const WindowHandle window = Open();
    SetWindowTimer(window, 7, 0);  // raised to the shortest interval
    EXPECT_TRUE(IsTimerSet(window, 7));
    EXPECT_FALSE(IsTimerSet(window, 8));
    EXPECT_EQ(PumpMessages(), 0);  // not due yet

    // At least three rather than exactly three, since the loop may deliver another tick before it
    // checks the condition again.
    EXPECT_TRUE(RunMessageLoopUntil([] { return Deliveries(kTimerMessage).size() >= 3; },
                                    kLongWaitMs));
    for (const Delivery& tick : Deliveries(kTimerMessage)) {
        EXPECT_EQ(tick.word, 7u);
        EXPECT_EQ(tick.window, window);
    }
    // Firing does not use the timer up; it stays set until something removes it.
    EXPECT_TRUE(IsTimerSet(window, 7));
}

// The first set alone would be due at 300 ms. Set again at 150 ms, the timer is due at about 450
// ms, so the pump at about 350 ms tells the two behaviours apart.
TEST_F(WindowLayer, SettingAnExistingTimerRestartsIt) {
    const WindowHandle window = Open();
    const auto start = std::chrono::steady_clock::now();
    SetWindowTimer(window, 1, 300);
    std::this_thread::sleep_for(150ms);
    SetWindowTimer(window, 1, 300);  // next due 300 ms from now, not from the first set
    std::this_thread::sleep_for(200ms);
    // Sleeps may overrun on a busy machine. Past 450 ms a tick could be legitimate, so the check
    // for an empty log is then skipped.
    const bool stillEarly = std::chrono::steady_clock::now() - start < 450ms;
    PumpMessages();
    if (stillEarly) {
        EXPECT_TRUE(Deliveries(kTimerMessage).empty());
    }

    EXPECT_TRUE(RunMessageLoopUntil([] { return Deliveries(kTimerMessage).size() >= 2; },
                                    kLongWaitMs));
    // The second tick cannot come before 150 + 300 + 300 = 750 ms. `start` is taken before the
    // first set, so delays only add to the measured time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 750ms);
}

TEST_F(WindowLayer, DestroyDropsQueuedMessagesAndTimers) {
    const WindowHandle window = Open(42);
    SetWindowTimer(window, 1, 0);
    ASSERT_TRUE(PostWindowMessage(window, kPlainMessage, 1, 0));
    ASSERT_TRUE(PostWindowMessage(window, kPlainMessage, 2, 0));
    std::this_thread::sleep_for(30ms);  // the timer is due as well

    ASSERT_TRUE(DestroyWindowNow(window));
    EXPECT_FALSE(IsWindowAlive(window));
    EXPECT_FALSE(IsWindowOfThisThread(window));
    EXPECT_FALSE(IsTimerSet(window, 1));
    EXPECT_EQ(GetWindowUserData(window), 0);
    EXPECT_EQ(QueuedMessageCount(window), 0);
    EXPECT_FALSE(PostWindowMessage(window, kPlainMessage, 3, 0));
    EXPECT_FALSE(SendWindowMessageTimeout(window, kPlainMessage, 4, 0, 100));
    EXPECT_FALSE(DestroyWindowNow(window));

    // Gives a timer that had survived the destruction time to become due again before the pump
    // looks for it.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(Deliveries(kPlainMessage).empty());
    EXPECT_TRUE(Deliveries(kTimerMessage).empty());

    const WindowHandle next = Open();
    EXPECT_NE(next, window);  // an old handle never names a new window
    EXPECT_FALSE(IsWindowAlive(window));
}

// Destroying and setting timers are bound to the window's thread, while user data is not: the 7
// given at creation is 0 after the other thread's call.
TEST_F(WindowLayer, OtherThreadsCannotDestroyOrSetTimers) {
    const WindowHandle window = Open(7);
    std::thread other([window] {
        EXPECT_FALSE(IsWindowOfThisThread(window));
        EXPECT_FALSE(DestroyWindowNow(window));
        SetWindowTimer(window, 3, 0);
        SetWindowUserData(window, 0);  // allowed from any thread
    });
    other.join();
    EXPECT_TRUE(IsWindowAlive(window));
    EXPECT_FALSE(IsTimerSet(window, 3));
    EXPECT_EQ(GetWindowUserData(window), 0);
}

TEST_F(WindowLayer, SendFromTheWindowThreadCallsTheProcedureDirectly) {
    const WindowHandle window = Open();
    // A timeout of zero still succeeds, because on the window's own thread there is nothing to
    // wait for and nothing is queued.
    EXPECT_TRUE(SendWindowMessageTimeout(window, kPlainMessage, 9, 0, 0));
    ASSERT_EQ(Deliveries(kPlainMessage).size(), 1u);
    EXPECT_EQ(PumpMessages(), 0);

    EXPECT_TRUE(ClickButton(window, 2));
    const std::vector<Delivery> commands = Deliveries(kCommandMessage);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].word, 2u);  // identifier in the low word, BN_CLICKED (0) above
}

TEST_F(WindowLayer, SendFromAnotherThreadRunsOnTheWindowThreadAndWaitsForIt) {
    const WindowHandle window = Open();
    std::atomic<bool> returned{false};
    std::atomic<bool> result{false};
    std::atomic<size_t> seenOnReturn{0};
    std::thread sender([&] {
        result = SendWindowMessageTimeout(window, kPlainMessage, 11, 0, kLongWaitMs);
        // Read by the sender right after the call returns: a count of 1 shows that the procedure
        // had already logged the message by then.
        seenOnReturn = Deliveries(kPlainMessage).size();
        returned = true;
    });
    // This thread owns the window, so it has to pump here; in a plain join the sender would wait
    // out its whole timeout.
    EXPECT_TRUE(RunMessageLoopUntil([&] { return returned.load(); }, kLongWaitMs));
    sender.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(seenOnReturn, 1u);
    const std::vector<Delivery> plain = Deliveries(kPlainMessage);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].thread, std::this_thread::get_id());
}

TEST_F(WindowLayer, SendTimesOutWithoutPumpingAndIsWithdrawn) {
    const WindowHandle window = Open();
    bool result = true;
    std::thread sender([&] { result = SendWindowMessageTimeout(window, kPlainMessage, 1, 0, 50); });
    // The window's thread is blocked in join and cannot pump, so the 50 ms must run out. The join
    // also orders the write to the plain `result` before the read below.
    sender.join();
    EXPECT_FALSE(result);
    // The timed-out message must have left the queue; otherwise it would be handled now, after its
    // sender was told it failed.
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(Deliveries(kPlainMessage).empty());
}

// A message whose handler destroys the window still counts as delivered and gives true; one still
// queued when the window goes gives false. Either way the sender is released at once.
TEST_F(WindowLayer, SendReturnsWhenTheWindowIsDestroyed) {
    // While handling the sent message, and before its thread reached it.
    const struct { unsigned message; bool delivered; } cases[] = {
        {kDestroySelfMessage, true},
        {kPlainMessage, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const WindowHandle window = Open();
        std::atomic<bool> returned{false};
        // Starts as the opposite of the expected result, so the check fails if the sender never
        // stores one.
        std::atomic<bool> result{!c.delivered};
        const auto start = std::chrono::steady_clock::now();
        std::thread sender([&] {
            result = SendWindowMessageTimeout(window, c.message, 0, 0, kLongWaitMs);
            returned = true;
        });
        if (c.delivered) {
            EXPECT_TRUE(RunMessageLoopUntil([&] { return returned.load(); }, kLongWaitMs));
        } else {
            while (QueuedMessageCount(window) == 0) std::this_thread::sleep_for(1ms);
            // The wait above ensures the message is queued first, so this destroys the window
            // under a sender that is already waiting.
            ASSERT_TRUE(DestroyWindowNow(window));
        }
        sender.join();
        EXPECT_EQ(result, c.delivered);
        // Half the timeout, 5 of 10 seconds, separates a release by the destruction from a wait
        // that simply ran out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
        EXPECT_FALSE(IsWindowAlive(window));
    }
}

// The owner thread ends without destroying its window, and a message is still queued. Its exit
// alone must end the window, which TearDown's count confirms too.
TEST_F(WindowLayer, WindowsEndWithTheirThread) {
    WindowHandle window = nullptr;
    std::thread owner([&] {
        window = CreateModelessDialog(nullptr, kTestDialog, nullptr, RecordingProc, 0);
        EXPECT_TRUE(PostWindowMessage(window, kPlainMessage, 0, 0));
    });
    owner.join();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowAlive(window));
    EXPECT_FALSE(PostWindowMessage(window, kPlainMessage, 0, 0));
}

TEST_F(WindowLayer, ForegroundWindowIsNullUntilSetAndEndsWithTheWindow) {
    EXPECT_EQ(ForegroundWindow(), nullptr);
    const WindowHandle front = Open();
    SetForegroundWindowForTest(front);
    EXPECT_EQ(ForegroundWindow(), front);
    const WindowHandle owned = Open(0, ForegroundWindow());
    EXPECT_EQ(WindowOwner(owned), front);
    // Whether `owned` goes along with its owner is left open here; TearDown copes with both.
    ASSERT_TRUE(DestroyWindowNow(front));
    EXPECT_EQ(ForegroundWindow(), nullptr);
}

TEST_F(WindowLayer, MessageBoxIsRecordedWithoutBlocking) {
    // The count is compared with its earlier value because the record is not reset between tests.
    const unsigned before = LastMessageBox().count;
    ShowMessageBox("zk chord v1.00 beta 8\n\n", "About zk chord");
    const MessageBoxRecord box = LastMessageBox();
    EXPECT_EQ(box.count, before + 1);
    EXPECT_EQ(box.text, "zk chord v1.00 beta 8\n\n");
    EXPECT_EQ(box.caption, "About zk chord");
}

}  // namespace
}  // namespace zk::platform
