// The library's two exports and its entry point. The FFT plans are made by a
// static initialiser when the library is loaded and destroyed when it unloads.

#include "plugin/chord_machine.h"
#include "platform/library_module.h"
#include "plugin/parameters.h"

#if defined(_WIN32)
#define ZK_EXPORT extern "C" __declspec(dllexport)
#else
#define ZK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The descriptor; the same address on every call, valid before any machine exists.
ZK_EXPORT const zk::MachineDescriptor* GetInfo() { return &zk::kMachineDescriptor; }

// A new machine, or null when its memory cannot be had.
ZK_EXPORT zk::HostMachineBase* CreateMachine() { return zk::ChordMachine::Create(); }

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) zk::platform::KeepLibraryModule(module);
    return TRUE;
}
#endif
