// A host ends a machine from its own thread while the thread that owns the
// machine's status window is not pumping messages, then unloads the library;
// later that thread pumps again. Nothing of the unloaded library may run then
// (a page fault ends this process), and the window must be gone afterwards.
// Its own executable: it unloads the library, which the library then keeps
// loaded for the rest of the process.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_library.h"
#include "host/stand_in_host.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kLibraryName = "zk chord.dll";
constexpr auto kStall = 7s;  // longer than Destroy's wait for the window's thread

HWND FindStatusWindow() { return FindWindowA("#32770", "zk chord status"); }

// Dispatches this thread's messages, the dialog keys handled, for `duration`.
void Pump(Clock::duration duration) {
    const Clock::time_point until = Clock::now() + duration;
    while (Clock::now() < until) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            const HWND root =
                message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
            if (root != nullptr && IsDialogMessageA(root, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(5);
    }
}

TEST(StalledWindowThread, DestroyAndUnloadThenTheThreadPumpsNoCrashAndNoWindowLeft) {
    ASSERT_EQ(GetModuleHandleA(kLibraryName), nullptr);
    auto library = std::make_unique<zk::PluginLibrary>();
    std::string error;
    ASSERT_TRUE(library->Open(zk::DefaultPluginPath(), error)) << error;
    auto session = std::make_unique<zk::HostSession>(*library, 44100);
    ASSERT_TRUE(session->Create());
    session->Init();

    std::atomic<HWND> window{nullptr};
    std::atomic<bool> stalling{false};
    std::atomic<bool> goneAfterPumping{false};
    std::thread windowThread([&] {
        session->machine->Command(0);
        window.store(FindStatusWindow());
        Pump(300ms);  // the first refresh is shown
        stalling.store(true);
        std::this_thread::sleep_for(kStall);  // busy elsewhere: no messages handled
        Pump(2s);
        goneAfterPumping.store(!IsWindow(window.load()) && FindStatusWindow() == nullptr);
    });
    while (!stalling.load()) std::this_thread::sleep_for(5ms);
    ASSERT_NE(window.load(), nullptr);

    // Requests for the stalled window, then the machine's end and the unload.
    std::vector<float> tone(44100);
    for (size_t n = 0; n < tone.size(); ++n) {
        tone[n] = static_cast<float>(8000.0 * std::sin(6.283185307179586 * 440.0 *
                                                        static_cast<double>(n) / 44100.0));
    }
    session->SetTrackCount(1);
    session->ProcessMono(tone.data(), static_cast<int32_t>(tone.size()));
    session->Destroy();
    // Destroy gave up waiting: the window is still there, its thread asleep.
    EXPECT_TRUE(IsWindow(window.load()));
    session.reset();
    library->Close();
    // The library keeps itself loaded for the window that outlived its machine.
    EXPECT_NE(GetModuleHandleA(kLibraryName), nullptr);

    windowThread.join();
    EXPECT_TRUE(goneAfterPumping.load());
}

}  // namespace
