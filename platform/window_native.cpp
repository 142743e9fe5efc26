// The window calls of the status window, served natively by a small layer of our
// own. Every thread that creates a window gets a message queue; all shared state
// sits under one mutex, which is never held while a window procedure runs,
// because procedures call back into this layer and take the machine's lock.
// A handle is a number that is never reused, not an address: a destroyed
// window's record is freed at once, and a stale handle simply names nothing.
// Nothing here is kept per thread with a destructor the C++ runtime must run
// (that would keep the library mapped after dlclose); a thread's queue is freed
// when the thread ends, and everything that is left when the library unloads.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window.h"
#include "platform/window_native_test_access.h"

namespace zk::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kShortestTimerMs = 10;  // the platform raises shorter intervals to this
constexpr unsigned kLongestTimerMs = 0x7FFFFFFF;
constexpr size_t kControlTextSize = 256;
constexpr MessageWord kButtonClicked = 0;  // notification code in the high word
constexpr unsigned kPollMs = 2;            // how often a loop re-checks a caller's predicate

struct ThreadQueue;

// The outcome of a message sent from another thread, shared with its sender.
struct SentState {
    bool finished = false;
    bool delivered = false;
};

struct QueuedMessage {
    WindowHandle window;
    unsigned message;
    MessageWord word;
    MessageLong value;
    std::shared_ptr<SentState> sent;  // null for a posted message
};

struct Timer {
    uintptr_t id;
    unsigned intervalMs;
    Clock::time_point due;
};

struct Control {
    int id;
    char text[kControlTextSize];
};

// Room made with each queue: posting into it allocates nothing until this many
// messages wait, so the audio thread's refresh request (at most one queued)
// never allocates.
constexpr size_t kQueueRoom = 64;

// The calling thread's queue and the windows it owns.
struct ThreadQueue {
    ThreadQueue() {
        sent.reserve(kQueueRoom);
        posted.reserve(kQueueRoom);
    }
    // In arrival order; taken from the front. Short, so erasing the front is cheap.
    std::vector<QueuedMessage> sent;
    std::vector<QueuedMessage> posted;
    std::vector<NativeWindow*> windows;
};

void EndThreadQueue(void* queue);

// What one dispatch hands to a procedure, taken under the mutex and run after it.
struct Dispatch {
    WindowHandle window = nullptr;
    DialogProcedure procedure = nullptr;
    unsigned message = 0;
    MessageWord word = 0;
    MessageLong value = 0;
    std::shared_ptr<SentState> sent;
};

}  // namespace

struct NativeWindow {
    WindowHandle handle = nullptr;
    ThreadQueue* thread = nullptr;
    DialogProcedure procedure = nullptr;
    WindowHandle owner = nullptr;
    MessageLong userData = 0;
    bool shown = false;
    std::string caption;
    std::vector<Timer> timers;
    std::vector<Control> controls;
};

namespace {

// The live windows by handle, and every thread queue, under `mutex`.
struct Layer {
    Layer() { pthread_key_create(&queueKey, EndThreadQueue); }
    // At unload (or exit): no thread's end calls back into the library any more,
    // and the queues and windows left are freed with the layer.
    ~Layer() {
        pthread_key_delete(queueKey);
        for (ThreadQueue* queue : queues) delete queue;
    }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    std::mutex mutex;
    std::condition_variable changed;  // any queue, send or window changed
    std::unordered_map<WindowHandle, std::unique_ptr<NativeWindow>> records;
    std::vector<ThreadQueue*> queues;
    pthread_key_t queueKey{};  // the calling thread's queue
    uintptr_t lastHandle = 0;  // handles count up from 1 and are never reused
    WindowHandle foreground = nullptr;
    MessageBoxRecord lastBox;
};

Layer& TheLayer() {
    static Layer layer;
    return layer;
}

NativeWindow* LiveLocked(Layer& layer, WindowHandle window) {
    const auto found = layer.records.find(window);
    return found != layer.records.end() ? found->second.get() : nullptr;
}

void FinishSent(const std::shared_ptr<SentState>& sent, bool delivered) {
    sent->finished = true;
    sent->delivered = delivered;
}

// Destroys the window: drops its queued messages, timers and controls, and its
// record; senders still waiting on it are released with failure.
void KillLocked(Layer& layer, NativeWindow& window) {
    ThreadQueue& queue = *window.thread;
    const WindowHandle handle = window.handle;
    const auto ofWindow = [handle](const QueuedMessage& queued) {
        return queued.window == handle;
    };
    for (const QueuedMessage& queued : queue.sent) {
        if (ofWindow(queued)) FinishSent(queued.sent, false);
    }
    queue.sent.erase(std::remove_if(queue.sent.begin(), queue.sent.end(), ofWindow),
                     queue.sent.end());
    queue.posted.erase(std::remove_if(queue.posted.begin(), queue.posted.end(), ofWindow),
                       queue.posted.end());
    queue.windows.erase(std::remove(queue.windows.begin(), queue.windows.end(), &window),
                        queue.windows.end());
    if (layer.foreground == handle) layer.foreground = nullptr;
    layer.records.erase(handle);
    layer.changed.notify_all();
}

// When a thread that had a queue ends, its windows end with it.
void EndThreadQueue(void* ended) {
    auto* queue = static_cast<ThreadQueue*>(ended);
    Layer& layer = TheLayer();
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        while (!queue->windows.empty()) KillLocked(layer, *queue->windows.back());
        for (const QueuedMessage& queued : queue->sent) FinishSent(queued.sent, false);
        layer.queues.erase(std::remove(layer.queues.begin(), layer.queues.end(), queue),
                           layer.queues.end());
        layer.changed.notify_all();
    }
    delete queue;
}

// The calling thread's queue, or null if it has none yet.
ThreadQueue* QueueOfCaller() {
    return static_cast<ThreadQueue*>(pthread_getspecific(TheLayer().queueKey));
}

ThreadQueue& CurrentQueue() {
    if (ThreadQueue* queue = QueueOfCaller()) return *queue;
    Layer& layer = TheLayer();
    auto* queue = new ThreadQueue;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        layer.queues.push_back(queue);
    }
    pthread_setspecific(layer.queueKey, queue);
    return *queue;
}

bool OwnedByCaller(const NativeWindow& window) { return window.thread == QueueOfCaller(); }

Clock::time_point After(unsigned ms) { return Clock::now() + std::chrono::milliseconds(ms); }

const Timer* EarliestTimerLocked(const ThreadQueue& queue) {
    const Timer* earliest = nullptr;
    for (const NativeWindow* window : queue.windows) {
        for (const Timer& timer : window->timers) {
            if (earliest == nullptr || timer.due < earliest->due) earliest = &timer;
        }
    }
    return earliest;
}

bool HasDispatchableLocked(const ThreadQueue& queue, Clock::time_point now) {
    if (!queue.sent.empty() || !queue.posted.empty()) return true;
    const Timer* timer = EarliestTimerLocked(queue);
    return timer != nullptr && timer->due <= now;
}

Dispatch FromQueued(Layer& layer, QueuedMessage&& queued) {
    Dispatch dispatch;
    dispatch.window = queued.window;
    dispatch.procedure = LiveLocked(layer, queued.window)->procedure;
    dispatch.message = queued.message;
    dispatch.word = queued.word;
    dispatch.value = queued.value;
    dispatch.sent = std::move(queued.sent);
    return dispatch;
}

// Sent messages first, then posted ones in order, then the earliest timer that
// was due at `pumpStart`; a fired timer is next due one interval from now.
bool TakeNextLocked(Layer& layer, ThreadQueue& queue, Clock::time_point pumpStart,
                    Dispatch& dispatch) {
    for (std::vector<QueuedMessage>* messages : {&queue.sent, &queue.posted}) {
        if (!messages->empty()) {
            dispatch = FromQueued(layer, std::move(messages->front()));
            messages->erase(messages->begin());
            return true;
        }
    }
    NativeWindow* timerWindow = nullptr;
    Timer* timer = nullptr;
    for (NativeWindow* window : queue.windows) {
        for (Timer& candidate : window->timers) {
            if (candidate.due <= pumpStart && (timer == nullptr || candidate.due < timer->due)) {
                timer = &candidate;
                timerWindow = window;
            }
        }
    }
    if (timer == nullptr) return false;
    timer->due = After(timer->intervalMs);
    dispatch = Dispatch{};
    dispatch.window = timerWindow->handle;
    dispatch.procedure = timerWindow->procedure;
    dispatch.message = kTimerMessage;
    dispatch.word = timer->id;
    return true;
}

// Runs the procedure without the mutex, then releases a waiting sender.
void Deliver(Layer& layer, const Dispatch& dispatch) {
    dispatch.procedure(dispatch.window, dispatch.message, dispatch.word, dispatch.value);
    if (dispatch.sent) {
        std::lock_guard<std::mutex> lock(layer.mutex);
        FinishSent(dispatch.sent, true);
        layer.changed.notify_all();
    }
}

bool WaitForDispatchable(Layer& layer, ThreadQueue& queue, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(layer.mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (HasDispatchableLocked(queue, now)) return true;
        if (now >= deadline) return false;
        Clock::time_point wake = deadline;
        if (const Timer* timer = EarliestTimerLocked(queue)) wake = std::min(wake, timer->due);
        layer.changed.wait_until(lock, wake);
    }
}

void CopyText(char* destination, size_t size, const char* text) {
    if (size == 0) return;
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

Control* FindControl(NativeWindow& window, int controlId) {
    for (Control& control : window.controls) {
        if (control.id == controlId) return &control;
    }
    return nullptr;
}

}  // namespace

bool PostWindowMessage(WindowHandle window, unsigned message, MessageWord word, MessageLong value) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    NativeWindow* target = LiveLocked(layer, window);
    if (target == nullptr) return false;
    target->thread->posted.push_back({window, message, word, value, nullptr});
    layer.changed.notify_all();
    return true;
}

bool SendWindowMessageTimeout(WindowHandle window, unsigned message, MessageWord word,
                              MessageLong value, unsigned timeoutMs) {
    Layer& layer = TheLayer();
    std::unique_lock<std::mutex> lock(layer.mutex);
    NativeWindow* target = LiveLocked(layer, window);
    if (target == nullptr) return false;
    if (OwnedByCaller(*target)) {
        const DialogProcedure procedure = target->procedure;
        lock.unlock();
        procedure(window, message, word, value);
        return true;
    }
    auto sent = std::make_shared<SentState>();
    ThreadQueue& targetQueue = *target->thread;
    targetQueue.sent.push_back({window, message, word, value, sent});
    layer.changed.notify_all();

    const Clock::time_point deadline = After(timeoutMs);
    ThreadQueue* const ownQueue = QueueOfCaller();
    while (!sent->finished) {
        // Serve messages sent to this thread meanwhile, so that two threads
        // sending to each other's windows do not wait for each other forever.
        if (ownQueue != nullptr && !ownQueue->sent.empty()) {
            const Dispatch incoming = FromQueued(layer, std::move(ownQueue->sent.front()));
            ownQueue->sent.erase(ownQueue->sent.begin());
            lock.unlock();
            Deliver(layer, incoming);
            lock.lock();
            continue;
        }
        if (layer.changed.wait_until(lock, deadline) == std::cv_status::timeout &&
            !sent->finished) {
            // Not dispatched in time: withdraw it if its thread has not taken it yet.
            // The queue still exists: its thread's end would have finished the send.
            auto& pending = targetQueue.sent;
            pending.erase(std::remove_if(pending.begin(), pending.end(),
                                         [&sent](const QueuedMessage& queued) {
                                             return queued.sent == sent;
                                         }),
                          pending.end());
            return false;
        }
    }
    return sent->delivered;
}

WindowHandle CreateModelessDialog(ModuleHandle /*module*/, const DialogDescription& dialog,
                                  WindowHandle owner, DialogProcedure procedure,
                                  MessageLong parameter) {
    if (procedure == nullptr || dialog.controls == nullptr || dialog.controlCount <= 0) {
        return nullptr;
    }
    ThreadQueue& queue = CurrentQueue();
    auto record = std::make_unique<NativeWindow>();
    record->procedure = procedure;
    record->owner = owner;
    record->thread = &queue;
    record->caption = dialog.caption != nullptr ? dialog.caption : "";
    for (int i = 0; i < dialog.controlCount; ++i) {
        const DialogControl& control = dialog.controls[i];
        record->controls.push_back(Control{control.id, {}});
        CopyText(record->controls.back().text, kControlTextSize,
                 control.text != nullptr ? control.text : "");
    }
    Layer& layer = TheLayer();
    WindowHandle window = nullptr;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        if (owner != nullptr && LiveLocked(layer, owner) == nullptr) return nullptr;
        window = reinterpret_cast<WindowHandle>(++layer.lastHandle);
        record->handle = window;
        queue.windows.push_back(record.get());
        layer.records.emplace(window, std::move(record));
    }
    procedure(window, kInitDialogMessage, 0, parameter);
    // A window that destroyed itself while initialising was not created.
    return IsWindowAlive(window) ? window : nullptr;
}

void ShowWindowNormal(WindowHandle window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    if (NativeWindow* target = LiveLocked(layer, window)) target->shown = true;
}

WindowHandle ForegroundWindow() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return layer.foreground;
}

bool DestroyWindowNow(WindowHandle window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    NativeWindow* target = LiveLocked(layer, window);
    if (target == nullptr || !OwnedByCaller(*target)) return false;
    KillLocked(layer, *target);
    return true;
}

bool IsWindowOfThisThread(WindowHandle window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const NativeWindow* target = LiveLocked(layer, window);
    return target != nullptr && OwnedByCaller(*target);
}

void SetWindowUserData(WindowHandle window, MessageLong value) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    if (NativeWindow* target = LiveLocked(layer, window)) target->userData = value;
}

MessageLong GetWindowUserData(WindowHandle window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const NativeWindow* target = LiveLocked(layer, window);
    return target != nullptr ? target->userData : 0;
}

void SetWindowTimer(WindowHandle window, uintptr_t timerId, unsigned intervalMs) {
    const unsigned interval = std::clamp(intervalMs, kShortestTimerMs, kLongestTimerMs);
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    NativeWindow* target = LiveLocked(layer, window);
    // Like the platform, only the window's own thread may set its timers.
    if (target == nullptr || !OwnedByCaller(*target)) return;
    const Clock::time_point due = After(interval);
    for (Timer& timer : target->timers) {
        if (timer.id == timerId) {
            timer.intervalMs = interval;
            timer.due = due;
            return;
        }
    }
    target->timers.push_back({timerId, interval, due});
    layer.changed.notify_all();
}

void SetControlText(WindowHandle window, int controlId, const char* text) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    NativeWindow* target = LiveLocked(layer, window);
    if (target == nullptr) return;
    if (Control* control = FindControl(*target, controlId)) {
        CopyText(control->text, kControlTextSize, text != nullptr ? text : "");
    }
}

void ShowMessageBox(const char* text, const char* caption) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    layer.lastBox.text = text != nullptr ? text : "";
    layer.lastBox.caption = caption != nullptr ? caption : "";
    ++layer.lastBox.count;
}

// Test access.

int PumpMessages(unsigned maxMessages) {
    Layer& layer = TheLayer();
    ThreadQueue& queue = CurrentQueue();
    const Clock::time_point pumpStart = Clock::now();
    int dispatched = 0;
    while (static_cast<unsigned>(dispatched) < maxMessages) {
        Dispatch dispatch;
        {
            std::lock_guard<std::mutex> lock(layer.mutex);
            if (!TakeNextLocked(layer, queue, pumpStart, dispatch)) break;
        }
        Deliver(layer, dispatch);
        ++dispatched;
    }
    return dispatched;
}

int WaitAndPumpMessages(unsigned timeoutMs) {
    if (!WaitForDispatchable(TheLayer(), CurrentQueue(), After(timeoutMs))) return 0;
    return PumpMessages();
}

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
    return target != nullptr ? target->owner : nullptr;
}

WindowHandle FindWindowByCaption(const char* caption) {
    if (caption == nullptr) return nullptr;
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // Handles count up, so the largest one is the most recent.
    WindowHandle found = nullptr;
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
    const auto ofWindow = [window](const QueuedMessage& queued) {
        return queued.window == window;
    };
    const ThreadQueue& queue = *target->thread;
    return static_cast<int>(std::count_if(queue.sent.begin(), queue.sent.end(), ofWindow) +
                            std::count_if(queue.posted.begin(), queue.posted.end(), ofWindow));
}

bool GetControlText(WindowHandle window, int controlId, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    NativeWindow* target = LiveLocked(layer, window);
    const Control* control = target != nullptr ? FindControl(*target, controlId) : nullptr;
    if (control == nullptr) {
        buffer[0] = '\0';
        return false;
    }
    CopyText(buffer, size, control->text);
    return true;
}

std::string ControlText(WindowHandle window, int controlId) {
    char text[kControlTextSize];
    return GetControlText(window, controlId, text, sizeof text) ? std::string(text)
                                                                : std::string();
}

void SetForegroundWindowForTest(WindowHandle window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    layer.foreground = LiveLocked(layer, window) != nullptr ? window : nullptr;
}

bool ClickButton(WindowHandle window, int commandId, unsigned timeoutMs) {
    const MessageWord word =
        (kButtonClicked << 16) | (static_cast<MessageWord>(commandId) & 0xFFFF);
    return SendWindowMessageTimeout(window, kCommandMessage, word, 0, timeoutMs);
}

MessageBoxRecord LastMessageBox() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return layer.lastBox;
}

}  // namespace zk::platform
