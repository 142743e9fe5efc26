// What the status window reads, given by the glue that opens it: the open
// window's slot, the refresh flags, and a snapshot copied under the owner's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/window.h"
#include "ui/status_text.h"

namespace zk {

class StatusSource {
public:
    // On the window's thread: copies what the window shows under the owner's
    // lock, doing nothing else while holding it.
    virtual StatusSnapshot CopyStatusSnapshot() = 0;

    // The open status window, or null; any thread.
    std::atomic<platform::WindowHandle>& window;
    // 1 while a refresh is scheduled; read and written on the window's thread only.
    int32_t& refreshPending;
    // True while a refresh request is queued for the window and not yet taken:
    // set by whoever posts one, cleared by the window when it takes it, so that
    // the window's queue never holds more than one.
    std::atomic<bool> refreshQueued{false};

protected:
    StatusSource(std::atomic<platform::WindowHandle>& openWindow, int32_t& pendingFlag)
        : window(openWindow), refreshPending(pendingFlag) {}
    ~StatusSource() = default;
};

}  // namespace zk
