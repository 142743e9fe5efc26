#include "platform/library_module.h"

namespace zk::platform {
namespace {
ModuleHandle gLibraryModule = nullptr;
}  // namespace

ModuleHandle LibraryModule() { return gLibraryModule; }
void KeepLibraryModule(ModuleHandle module) { gLibraryModule = module; }

void PinLibraryModule() {
#if defined(_WIN32)
    // Any address inside the library names it; the pin cannot be undone, so
    // no reference is ever released from code that would be unmapped by it.
    HMODULE pinned = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&gLibraryModule), &pinned);
#endif
}

}  // namespace zk::platform
