// What tests need beyond the window calls of platform/window.h: driving the
// calling thread's message loop, and looking at windows, timers, control texts
// and message boxes. Native build only; defined in window_native_test_access.cpp,
// which only the tests link (the shipped libraries carry none of it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/window.h"

namespace zk::platform {

// Dispatches, without waiting, the calling thread's sent and posted messages in
// order, then its timers that are due (each at most once per call), to the
// windows' procedures; stops after maxMessages. Returns how many it dispatched.
int PumpMessages(unsigned maxMessages = 1000);

// Waits at most timeoutMs until the calling thread has a message or a due timer,
// then pumps. Returns how many it dispatched.
int WaitAndPumpMessages(unsigned timeoutMs);

// Pumps the calling thread's messages until `done` returns true or timeoutMs have
// passed; returns the last value of `done`.
bool RunMessageLoopUntil(const std::function<bool()>& done, unsigned timeoutMs);

// Whether the handle names a window that has been created and not destroyed.
bool IsWindowAlive(WindowHandle window);
int LiveWindowCount();
bool IsWindowShown(WindowHandle window);
WindowHandle WindowOwner(WindowHandle window);

// The most recently created live window with this caption, or null.
WindowHandle FindWindowByCaption(const char* caption);

// Whether the window has a timer with this identifier (0 for a destroyed window).
bool IsTimerSet(WindowHandle window, uintptr_t timerId);

// Messages queued for the window and not yet dispatched.
int QueuedMessageCount(WindowHandle window);

// Copies the control's text, truncated to `size` - 1 bytes; false if the window
// or the control does not exist. Control texts keep at most 255 bytes.
bool GetControlText(WindowHandle window, int controlId, char* buffer, size_t size);
std::string ControlText(WindowHandle window, int controlId);  // empty if none

// What ForegroundWindow returns while the window lives; null clears it.
void SetForegroundWindowForTest(WindowHandle window);

// Delivers WM_COMMAND with this identifier in the low word (BN_CLICKED in the
// high word) on the window's thread, as a button or the Enter/Escape keys do:
// directly on that thread, otherwise by sending and waiting at most timeoutMs.
bool ClickButton(WindowHandle window, int commandId, unsigned timeoutMs = 5000);

// ShowMessageBox does not block natively: it records the box and returns as if
// OK was pressed. `count` is how many boxes were shown since the process began.
struct MessageBoxRecord {
    std::string text;
    std::string caption;
    unsigned count = 0;
};
MessageBoxRecord LastMessageBox();

}  // namespace zk::platform
