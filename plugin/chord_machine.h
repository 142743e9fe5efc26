// The machine instance: one object from one allocation, its fields in the
// order the host's world expects (the first five come from HostMachineBase,
// the signal path's fields follow the status window's two). Nothing in it is
// allocated separately, and nothing is allocated while it runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/frame_host.h"
#include "dsp/frame_transform.h"
#include "dsp/signal_path.h"
#include "plugin/machine_interface.h"
#include "plugin/parameters.h"
#include "platform/lock.h"
#include "platform/window.h"
#include "ui/status_source.h"

namespace zk {

class ChordMachine;

// The status window's view of a machine: the snapshot under the machine's lock.
class MachineStatusSource final : public StatusSource {
public:
    explicit MachineStatusSource(ChordMachine& owner);
    StatusSnapshot CopyStatusSnapshot() override;

private:
    ChordMachine& machine_;
};

class ChordMachine : public AdaptedMachine {
public:
    // Allocates and constructs one machine; null when the memory cannot be had.
    static ChordMachine* Create();

    // Main interface operations replaced or given their bodies here. Unless
    // said otherwise each runs on the host's processing thread, one call at a
    // time, and neither allocates nor blocks.

    // 1: closes the status window (may wait up to 5 s for its thread), deletes
    // the lock and the adapter, frees the memory when flags & 1.
    void* Destroy(unsigned flags) override;
    // 3: takes the parameter bytes over under the lock; posts a refresh after it.
    void ApplyParameters() override;
    // 9: any thread. 0 opens the status window on the calling thread (creates a
    // window: allocates); 1 shows a modal About box (blocks until dismissed).
    void Command(int32_t commandIndex) override;
    // 10: takes the lock.
    void SetTrackCount(int32_t trackCount) override;
    // 15: any thread; takes no lock. Shares one text buffer between all machines.
    const char* DescribeParameterValue(int32_t parameterIndex, int32_t value) override;
    // 20: the extension the host registered with Init.
    MachineExtension* GetExtension() override;
    void Operation21(HostValue) override;
    // 22, 23: called by the adapter. Take the lock twice per frame (pitch and onset marks).
    bool ProcessMono(float* samples, int32_t count, int32_t mode) override;
    bool ProcessStereo(float* samples, int32_t count, int32_t mode) override;
    // 24: called by the adapter; takes the lock for the tracker and voices.
    void Reset(HostValue ignored) override;
    void Operation25(HostValue) override;

    // Field 8 on.
    GlobalParams globalParams;
    TrackParams trackParams[kMaxTracks];
    std::atomic<platform::WindowHandle> statusWindow;
    int32_t refreshPending;
    SignalPath signalPath;
    platform::LockStorage lock;
    // Beyond the host's fields: the transforms' scratch and the window's view.
    TransformScratch transformScratch;
    MachineStatusSource statusSource;

private:
    ChordMachine();
    void ApplyDefaultSettings();
};

// What a frame of the machine needs: its lock, its status window, the host's rate.
class MachineFrameHost final : public FrameHost {
public:
    explicit MachineFrameHost(ChordMachine& machine) : machine_(machine) {}
    void LockState() override;
    void UnlockState() override;
    void RequestStatusRefresh() override;
    int32_t SampleRate() override;

private:
    ChordMachine& machine_;
};

}  // namespace zk
