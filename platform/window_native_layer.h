// The records of the native window layer (platform/window_native.cpp) and the few
// operations on them that its test access (platform/window_native_test_access.cpp,
// linked into the tests only) shares with it. Native build only; nothing else
// includes this.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window.h"
#include "platform/window_native_test_access.h"

namespace zk::platform {

namespace native_layer {

using Clock = std::chrono::steady_clock;

constexpr size_t kControlTextSize = 256;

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

// The calling thread's queue and the windows it owns.
struct ThreadQueue {
    ThreadQueue();
    // In arrival order; taken from the front. Short, so erasing the front is cheap.
    std::vector<QueuedMessage> sent;
    std::vector<QueuedMessage> posted;
    std::vector<NativeWindow*> windows;
};

// What one dispatch hands to a procedure, taken under the mutex and run after it.
struct Dispatch {
    WindowHandle window = nullptr;
    DialogProcedure procedure = nullptr;
    unsigned message = 0;
    MessageWord word = 0;
    MessageLong value = 0;
    std::shared_ptr<SentState> sent;
};

}  // namespace native_layer

struct NativeWindow {
    WindowHandle handle = nullptr;
    native_layer::ThreadQueue* thread = nullptr;
    DialogProcedure procedure = nullptr;
    WindowHandle owner = nullptr;
    MessageLong userData = 0;
    bool shown = false;
    std::string caption;
    std::vector<native_layer::Timer> timers;
    std::vector<native_layer::Control> controls;
};

namespace native_layer {

// The live windows by handle, and every thread queue, under `mutex`.
struct Layer {
    Layer();
    // At unload (or exit): no thread's end calls back into the library any more,
    // and the queues and windows left are freed with the layer.
    ~Layer();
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

Layer& TheLayer();

// The window's record, or null if the handle names no live window. Under the mutex.
NativeWindow* LiveLocked(Layer& layer, WindowHandle window);

// The calling thread's queue, made on first use.
ThreadQueue& CurrentQueue();

Clock::time_point After(unsigned ms);

// Takes the queue's next message into `dispatch`: sent messages first, then posted
// ones in order, then the earliest timer that was due at `pumpStart`. Under the mutex.
bool TakeNextLocked(Layer& layer, ThreadQueue& queue, Clock::time_point pumpStart, Dispatch& dispatch);

// Runs the procedure without the mutex, then releases a waiting sender.
void Deliver(Layer& layer, const Dispatch& dispatch);

// Waits until the queue has a message or a due timer (true), or the deadline passes.
bool WaitForDispatchable(Layer& layer, ThreadQueue& queue, Clock::time_point deadline);

// Copies text, truncated to size - 1 bytes and terminated.
void CopyText(char* destination, size_t size, const char* text);

// The window's control with this identifier, or null.
Control* FindControl(NativeWindow& window, int controlId);

}  // namespace native_layer

}  // namespace zk::platform
