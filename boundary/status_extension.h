// The status extension: a third export that the native plug-in library offers
// beside GetInfo and CreateMachine, for hosts that show what a machine is
// doing (the render tool's --status and --trace), choose the signal path's
// options that the machine's parameters do not have (--detector, --formants)
// or pan its voices into two outputs (--pan).
// The Windows DLL does not export it: a Windows host knows only the two
// exports and the machine's tables.
#pragma once

#include <cstdint>

#include "ui/status_text.h"

namespace zk {

class HostMachineBase;

// The name of the export; it returns the extension's table, the same address
// on every call, valid while the library is loaded.
constexpr const char* kStatusExtensionExport = "GetStatusExtension";
constexpr int32_t kStatusExtensionVersion = 3;
// Voices in the pans a host gives: one per track.
constexpr int32_t kPannedVoices = 16;

struct MachineStatusExtension {
    int32_t version;  // kStatusExtensionVersion
    // What the status window of `machine` (made by this library's CreateMachine)
    // would show: the snapshot its window copies. Any thread; takes the
    // machine's lock for the copy, as the window does; no allocation, no
    // waiting for anything but that lock. Between frames it shows the state of
    // the last frame run (pitch, note), so a host that cuts its calls at frame
    // boundaries can read every frame's pitch.
    void (*copySnapshot)(HostMachineBase* machine, StatusSnapshot* snapshot);
    // Chooses the pitch detector (0 spectral, 1 periodicity) and the formants
    // (0 shift, 1 preserve) of `machine`; other values are the defaults 0.
    // Any thread; takes the machine's lock; no allocation. The choice holds
    // until the next call, across resets; a new machine starts at 0, 0.
    void (*setOptions)(HostMachineBase* machine, int32_t detector, int32_t formants);
    // Panned voices: the host gives a record of `pannedBytes` bytes, aligned
    // to `pannedAlignment`, for the second output's state. `startPanned` makes
    // it a silent stream with voice v's pan at pans[v] (-1 left .. +1 right);
    // call it when the machine's stream starts (after Init, or a reset).
    // Any thread; no allocation.
    uint32_t pannedBytes;
    uint32_t pannedAlignment;
    void (*startPanned)(void* record, const double* pans);
    // As ProcessMono, but `heard` is processed and each voice goes into `left`
    // and `right` with its pan (`left` may be `heard`); returns whether any
    // output sample is audible. Processing thread; takes the machine's lock
    // once per frame, as ProcessMono does; no allocation.
    bool (*processPanned)(HostMachineBase* machine, void* record, const float* heard, float* left,
                          float* right, int32_t count, int32_t mode);
};

using GetStatusExtensionFunction = const MachineStatusExtension* (*)();

}  // namespace zk
