// The modeless status window: it lives on the thread that opened it, refreshes
// on posted requests through a timer, and reads the machine only to copy its
// snapshot under the machine's lock.
#pragma once

#include "platform/window.h"

namespace zk {

class ChordMachine;

// Control identifiers of the five lines, in the order the refresh sets them.
constexpr int kStatusControlIds[5] = {1000, 1003, 1001, 1002, 1004};
constexpr int kStatusDialogTemplate = 101;
constexpr unsigned kRefreshTimerId = 1;

// Asks a window on another thread to close itself; private to the status window.
constexpr unsigned kCloseFromOtherThreadMessage = 0x800E;

platform::DialogResult ZK_DIALOG_CALLBACK StatusDialogProc(platform::WindowHandle window,
                                                           unsigned message,
                                                           platform::MessageWord word,
                                                           platform::MessageLong value);

// Opens the window for `machine` on the calling thread; null if it cannot be made.
platform::WindowHandle OpenStatusWindow(ChordMachine& machine);

// Destroys the window with its timer. From another thread than the window's,
// its own thread is made to destroy it, and this waits until it has; in every
// case the window no longer knows the machine once this returns.
void CloseStatusWindow(platform::WindowHandle window);

}  // namespace zk
