// The library's own module handle, kept when the library is attached; the
// status window is created from the library's dialog template through it.
#pragma once

#include "platform/window.h"

namespace zk::platform {

ModuleHandle LibraryModule();
void KeepLibraryModule(ModuleHandle module);

// Keeps the library loaded until the process ends, whatever the host frees.
// For a window that outlives its machine on a thread that has stopped
// answering: its procedure must still be there when that thread comes back.
// Natively the window layer is itself part of the library and ends with it,
// so nothing needs to be kept.
void PinLibraryModule();

}  // namespace zk::platform
