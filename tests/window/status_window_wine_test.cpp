// The real status window of "zk chord.dll": a small host loads the library,
// drives one machine through its exports and tables, gives command 0 on a
// thread of its own that runs a Win32 message loop, and reads the window back
// with the system's calls, as a user's eyes would.
//
//   status_window_wine_test [GoogleTest flags]   runs the checks
//   status_window_wine_test --hold SECONDS       opens the window on a harmonized
//       A4, prints "window LEFT TOP WIDTH HEIGHT" once its lines are shown,
//       keeps it open for SECONDS and ends (for taking a picture of it)

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_library.h"
#include "host/stand_in_host.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kStatusCaption = "zk chord status";
constexpr const char* kAboutCaption = "About zk chord";
constexpr const char* kDialogClass = "#32770";
constexpr int kSampleRate = 44100;
constexpr auto kPatience = 5s;  // how long a check waits for the window system

// The five lines from top to bottom and their controls.
constexpr int kLineIds[5] = {1000, 1003, 1001, 1002, 1004};
using Lines = std::array<std::string, 5>;

// A thread that owns its windows and runs their message loop, with the dialog
// keys handled; it also runs the calls it is handed, one at a time, in between
// messages, and counts the timer events it takes for one watched window.
class WindowThread {
public:
    WindowThread() {
        std::promise<DWORD> started;
        std::future<DWORD> id = started.get_future();
        thread_ = std::thread([this, &started] { Loop(started); });
        id_ = id.get();
    }
    ~WindowThread() {
        PostThreadMessageA(id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    DWORD Id() const { return id_; }

    // Runs `call` on this thread; the future is ready when it has returned.
    std::future<void> Start(std::function<void()> call) {
        auto* task = new Task{std::move(call), {}};
        std::future<void> done = task->done.get_future();
        if (PostThreadMessageA(id_, kRunMessage, 0, reinterpret_cast<LPARAM>(task)) == FALSE) {
            delete task;
            ADD_FAILURE() << "the window thread takes no calls";
            std::promise<void> failed;
            failed.set_value();
            return failed.get_future();
        }
        return done;
    }
    // Runs `call` on this thread and waits for it; false if it did not return in time.
    bool Run(std::function<void()> call) {
        return Start(std::move(call)).wait_for(kPatience) == std::future_status::ready;
    }

    void Watch(HWND window) {
        watched_.store(window);
        watchedTimerEvents_.store(0);
    }
    int WatchedTimerEvents() const { return watchedTimerEvents_.load(); }

private:
    static constexpr UINT kRunMessage = WM_APP + 1;
    struct Task {
        std::function<void()> call;
        std::promise<void> done;
    };

    void Loop(std::promise<DWORD>& started) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes this thread's queue
        started.set_value(GetCurrentThreadId());
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            if (message.hwnd == nullptr && message.message == kRunMessage) {
                std::unique_ptr<Task> task(reinterpret_cast<Task*>(message.lParam));
                task->call();
                task->done.set_value();
                continue;
            }
            if (message.message == WM_TIMER && message.hwnd != nullptr &&
                message.hwnd == watched_.load()) {
                watchedTimerEvents_.fetch_add(1);
            }
            const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
            if (root != nullptr && IsDialogMessageA(root, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    std::thread thread_;
    DWORD id_ = 0;
    std::atomic<HWND> watched_{nullptr};
    std::atomic<int> watchedTimerEvents_{0};
};

bool WaitFor(const std::function<bool()>& done, Clock::duration patience = kPatience) {
    const Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

HWND FindStatusWindow() { return FindWindowA(kDialogClass, kStatusCaption); }

std::string TextOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

Lines ReadLines(HWND window) {
    Lines lines;
    for (int line = 0; line < 5; ++line) {
        char text[256] = {};
        GetDlgItemTextA(window, kLineIds[line], text, sizeof text);
        lines[line] = text;
    }
    return lines;
}

bool AllLinesShown(HWND window) {
    for (const std::string& line : ReadLines(window)) {
        if (line.empty()) return false;
    }
    return true;
}

// The four lines given literally, and the input pitch line as a measured A4:
// "a-6", signed cents with one decimal, and a frequency near 440 Hz.
bool IsMeasuredA4(const std::string& pitch) {
    if (pitch.rfind("a-6", 0) != 0 || pitch.size() < 8) return false;
    if (pitch[3] != '+' && pitch[3] != '-') return false;
    const size_t open = pitch.find(" (");
    if (open == std::string::npos || pitch.substr(pitch.size() - 4) != " Hz)") return false;
    const double cents = std::strtod(pitch.c_str() + 3, nullptr);
    const double hz = std::strtod(pitch.c_str() + open + 2, nullptr);
    return std::fabs(cents) < 50.0 && std::fabs(hz - 440.0) < 10.0;
}

const Lines kHarmonizedA4{"1 2 3 4 5 6 7 ", "c d e f g a b ", "1 3 5 ", "", "a+6 c+7 e+7 "};

bool ShowsHarmonizedA4(HWND window) {
    const Lines lines = ReadLines(window);
    return lines[0] == kHarmonizedA4[0] && lines[1] == kHarmonizedA4[1] &&
           lines[2] == kHarmonizedA4[2] && IsMeasuredA4(lines[3]) && lines[4] == kHarmonizedA4[4];
}

const zk::PluginLibrary& Library() {
    static zk::PluginLibrary library;
    static bool opened = false;
    if (!opened) {
        std::string error;
        opened = library.Open(zk::DefaultPluginPath(), error);
        if (!opened) ADD_FAILURE() << error;
    }
    return library;
}

// One machine, as a host makes it, with its window thread.
class StatusWindowWine : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Library().createMachine, nullptr);
        ASSERT_TRUE(session_.Create());
        session_.Init();
        ASSERT_EQ(FindStatusWindow(), nullptr) << "a window of an earlier check is left";
    }
    void TearDown() override {
        session_.Destroy();
        EXPECT_TRUE(windows_.Run([] {}));
        EXPECT_EQ(FindStatusWindow(), nullptr);
    }

    // Command 0 on the window thread; the window found by its caption.
    HWND Open() {
        EXPECT_TRUE(windows_.Run([this] { session_.machine->Command(0); }));
        HWND window = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (window = FindStatusWindow()) != nullptr; }));
        return window;
    }

    // C Diatonic, Harmonizer, three tracks C5 E5 G5, then an A4 for `seconds`.
    void HarmonizeA4(double seconds, uint8_t vonkHack = 0) {
        zk::ParameterUpdate update;
        update.global = zk::GlobalParams{1, 1, 0, 0, 0, vonkHack, zk::kNoteNoValue};
        update.tracks[0] = zk::TrackParams{0x51, 128, 64};
        update.tracks[1] = zk::TrackParams{0x55, 128, 64};
        update.tracks[2] = zk::TrackParams{0x58, 128, 64};
        session_.SetTrackCount(3);
        session_.Apply(update);
        PlayA4(seconds);
    }

    void PlayA4(double seconds) {
        const auto length = static_cast<size_t>(seconds * kSampleRate);
        std::vector<float> tone(length, 0.0f);
        for (int partial = 1; partial <= 6; ++partial) {
            const double level = 8000.0 / partial;
            for (size_t n = 0; n < length; ++n) {
                tone[n] += static_cast<float>(
                    level * std::sin(6.283185307179586 * partial * 440.0 *
                                     static_cast<double>(n) / kSampleRate));
            }
        }
        session_.ProcessMono(tone.data(), static_cast<int32_t>(length));
    }

    WindowThread windows_;
    zk::HostSession session_{Library(), kSampleRate};
};

TEST_F(StatusWindowWine, OpensAsTheTemplateDescribesOnTheCommandsThread) {
    const HWND window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ClassOf(window), kDialogClass);
    EXPECT_EQ(TextOf(window), kStatusCaption);
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), windows_.Id());
    EXPECT_TRUE(IsWindowVisible(window));
    const auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    const DWORD wanted = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    EXPECT_EQ(style & wanted, wanted) << std::hex << style;
    EXPECT_EQ(style & (WS_CHILD | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX), 0u)
        << std::hex << style;

    // The client area is 186 x 166 dialog units in the dialog's font.
    RECT size{0, 0, 186, 166};
    ASSERT_TRUE(MapDialogRect(window, &size));
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right - client.left, size.right - size.left);
    EXPECT_EQ(client.bottom - client.top, size.bottom - size.top);

    // Eleven controls in template order, each where its dialog units put it.
    struct Control {
        int id;
        const char* className;
        const char* text;
        DWORD style;
        RECT units;  // x, y, width, height
    };
    const Control expected[] = {
        {2, "Button", "Close", 0x50010000, {130, 145, 50, 14}},
        {0xFFFF, "Static", "Selected scale:", 0x50020000, {5, 10, 51, 10}},
        {1000, "Static", nullptr, 0x50021000, {65, 10, 80, 10}},
        {0xFFFF, "Static", "Selected chord:", 0x50020000, {5, 45, 51, 10}},
        {1001, "Static", nullptr, 0x50021000, {65, 45, 80, 10}},
        {0xFFFF, "Static", "Input pitch:", 0x50020000, {5, 70, 40, 10}},
        {1002, "Static", nullptr, 0x50021000, {65, 70, 80, 10}},
        {0xFFFF, "Static", "Scale as notes:", 0x50020000, {5, 25, 51, 10}},
        {1003, "Static", nullptr, 0x50021000, {65, 25, 80, 10}},
        {0xFFFF, "Static", "Generated chord:", 0x50020000, {5, 85, 55, 10}},
        {1004, "Static", nullptr, 0x50021000, {65, 85, 80, 10}},
    };
    HWND child = GetWindow(window, GW_CHILD);
    for (const Control& control : expected) {
        SCOPED_TRACE(control.text != nullptr ? control.text : std::to_string(control.id));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetDlgCtrlID(child), control.id);
        EXPECT_EQ(ClassOf(child), control.className);
        if (control.text != nullptr) {
            EXPECT_EQ(TextOf(child), control.text);
        }
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE)), control.style);
        // Position and size are converted to pixels each on its own.
        RECT pixels = control.units;
        ASSERT_TRUE(MapDialogRect(window, &pixels));
        RECT actual{};
        GetWindowRect(child, &actual);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, pixels.left);
        EXPECT_EQ(actual.top, pixels.top);
        EXPECT_EQ(actual.right - actual.left, pixels.right);
        EXPECT_EQ(actual.bottom - actual.top, pixels.bottom);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr);

    // Its font is the template's.
    const auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTA face{};
    ASSERT_NE(GetObjectA(font, sizeof face, &face), 0);
    EXPECT_STREQ(face.lfFaceName, "MS Sans Serif");
}

TEST_F(StatusWindowWine, ShowsItsLinesWithoutAnyRequestAndThenTheHarmonizedA4) {
    const HWND window = Open();
    ASSERT_NE(window, nullptr);
    // A machine that has been given no parameters and no audio: the defaults.
    const Lines defaults{"1 2 3 4 5 6 7 ", "c d e f g a b ", "-", "-", "-"};
    EXPECT_TRUE(WaitFor([&] { return ReadLines(window) == defaults; }))
        << testing::PrintToString(ReadLines(window));

    HarmonizeA4(1.5);
    EXPECT_TRUE(WaitFor([&] { return ShowsHarmonizedA4(window); }))
        << testing::PrintToString(ReadLines(window));

    // VonkHack changes nothing for an input in the scale.
    HarmonizeA4(0.5, 1);
    EXPECT_TRUE(WaitFor([&] { return ShowsHarmonizedA4(window); }))
        << testing::PrintToString(ReadLines(window));

    // No tracks: both chord lines are "-"; the detector off: "PD disabled".
    session_.SetTrackCount(0);
    zk::ParameterUpdate update;
    update.global.pitchDtct = 0;
    session_.Apply(update);
    const auto reads = [&] {
        const Lines lines = ReadLines(window);
        return lines[2] == "-" && lines[3] == "PD disabled" && lines[4] == "-";
    };
    EXPECT_TRUE(WaitFor(reads)) << testing::PrintToString(ReadLines(window));
}

// The ways a user closes the window: its Close button, Escape, Enter, and
// the two command identifiers themselves.
struct CloseWay {
    const char* name;
    std::function<void(HWND)> close;
};

class StatusWindowWineClose : public StatusWindowWine,
                              public testing::WithParamInterface<CloseWay> {};

TEST_P(StatusWindowWineClose, ClosesTheWindowAndItsTimerAndCommandZeroOpensAFreshOne) {
    const HWND window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return AllLinesShown(window); }));
    windows_.Watch(window);
    ASSERT_TRUE(WaitFor([&] { return windows_.WatchedTimerEvents() > 0; }))
        << "the refresh timer runs while the window is open";

    GetParam().close(window);
    EXPECT_TRUE(WaitFor([&] { return IsWindow(window) == FALSE; }));
    EXPECT_EQ(FindStatusWindow(), nullptr);
    // No timer event of the closed window any more, also when the machine asks.
    windows_.Watch(window);
    HarmonizeA4(0.2);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(windows_.WatchedTimerEvents(), 0);

    const HWND fresh = Open();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, window);
    EXPECT_TRUE(WaitFor([&] { return ShowsHarmonizedA4(fresh); }))
        << testing::PrintToString(ReadLines(fresh));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StatusWindowWineClose,
    testing::Values(
        CloseWay{"CloseButtonClicked",
                 [](HWND window) { PostMessageA(GetDlgItem(window, 2), BM_CLICK, 0, 0); }},
        CloseWay{"CommandTwo", [](HWND window) { PostMessageA(window, WM_COMMAND, 2, 0); }},
        CloseWay{"CommandOne", [](HWND window) { PostMessageA(window, WM_COMMAND, 1, 0); }},
        CloseWay{"EscapeKey",
                 [](HWND window) {
                     PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
                 }}),
    [](const testing::TestParamInfo<CloseWay>& way) { return std::string(way.param.name); });

TEST_F(StatusWindowWine, CommandZeroTwiceReplacesTheWindow) {
    const HWND first = Open();
    ASSERT_NE(first, nullptr);
    HarmonizeA4(1.0);
    ASSERT_TRUE(WaitFor([&] { return ShowsHarmonizedA4(first); }));

    const HWND second = Open();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindowVisible(second));
    EXPECT_TRUE(WaitFor([&] { return ShowsHarmonizedA4(second); }))
        << testing::PrintToString(ReadLines(second));
    // Only one window of this caption: no other top-level window carries it.
    int count = 0;
    for (HWND other = FindStatusWindow(); other != nullptr;
         other = FindWindowExA(nullptr, other, kDialogClass, kStatusCaption)) {
        ++count;
    }
    EXPECT_EQ(count, 1);
    windows_.Watch(first);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(windows_.WatchedTimerEvents(), 0);
}

TEST_F(StatusWindowWine, CommandOneShowsTheAboutBoxUntilItIsDismissed) {
    std::future<void> shown = windows_.Start([this] { session_.machine->Command(1); });
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindWindowA(kDialogClass, kAboutCaption)) != nullptr; }));
    EXPECT_EQ(shown.wait_for(100ms), std::future_status::timeout) << "the box is modal";
    EXPECT_EQ(GetWindowThreadProcessId(box, nullptr), windows_.Id());
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    char text[256] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the box's message text
    EXPECT_STREQ(text, "zk chord v1.00 beta 8\n\n");
    // A single OK button.
    EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
    int buttons = 0;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == "Button") ++buttons;
    }
    EXPECT_EQ(buttons, 1);

    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(shown.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(WaitFor([] { return FindWindowA(kDialogClass, kAboutCaption) == nullptr; }));
    EXPECT_EQ(FindStatusWindow(), nullptr);
}

TEST_F(StatusWindowWine, OtherCommandsShowNothing) {
    for (const int32_t command : {2, -1}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(windows_.Run([this, command] { session_.machine->Command(command); }));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(FindStatusWindow(), nullptr);
        EXPECT_EQ(FindWindowA(kDialogClass, kAboutCaption), nullptr);
    }
}

// The window's thread busy elsewhere while a second of audio runs (about 170
// frames, each asking for a refresh): its queue holds one refresh request, and
// once the thread is back the window shows what the machine heard.
TEST_F(StatusWindowWine, BusyWindowThreadQueuesAtMostOneRefreshRequest) {
    const HWND window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return AllLinesShown(window); }));

    constexpr UINT kRefreshMessage = 0x800F;
    std::atomic<bool> audioDone{false};
    int queued = -1;
    std::future<void> busy = windows_.Start([&] {
        while (!audioDone.load()) Sleep(1);
        // Counted by taking them out one by one, each handed on to the window.
        queued = 0;
        MSG message;
        while (PeekMessageA(&message, window, kRefreshMessage, kRefreshMessage, PM_REMOVE)) {
            ++queued;
            DispatchMessageA(&message);
        }
    });
    HarmonizeA4(1.0);
    audioDone.store(true);
    ASSERT_EQ(busy.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(queued, 1);
    EXPECT_TRUE(WaitFor([&] { return ShowsHarmonizedA4(window); }))
        << testing::PrintToString(ReadLines(window));
}

// The host ends the machine while its window is open and refreshing: from its
// own thread (not the window's) or from the window's.
class StatusWindowWineDestroy : public StatusWindowWine,
                                public testing::WithParamInterface<bool> {};

TEST_P(StatusWindowWineDestroy, LeavesNoWindowAndNoTimerReachesTheFreedMachine) {
    const bool fromWindowThread = GetParam();
    const HWND window = Open();
    ASSERT_NE(window, nullptr);
    HarmonizeA4(1.0);
    ASSERT_TRUE(WaitFor([&] { return ShowsHarmonizedA4(window); }));
    windows_.Watch(window);
    ASSERT_TRUE(WaitFor([&] { return windows_.WatchedTimerEvents() > 0; }));

    // Requests still in flight when the machine ends.
    session_.SetTrackCount(3);
    PlayA4(0.1);
    if (fromWindowThread) {
        ASSERT_TRUE(windows_.Run([this] { session_.Destroy(); }));
    } else {
        session_.Destroy();
    }
    // Closed by the time Destroy returned.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindStatusWindow(), nullptr);

    // The window thread goes on pumping: nothing of the old window arrives.
    windows_.Watch(window);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(windows_.WatchedTimerEvents(), 0);
    EXPECT_TRUE(windows_.Run([] {}));
    EXPECT_EQ(FindStatusWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Threads, StatusWindowWineDestroy, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& thread) {
                             return std::string(thread.param ? "FromTheWindowThread"
                                                             : "FromTheHostThread");
                         });

// --hold: the window with a harmonized A4, kept open for a picture.
int Hold(double seconds) {
    struct Holder : StatusWindowWine {
        void TestBody() override {}
        int Run(double holdSeconds) {
            SetUp();
            if (HasFatalFailure()) return 1;
            const HWND window = Open();
            if (window == nullptr) return 1;
            HarmonizeA4(1.5);
            if (!WaitFor([&] { return ShowsHarmonizedA4(window); })) {
                std::fprintf(stderr, "the window does not show the harmonized A4\n");
                return 1;
            }
            RECT place{};
            GetWindowRect(window, &place);
            std::printf("window %ld %ld %ld %ld\n", place.left, place.top,
                        place.right - place.left, place.bottom - place.top);
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::duration<double>(holdSeconds));
            TearDown();
            return 0;
        }
    };
    Holder holder;
    return holder.Run(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return Hold(std::atof(argv[2]));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
