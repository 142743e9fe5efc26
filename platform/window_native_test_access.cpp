// The test access of the native window layer (platform/window_native_test_access.h):
// driving the calling thread's message loop and looking at windows, timers, control
// texts and message boxes. Linked into the tests only, never into the libraries.

#include "platform/window_native_test_access.h"

#include <algorithm>
#include <mutex>

#include "platform/window_native_layer.h"

namespace zk::platform {

using namespace native_layer;

namespace {

constexpr MessageWord kButtonClicked = 0;  // notification code in the high word
constexpr unsigned kPollMs = 2;            // how often a loop re-checks a caller's predicate

}  // namespace

// Each turn takes one message under the lock and delivers it after releasing the lock. A
// maxMessages of 0 returns 0 without taking anything, and whatever lies beyond the limit stays
// queued for a later call.
int PumpMessages(unsigned maxMessages) {
    Layer& layer = TheLayer();
    ThreadQueue& queue = CurrentQueue();
    // Read once, before the loop, so every take in this call gets the same moment however long the
    // deliveries last.
    const Clock::time_point pumpStart = Clock::now();
    int dispatched = 0;
    while (static_cast<unsigned>(dispatched) < maxMessages) {
        Dispatch dispatch;
        {
            // The guard's scope ends before Deliver. A window procedure may call back into
            // functions such as IsWindowAlive that lock this same mutex, and std::mutex cannot be
            // locked twice by one thread.
            std::lock_guard<std::mutex> lock(layer.mutex);
            if (!TakeNextLocked(layer, queue, pumpStart, dispatch)) break;
        }
        Deliver(layer, dispatch);
        ++dispatched;
    }
    return dispatched;
}

int WaitAndPumpMessages(unsigned timeoutMs) {
    // A return of 0 here means that the time ran out with nothing to dispatch. Otherwise the pump
    // runs with its default limit of 1000, so a longer backlog needs further calls.
    if (!WaitForDispatchable(TheLayer(), CurrentQueue(), After(timeoutMs))) return 0;
    return PumpMessages();
}

// The order is pump, ask `done`, then check the time, so a state reached by the last pump still
// counts after the deadline. With timeoutMs 0 there is still one pump and one call of `done`. No
// lock is held around `done`, so it may use the other functions here.
bool RunMessageLoopUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    Layer& layer = TheLayer();
    ThreadQueue& queue = CurrentQueue();
    const Clock::time_point deadline = After(timeoutMs);
    for (;;) {
        PumpMessages();
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        // `done` may depend on other threads' state: look again every few milliseconds.
        WaitForDispatchable(layer, queue, std::min(deadline, After(kPollMs)));
    }
}

bool IsWindowAlive(WindowHandle window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // The answer holds only for the moment of the lock; another thread may destroy the window
    // right after.
    return LiveLocked(layer, window) != nullptr;
}

int LiveWindowCount() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return static_cast<int>(layer.records.size());
}

bool IsWindowShown(WindowHandle window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const NativeWindow* target = LiveLocked(layer, window);
    return target != nullptr && target->shown;
}

WindowHandle WindowOwner(WindowHandle window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const NativeWindow* target = LiveLocked(layer, window);
    // Null has two meanings here: the window is not alive, or it is alive and has no owner.
    return target != nullptr ? target->owner : nullptr;
}

WindowHandle FindWindowByCaption(const char* caption) {
    if (caption == nullptr) return nullptr;
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // Handles count up, so the largest one is the most recent.
    WindowHandle found = nullptr;
    // The order in which the records are visited does not matter: if handles 3 and 7 share the
    // caption, 7 wins whichever comes first.
    for (const auto& entry : layer.records) {
        if (entry.second->caption == caption &&
            reinterpret_cast<uintptr_t>(entry.first) > reinterpret_cast<uintptr_t>(found)) {
            found = entry.first;
        }
    }
    return found;
}

bool IsTimerSet(WindowHandle window, uintptr_t timerId) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const NativeWindow* target = LiveLocked(layer, window);
    if (target == nullptr) return false;
    return std::any_of(target->timers.begin(), target->timers.end(),
                       [timerId](const Timer& timer) { return timer.id == timerId; });
}

int QueuedMessageCount(WindowHandle window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const NativeWindow* target = LiveLocked(layer, window);
    if (target == nullptr) return 0;
    // A queue belongs to a thread and may hold messages for several of its windows, hence the
    // filter. Two sent and three posted messages for this window give 5; timers are not counted.
    const auto ofWindow = [window](const QueuedMessage& queued) { return queued.window == window; };
    const ThreadQueue& queue = *target->thread;
    return static_cast<int>(std::count_if(queue.sent.begin(), queue.sent.end(), ofWindow) +
                            std::count_if(queue.posted.begin(), queue.posted.end(), ofWindow));
}

bool GetControlText(WindowHandle window, int controlId, char* buffer, size_t size) {
    // Checked first because even the failure path below writes one byte, the terminator. Past this
    // point the buffer is a valid string whatever the result.
    if (buffer == nullptr || size == 0) return false;
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    NativeWindow* target = LiveLocked(layer, window);
    const Control* control = target != nullptr ? FindControl(*target, controlId) : nullptr;
    if (control == nullptr) {
        buffer[0] = '\0';
        return false;
    }
    // Copied while the lock is still held, since `control` points into the window's own record.
    CopyText(buffer, size, control->text);
    return true;
}

std::string ControlText(WindowHandle window, int controlId) {
    char text[kControlTextSize];
    // An empty result does not tell a missing control from one whose text is empty; GetControlText
    // does.
    return GetControlText(window, controlId, text, sizeof text) ? std::string(text) : std::string();
}

void SetForegroundWindowForTest(WindowHandle window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // A handle that is not alive clears the foreground instead of leaving the previous window
    // there.
    layer.foreground = LiveLocked(layer, window) != nullptr ? window : nullptr;
}

bool ClickButton(WindowHandle window, int commandId, unsigned timeoutMs) {
    // The mask keeps the identifier out of the notification half: 65537 becomes 1, and -1 becomes
    // 0xFFFF instead of setting the high bits.
    const MessageWord word = (kButtonClicked << 16) | (static_cast<MessageWord>(commandId) & 0xFFFF);
    return SendWindowMessageTimeout(window, kCommandMessage, word, 0, timeoutMs);
}

MessageBoxRecord LastMessageBox() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // Returned by value, copied under the lock, so a later message box cannot change the strings
    // while a test reads them.
    return layer.lastBox;
}

}  // namespace zk::platform
