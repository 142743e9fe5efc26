// The modeless status window: it lives on the thread that opened it, refreshes
// on posted requests through a timer, and reads its StatusSource only to copy
// the snapshot under the owner's lock.
#pragma once

#include "platform/window.h"
#include "ui/status_source.h"

namespace zk {

// The private window message that asks the status window to refresh itself.
constexpr unsigned kStatusRefreshMessage = 0x800F;
constexpr unsigned kRefreshTimerId = 1;
// Asks a window on another thread to close itself; private to the status window.
constexpr unsigned kCloseFromOtherThreadMessage = 0x800E;

platform::DialogResult ZK_DIALOG_CALLBACK StatusDialogProc(platform::WindowHandle window,
                                                           unsigned message,
                                                           platform::MessageWord word,
                                                           platform::MessageLong value);

// Command 0, on the calling thread: closes the source's window if one is open,
// clears the refresh flag and opens a new one (creates a window: may allocate).
void OpenStatusWindow(StatusSource& source);

// Closes the source's window if one is open. From another thread than the
// window's, its own thread is made to close it, waiting at most 5 s; if that
// thread does not answer in time, the window closes itself when it does, and
// the library stays loaded until then and after. In every case the window no
// longer reaches the source once this returns.
void CloseStatusWindow(StatusSource& source);

// Posts a refresh request to the source's window, if one is open and none is
// queued for it yet. Never waits for the window and takes none of the owner's
// locks (only the window system's own), so it may be called with the owner's
// lock held.
void RequestStatusRefresh(StatusSource& source);

}  // namespace zk
