// The library's exports and its entry point. The FFT plans are made by a
// static initialiser when the library is loaded and destroyed when it unloads.

#include "boundary/parameters.h"
#include "boundary/machine_extensions.h"
#include "dsp/live_path.h"
#include "dsp/panned_output.h"
#include "platform/memory.h"
#include "platform/library_module.h"
#include "plugin/chord_machine.h"

#if defined(_WIN32)
// The C linkage keeps the exported names unmangled, so that a host can look them up by name.
#define ZK_EXPORT extern "C" __declspec(dllexport)
#else
#define ZK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The descriptor; the same address on every call, valid before any machine exists.
ZK_EXPORT const zk::MachineDescriptor* GetInfo() { return &zk::kMachineDescriptor; }

// A new machine, or null when its memory cannot be had.
ZK_EXPORT zk::HostMachineBase* CreateMachine() { return zk::ChordMachine::Create(); }

#if !defined(_WIN32)
#include <cstring>
#include <new>

namespace {

// The casts are unchecked, so the pointer must be a machine from CreateMachine; any other
// HostMachineBase is undefined behaviour.
zk::ChordMachine* ChordMachineOf(zk::HostMachineBase* machine) {
    return static_cast<zk::ChordMachine*>(static_cast<zk::AdaptedMachine*>(machine));
}

// The snapshot is built under the machine's lock and assigned to the caller's memory after the
// lock is released.
void CopyMachineSnapshot(zk::HostMachineBase* machine, zk::StatusSnapshot* snapshot) {
    *snapshot = static_cast<zk::StatusSource&>(ChordMachineOf(machine)->statusSource).CopyStatusSnapshot();
}

void SetMachineOptions(zk::HostMachineBase* machine, int32_t detector, int32_t formants) {
    zk::ChordMachine* chordMachine = ChordMachineOf(machine);
    // Frames and status snapshots take the same lock, so neither sees the options half changed.
    zk::platform::ScopedLock guard(chordMachine->lock);
    chordMachine->signalPath.SetVoiceOptions(zk::VoiceOptionsFrom(detector, formants));
}

static_assert(zk::kPannedVoices == zk::kVoiceCount, "a pan for every voice");

}  // namespace

// The panned voices' handle is the second output's record, which the library alone lays out.
struct zk::PannedVoices {
    zk::PannedOutput output;
};

namespace {

// `pans` is read without a null test and must point to kPannedVoices values. The result is null
// only when the memory cannot be had.
zk::PannedVoices* CreatePanned(const double* pans) {
    void* block = zk::platform::AllocateAligned(sizeof(zk::PannedVoices));
    if (block == nullptr) return nullptr;
    auto* voices = new (block) zk::PannedVoices;
    voices->output.ResetStream();
    for (int32_t v = 0; v < zk::kPannedVoices; ++v) voices->output.pans.Set(v, pans[v]);
    return voices;
}

void DestroyPanned(zk::PannedVoices* voices) {
    if (voices == nullptr) return;
    // The destructor is called by hand because the object was placed in an aligned block; delete
    // would return the memory to the wrong allocator.
    voices->~PannedVoices();
    zk::platform::FreeAligned(voices);
}

void SetPannedPan(zk::PannedVoices* voices, int32_t voice, double pan) {
    // A voice outside the range is ignored, so the caller gets no sign that nothing was set.
    if (voice >= 0 && voice < zk::kPannedVoices) voices->output.pans.Set(voice, pan);
}

void RestartPanned(zk::PannedVoices* voices) { voices->output.ResetStream(); }

// The machine's own signal path does the work, while the handle carries the second output's state
// and pans. No lock is taken here; the signal path takes it through `host`, and holding it around
// this call would nest the two.
bool ProcessPanned(zk::HostMachineBase* machine, zk::PannedVoices* voices, const float* heard, float* left,
                   float* right, int32_t count, int32_t mode) {
    zk::ChordMachine* chordMachine = ChordMachineOf(machine);
    zk::MachineFrameHost host(*chordMachine);
    return chordMachine->signalPath.ProcessPanned(heard, left, right, count, mode, host, voices->output);
}

}  // namespace

// The live voices' handle: the engine and its pans, which the library alone lays out.
struct zk::LiveVoices {
    LiveVoices(int32_t sessionRate, double lowestPitchHz) : path(sessionRate, lowestPitchHz) {}
    zk::LivePath path;
    zk::PanGains pans;
};

namespace {

static_assert(zk::kLiveVoices == zk::kVoiceCount, "a pan for every voice");

// Unlike the panned handle, this one comes from plain new, so DestroyLive pairs it with delete.
// Running out of memory is turned into null, so that bad_alloc does not cross the table into the
// caller.
zk::LiveVoices* CreateLive(int32_t sessionRate, double lowestPitchHz, const double* pans) {
    zk::LiveVoices* voices = nullptr;
    try {
        voices = new zk::LiveVoices(sessionRate, lowestPitchHz);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // With null `pans` the loop never starts and the gains keep the values their constructor gave
    // them.
    for (int32_t v = 0; v < zk::kLiveVoices && pans != nullptr; ++v) voices->pans.Set(v, pans[v]);
    return voices;
}

void DestroyLive(zk::LiveVoices* voices) { delete voices; }

void SetLivePan(zk::LiveVoices* voices, int32_t voice, double pan) {
    if (voice >= 0 && voice < zk::kLiveVoices) voices->pans.Set(voice, pan);
}

// Only the lowest pitch can be changed on an existing handle. The session rate is given at
// creation alone, so a new rate needs a new handle.
void ConfigureLive(zk::LiveVoices* voices, double lowestPitchHz) { voices->path.Configure(lowestPitchHz); }
int32_t LiveLatency(const zk::LiveVoices* voices) { return voices->path.LatencySamples(); }
// Resets the engine only; the pans are a separate member and stay as they were set.
void RestartLive(zk::LiveVoices* voices) { voices->path.Reset(); }

// Joins two objects for one block: the engine and pans from the handle, the signal path and lock
// from the machine. Both must stay alive until it returns.
bool ProcessLive(zk::HostMachineBase* machine, zk::LiveVoices* voices, const float* heard, float* left,
                 float* right, int32_t count, int32_t mode) {
    zk::ChordMachine* chordMachine = ChordMachineOf(machine);
    zk::MachineFrameHost host(*chordMachine);
    return voices->path.Process(chordMachine->signalPath, host, heard, left, right, &voices->pans, count, mode);
}

const zk::StatusTable kStatusTable{zk::kStatusTableVersion, CopyMachineSnapshot};
const zk::VoiceOptionsTable kVoiceOptionsTable{zk::kVoiceOptionsTableVersion, SetMachineOptions};
// The entries are matched by position. DestroyPanned and RestartPanned have the same signature, so
// swapping them would still compile and would free a handle that the caller goes on using.
const zk::PannedTable kPannedTable{zk::kPannedTableVersion, CreatePanned, DestroyPanned,
                                   SetPannedPan,              RestartPanned, ProcessPanned};
// The same care applies here: DestroyLive and RestartLive are interchangeable to the compiler.
const zk::LiveTable kLiveTable{zk::kLiveTableVersion, CreateLive,  DestroyLive, SetLivePan,
                               ConfigureLive,         LiveLatency, RestartLive, ProcessLive};

}  // namespace

// The extension tables (boundary/machine_extensions.h): native builds only, so
// that the Windows DLL keeps exactly its two exports.
ZK_EXPORT const void* GetMachineExtension(const char* name) {
    // A null or unknown name gives null, so a caller can probe for a table. The result is untyped:
    // the name alone decides which table type the caller may cast it to. The tables are static and
    // must not be freed.
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, zk::kStatusTableName) == 0) return &kStatusTable;
    if (std::strcmp(name, zk::kVoiceOptionsTableName) == 0) return &kVoiceOptionsTable;
    if (std::strcmp(name, zk::kPannedTableName) == 0) return &kPannedTable;
    if (std::strcmp(name, zk::kLiveTableName) == 0) return &kLiveTable;
    return nullptr;
}
#endif

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    // Only the load of the library is acted on; thread notices and unloading pass through.
    // Returning FALSE on attach would make the load fail.
    if (reason == DLL_PROCESS_ATTACH) zk::platform::KeepLibraryModule(module);
    return TRUE;
}
#endif
