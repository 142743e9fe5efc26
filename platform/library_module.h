// The library's own module handle, kept when the library is attached; the
// status window is created from the library's dialog template through it.
#pragma once

#include "platform/window.h"

namespace zk::platform {

ModuleHandle LibraryModule();
void KeepLibraryModule(ModuleHandle module);

}  // namespace zk::platform
