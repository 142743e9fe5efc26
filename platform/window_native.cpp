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
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/window.h"
#include "platform/window_native_layer.h"

namespace zk::platform {

namespace native_layer {

namespace {

constexpr unsigned kShortestTimerMs = 10;  // the platform raises shorter intervals to this
constexpr unsigned kLongestTimerMs = 0x7FFFFFFF;

// Room made with each queue: posting into it allocates nothing until this many
// messages wait, so the audio thread's refresh request (at most one queued)
// never allocates.
constexpr size_t kQueueRoom = 64;

void FinishSent(const std::shared_ptr<SentState>& sent, bool delivered) {
    sent->finished = true;
    sent->delivered = delivered;
}

// Destroys the window: drops its queued messages, timers and controls, and its
// record; senders still waiting on it are released with failure.
void KillLocked(Layer& layer, NativeWindow& window) {
    ThreadQueue& queue = *window.thread;
    const WindowHandle handle = window.handle;
    const auto ofWindow = [handle](const QueuedMessage& queued) { return queued.window == handle; };
    for (const QueuedMessage& queued : queue.sent) {
        if (ofWindow(queued)) FinishSent(queued.sent, false);
    }
    queue.sent.erase(std::remove_if(queue.sent.begin(), queue.sent.end(), ofWindow), queue.sent.end());
    queue.posted.erase(std::remove_if(queue.posted.begin(), queue.posted.end(), ofWindow), queue.posted.end());
    queue.windows.erase(std::remove(queue.windows.begin(), queue.windows.end(), &window), queue.windows.end());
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
        layer.queues.erase(std::remove(layer.queues.begin(), layer.queues.end(), queue), layer.queues.end());
        layer.changed.notify_all();
    }
    delete queue;
}

// The calling thread's queue, or null if it has none yet.
ThreadQueue* QueueOfCaller() { return static_cast<ThreadQueue*>(pthread_getspecific(TheLayer().queueKey)); }

bool OwnedByCaller(const NativeWindow& window) { return window.thread == QueueOfCaller(); }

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

}  // namespace

ThreadQueue::ThreadQueue() {
    sent.reserve(kQueueRoom);
    posted.reserve(kQueueRoom);
}

Layer::Layer() { pthread_key_create(&queueKey, EndThreadQueue); }

Layer::~Layer() {
    pthread_key_delete(queueKey);
    for (ThreadQueue* queue : queues) delete queue;
}

Layer& TheLayer() {
    static Layer layer;
    return layer;
}

NativeWindow* LiveLocked(Layer& layer, WindowHandle window) {
    const auto found = layer.records.find(window);
    return found != layer.records.end() ? found->second.get() : nullptr;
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

Clock::time_point After(unsigned ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Sent messages first, then posted ones in order, then the earliest timer that
// was due at `pumpStart`; a fired timer is next due one interval from now.
bool TakeNextLocked(Layer& layer, ThreadQueue& queue, Clock::time_point pumpStart, Dispatch& dispatch) {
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

}  // namespace native_layer

using namespace native_layer;

bool PostWindowMessage(WindowHandle window, unsigned message, MessageWord word, MessageLong value) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    NativeWindow* target = LiveLocked(layer, window);
    if (target == nullptr) return false;
    target->thread->posted.push_back({window, message, word, value, nullptr});
    layer.changed.notify_all();
    return true;
}

bool SendWindowMessageTimeout(WindowHandle window, unsigned message, MessageWord word, MessageLong value,
                              unsigned timeoutMs) {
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
        if (layer.changed.wait_until(lock, deadline) == std::cv_status::timeout && !sent->finished) {
            // Not dispatched in time: withdraw it if its thread has not taken it yet.
            // The queue still exists: its thread's end would have finished the send.
            auto& pending = targetQueue.sent;
            pending.erase(std::remove_if(pending.begin(), pending.end(),
                                         [&sent](const QueuedMessage& queued) { return queued.sent == sent; }),
                          pending.end());
            return false;
        }
    }
    return sent->delivered;
}

WindowHandle CreateModelessDialog(ModuleHandle /*module*/, const DialogDescription& dialog, WindowHandle owner,
                                  DialogProcedure procedure, MessageLong parameter) {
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
        CopyText(record->controls.back().text, kControlTextSize, control.text != nullptr ? control.text : "");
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
    std::lock_guard<std::mutex> lock(layer.mutex);
    return LiveLocked(layer, window) != nullptr ? window : nullptr;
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

}  // namespace zk::platform
