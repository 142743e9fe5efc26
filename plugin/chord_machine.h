// The machine instance: one object from one allocation, its fields in the
// order the host's world expects (the first five come from HostMachineBase,
// the signal path's fields follow the status window's two). Nothing in it is
// allocated separately, and nothing is allocated while it runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/frame_host.h"
#include "dsp/signal_path.h"
#include "boundary/machine_interface.h"
#include "boundary/parameters.h"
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

    // Main interface operations replaced or given their bodies here, one line
    // each: the calling thread, the lock, and whether it can allocate or block.

    // 1: processing thread; no lock (it deletes it). Closes the status window (may
    // wait up to 5 s for its thread), deletes the adapter, frees the memory when flags & 1.
    void* Destroy(unsigned flags) override;
    // 3: processing thread; takes the lock; no allocation. Posts a refresh after it.
    void ApplyParameters() override;
    // 9: any thread; no lock. 0 opens the status window on the calling thread (creates a
    // window: allocates); 1 shows a modal About box (blocks until dismissed).
    void Command(int32_t commandIndex) override;
    // 10: processing thread; takes the lock; no allocation.
    void SetTrackCount(int32_t trackCount) override;
    // 15: any thread; no lock; no allocation. Shares one text buffer between all machines.
    const char* DescribeParameterValue(int32_t parameterIndex, int32_t value) override;
    // 20: processing thread; no lock; no allocation. The extension registered with Init.
    MachineExtension* GetExtension() override;
    void Operation21(HostValue) override;  // 21: processing thread; does nothing
    // 22, 23: processing thread, through the adapter; the lock once per frame; no allocation.
    bool ProcessMono(float* samples, int32_t count, int32_t mode) override;
    bool ProcessStereo(float* samples, int32_t count, int32_t mode) override;
    // 24: processing thread, through the adapter; the lock for the tracker and voices; no allocation.
    void Reset(HostValue ignored) override;
    void Operation25(HostValue) override;  // 25: processing thread; does nothing

    // Field 8 on.
    GlobalParams globalParams;
    TrackParams trackParams[kMaxTracks];
    std::atomic<platform::WindowHandle> statusWindow;
    int32_t refreshPending;
    SignalPath signalPath;
    platform::LockStorage lock;
    // Beyond the host's fields: the window's view.
    MachineStatusSource statusSource;

private:
    ChordMachine();
};

// What a frame of the machine needs: its lock, its status window, the host's rate.
// Processing thread; the lock calls take the machine's lock, the others never wait.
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
