/*
 * Joins the host's calls to one signal path and one status window. The host writes bytes through
 * the two pointers set in the constructor, and ApplyParameters hands them to the signal path under
 * the lock. Audio goes straight to the signal path, which receives a MachineFrameHost to take that
 * same lock and to request refreshes from within a block. The status window reads the other way,
 * through statusSource, which copies a snapshot under the lock. Destroy has to be the last call,
 * since it deletes the lock.
 */
#include "plugin/chord_machine.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <type_traits>

#include "dsp/path_snapshot.h"
#include "platform/memory.h"
#include "ui/commands.h"
#include "ui/status_dialog.h"

namespace zk {

ChordMachine* ChordMachine::Create() {
    void* block = platform::AllocateAligned(sizeof(ChordMachine));
    // Constructed in place in an aligned block, so the memory must go back through FreeAligned, as
    // Destroy does, and never through delete.
    return block != nullptr ? new (block) ChordMachine() : nullptr;
}

// Every field gets a defined value: the parameters' defaults, no tracks, and the
// signal path as Reset leaves it, so that the output lags the input by the
// reported 2048 samples even for a host that never calls Reset.
ChordMachine::ChordMachine()
    : globalParams{kByteNoValue, kByteNoValue, kByteNoValue, kByteNoValue,
                   kByteNoValue, kByteNoValue, kNoteNoValue},
      statusWindow(nullptr),
      refreshPending(0),
      signalPath{},
      statusSource(*this) {
    std::fill(std::begin(trackParams), std::end(trackParams),
              TrackParams{kNoteNoValue, kByteNoValue, kByteNoValue});
    globalValues = &globalParams;
    trackValues = trackParams;
    // Must come before Reset below, which takes this lock.
    platform::InitializeLock(lock);
    signalPath.ApplyDefaults(DefaultGlobalBytes());
    Reset(0);
}

// Destroy releases the memory without a destructor call: nothing in it needs one.
static_assert(std::is_trivially_destructible_v<ChordMachine>);

void* ChordMachine::Destroy(unsigned flags) {
    // The window goes first: until it is closed it may ask for a snapshot, which takes the lock
    // deleted on the next line.
    CloseStatusWindow(statusSource);
    platform::DeleteLock(lock);
    // Passes 0 so that the base class does not free the block; the flag is acted on only below,
    // after the last use of a field.
    AdaptedMachine::Destroy(0);
    if ((flags & 1) != 0) platform::FreeAligned(this);
    return this;
}

void ChordMachine::ApplyParameters() {
    bool changed = false;
    {
        platform::ScopedLock guard(lock);
        changed = signalPath.ApplyBytes(globalParams, trackParams);
    }
    if (changed) RequestStatusRefresh(statusSource);
}

void ChordMachine::Command(int32_t commandIndex) { RunMachineCommand(commandIndex, statusSource); }

void ChordMachine::SetTrackCount(int32_t count) {
    platform::ScopedLock guard(lock);
    signalPath.SetTrackCount(count);
}

const char* ChordMachine::DescribeParameterValue(int32_t parameterIndex, int32_t value) {
    return DescribeParameterText(parameterIndex, value);
}

MachineExtension* ChordMachine::GetExtension() { return &extension; }
void ChordMachine::Operation21(HostValue) {}
void ChordMachine::Operation25(HostValue) {}

bool ChordMachine::ProcessMono(float* samples, int32_t count, int32_t mode) {
    MachineFrameHost host(*this);
    return signalPath.ProcessMono(samples, count, mode, host);
}

bool ChordMachine::ProcessStereo(float* samples, int32_t count, int32_t mode) {
    // Each chunk goes through the main interface's ProcessMono, as a host's override would.
    AdaptedMachine& mainInterface = *this;
    return signalPath.ProcessStereo(samples, count, mode,
                                    [&mainInterface](float* mono, int32_t length, int32_t m) {
                                        return mainInterface.ProcessMono(mono, length, m);
                                    });
}

void ChordMachine::Reset(HostValue) {
    // Runs outside the lock, so it must not touch anything the status snapshot reads; such state
    // belongs in ResetSharedState.
    signalPath.ResetStream();
    platform::ScopedLock guard(lock);
    signalPath.ResetSharedState();
}

// The base is bound to two of the machine's fields, so statusSource must stay declared after them
// in ChordMachine: members are initialised in declaration order.
MachineStatusSource::MachineStatusSource(ChordMachine& owner)
    : StatusSource(owner.statusWindow, owner.refreshPending), machine_(owner) {}

StatusSnapshot MachineStatusSource::CopyStatusSnapshot() {
    platform::ScopedLock guard(machine_.lock);
    return SnapshotOf(machine_.signalPath);
}

void MachineFrameHost::LockState() { platform::EnterLock(machine_.lock); }
void MachineFrameHost::UnlockState() { platform::LeaveLock(machine_.lock); }
// The zk:: is needed: inside this class the plain name finds this member, which takes no argument
// and hides the free function.
void MachineFrameHost::RequestStatusRefresh() { zk::RequestStatusRefresh(machine_.statusSource); }
int32_t MachineFrameHost::SampleRate() {
    // A rate of 0 stands for "not known yet", while the host has not stored its info.
    return machine_.hostInfo != nullptr ? machine_.hostInfo->sampleRate : 0;
}

}  // namespace zk
