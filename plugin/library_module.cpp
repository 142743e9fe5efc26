/*
 * Holds one process-wide module handle, null until KeepLibraryModule stores one for LibraryModule
 * to return.
 */
#include "plugin/library_module.h"

namespace zk {
namespace {
platform::ModuleHandle gLibraryModule = nullptr;
}  // namespace

platform::ModuleHandle LibraryModule() { return gLibraryModule; }
void KeepLibraryModule(platform::ModuleHandle module) { gLibraryModule = module; }

}  // namespace zk
