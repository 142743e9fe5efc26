#include "platform/library_module.h"

namespace zk::platform {
namespace {
ModuleHandle gLibraryModule = nullptr;
}  // namespace

ModuleHandle LibraryModule() { return gLibraryModule; }
void KeepLibraryModule(ModuleHandle module) { gLibraryModule = module; }

}  // namespace zk::platform
