// The library's exports and its entry point. The FFT plans are made by a
// static initialiser when the library is loaded and destroyed when it unloads.

#include "boundary/parameters.h"
#include "boundary/status_extension.h"
#include "dsp/panned_output.h"
#include "platform/library_module.h"
#include "plugin/chord_machine.h"

#if defined(_WIN32)
#define ZK_EXPORT extern "C" __declspec(dllexport)
#else
#define ZK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The descriptor; the same address on every call, valid before any machine exists.
ZK_EXPORT const zk::MachineDescriptor* GetInfo() { return &zk::kMachineDescriptor; }

// A new machine, or null when its memory cannot be had.
ZK_EXPORT zk::HostMachineBase* CreateMachine() { return zk::ChordMachine::Create(); }

#if !defined(_WIN32)
#include <new>

namespace {

zk::ChordMachine* ChordMachineOf(zk::HostMachineBase* machine) {
    return static_cast<zk::ChordMachine*>(static_cast<zk::AdaptedMachine*>(machine));
}

void CopyMachineSnapshot(zk::HostMachineBase* machine, zk::StatusSnapshot* snapshot) {
    *snapshot = static_cast<zk::StatusSource&>(ChordMachineOf(machine)->statusSource).CopyStatusSnapshot();
}

void SetMachineOptions(zk::HostMachineBase* machine, int32_t detector, int32_t formants) {
    zk::ChordMachine* chordMachine = ChordMachineOf(machine);
    zk::platform::ScopedLock guard(chordMachine->lock);
    chordMachine->signalPath.SetVoiceOptions(zk::VoiceOptionsFrom(detector, formants));
}

static_assert(zk::kPannedVoices == zk::kVoiceCount, "a pan for every voice");

void StartPanned(void* record, const double* pans) {
    auto* output = new (record) zk::PannedOutput;
    output->ResetStream();
    for (int32_t v = 0; v < zk::kPannedVoices; ++v) output->pans.Set(v, pans[v]);
}

bool ProcessPanned(zk::HostMachineBase* machine, void* record, const float* heard, float* left, float* right,
                   int32_t count, int32_t mode) {
    zk::ChordMachine* chordMachine = ChordMachineOf(machine);
    zk::MachineFrameHost host(*chordMachine);
    return chordMachine->signalPath.ProcessPanned(heard, left, right, count, mode, host,
                                                  *static_cast<zk::PannedOutput*>(record));
}

const zk::MachineStatusExtension kStatusExtension{zk::kStatusExtensionVersion,
                                                  CopyMachineSnapshot,
                                                  SetMachineOptions,
                                                  sizeof(zk::PannedOutput),
                                                  alignof(zk::PannedOutput),
                                                  StartPanned,
                                                  ProcessPanned};

}  // namespace

// The status extension (boundary/status_extension.h): native builds only, so
// that the Windows DLL keeps exactly its two exports.
ZK_EXPORT const zk::MachineStatusExtension* GetStatusExtension() { return &kStatusExtension; }
#endif

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) zk::platform::KeepLibraryModule(module);
    return TRUE;
}
#endif
