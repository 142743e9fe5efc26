// The machine's two host-facing tables: the main interface (25 operations,
// declared by HostMachineBase and AdaptedMachine) and MachineExtension (68).
// Threads: the host calls every operation from its processing thread, one call
// at a time, except DescribeParameterValue and Command, which it may call at any
// time from any thread. Each declaration below says which thread calls it,
// whether it takes the machine's lock and whether it can allocate or block.
// Only ApplyParameters, SetTrackCount, Reset, the frame step (ProcessMono,
// ProcessStereo) and the status window's copy take the lock. Command 0 creates a
// window, Init and Destroy run the host's adapter code and Destroy can wait up
// to 5 s for the status window's thread; the audio calls never allocate, and wait
// for nothing but the lock.
#pragma once

#include <cstdint>

#include "boundary/host_objects.h"
#include "boundary/parameters.h"

namespace zk {

// The second interface, registered with the host by Init. Every operation runs
// on the processing thread and takes no lock. Its forwarding operations (4, 5,
// 6, 7, 9) make one call into the adapter with the arguments unchanged, so they
// cost what the host's adapter costs; the rest return constants and neither
// allocate nor block.
class MachineExtension {
public:
    MachineExtension();

    virtual int32_t Operation1(HostValue);                                 // 1
    virtual bool Operation2(HostValue);                                    // 2
    virtual void Operation3(HostValue, HostValue);                         // 3
    virtual HostValue Operation4(HostValue, HostValue);                    // 4: adapter 2
    virtual HostValue Operation5(HostValue);                               // 5: adapter 3
    virtual HostValue Operation6(HostValue, HostValue);                    // 6: adapter 4
    virtual HostValue Operation7(HostValue, HostValue, HostValue);         // 7: adapter 6
    virtual void Operation8(HostValue, HostValue, HostValue);              // 8
    virtual HostValue Operation9(HostValue, HostValue);                    // 9: adapter 5
    virtual bool Operation10(HostValue, HostValue, HostValue);             // 10
    virtual void Operation11(HostValue, HostValue);                        // 11
    virtual void Operation12(HostValue, HostValue);                        // 12
    virtual void Operation13(HostValue);                                   // 13
    virtual void Operation14(HostValue, HostValue);                        // 14
    virtual void Operation15(HostValue, HostValue);                        // 15
    virtual void Operation16(HostValue, HostValue, HostValue);             // 16
    virtual int32_t Operation17(HostValue);                                // 17
    virtual void Operation18(HostValue);                                   // 18
    virtual void Operation19();                                            // 19
    virtual void Operation20();                                            // 20
    virtual bool Operation21(HostValue);                                   // 21
    virtual void Operation22(HostValue);                                   // 22
    virtual void Operation23(HostValue, HostValue);                        // 23
    virtual int32_t Operation24(HostValue);                                // 24
    virtual void Operation25(HostValue);                                   // 25
    virtual void Operation26(HostValue);                                   // 26
    virtual bool Operation27();                                            // 27
    virtual bool Operation28(HostValue);                                   // 28
    virtual int32_t GetDelay();                                            // 29
    virtual void Operation30(HostValue, HostValue, HostValue, HostValue, HostValue);  // 30
    virtual void Operation31();                                            // 31
    virtual void Operation32();                                            // 32
    virtual void Operation33(HostValue, HostValue, HostValue);             // 33
    virtual void Operation34(HostValue, HostValue, HostValue, HostValue, HostValue);  // 34
    virtual void Operation35(HostValue);                                   // 35
    virtual bool Operation36();                                            // 36
    virtual void Operation37();
    virtual void Operation38();
    virtual void Operation39();
    virtual void Operation40();
    virtual void Operation41();
    virtual void Operation42();
    virtual void Operation43();
    virtual void Operation44();
    virtual void Operation45();
    virtual void Operation46();
    virtual void Operation47();
    virtual void Operation48();
    virtual void Operation49();
    virtual void Operation50();
    virtual void Operation51();
    virtual void Operation52();
    virtual void Operation53();
    virtual void Operation54();
    virtual void Operation55();
    virtual void Operation56();
    virtual void Operation57();
    virtual void Operation58();
    virtual void Operation59();
    virtual void Operation60();
    virtual void Operation61();
    virtual void Operation62();
    virtual void Operation63();
    virtual void Operation64();
    virtual void Operation65();
    virtual void Operation66();
    virtual void Operation67();
    virtual void Operation68();                                            // 68

    HostInputAdapter* adapter;  // set by Init; null until then
    int32_t delaySamples;       // output latency, 2048
};

// Layer 1: the five fields the host reaches directly, and operations 1 to 19
// with their default behaviours.
class HostMachineBase {
public:
    // The defaults do nothing (or return a constant): no lock, no allocation, no
    // blocking. What an override adds is said where it is declared.

    // 1: the host's delete, processing thread. Destroys the machine and, when flags & 1, frees it.
    virtual void* Destroy(unsigned flags);
    virtual void Init(HostValue value);                                         // 2: processing thread
    virtual void ApplyParameters();                                             // 3: processing thread
    virtual bool ProcessAudio(HostValue, HostValue, HostValue);                 // 4: processing thread
    virtual bool ProcessAudioExtended(HostValue, HostValue, HostValue, HostValue);  // 5: processing thread
    virtual void Operation6();                                                  // 6: processing thread
    virtual void Operation7(HostValue);                                         // 7: processing thread
    virtual void Operation8();                                                  // 8: processing thread
    virtual void Command(int32_t commandIndex);                                 // 9: any thread
    virtual void SetTrackCount(int32_t trackCount);                             // 10: processing thread
    virtual void Operation11(HostValue);                                        // 11: processing thread
    virtual bool Operation12(HostValue);                                        // 12: processing thread
    virtual void Operation13(HostValue, HostValue, HostValue);                  // 13: processing thread
    virtual void Operation14(HostValue);                                        // 14: processing thread
    virtual const char* DescribeParameterValue(int32_t parameterIndex, int32_t value);  // 15: any thread
    virtual int32_t Operation16();                                              // 16: processing thread
    virtual bool Operation17(HostValue, HostValue, HostValue);                  // 17: processing thread
    virtual void Operation18();                                                 // 18: processing thread
    virtual int32_t Operation19(HostValue);                                     // 19: processing thread

    GlobalParams* globalValues;  // where the host writes the global bytes
    TrackParams* trackValues;    // where the host writes track 0's bytes, then 1's...
    void* extraValues;           // the host's; never touched by the machine
    HostInfo* hostInfo;          // stored by the host before Init
    HostCallbacks* callbacks;    // stored by the host before Init

protected:
    HostMachineBase();
    ~HostMachineBase() = default;
};

// Layer 2: owns the host's adapter and the extension, and hands the host's
// work calls to the adapter. The hand-overs take no lock; they run the adapter's code.
class AdaptedMachine : public HostMachineBase {
public:
    // 1: processing thread; no lock. Deletes the adapter through the host's code (which frees it).
    void* Destroy(unsigned flags) override;
    // 2: processing thread; no lock. The host's callbacks create the adapter (they allocate).
    void Init(HostValue value) override;
    bool ProcessAudio(HostValue, HostValue, HostValue) override;  // 4: hand-over to the adapter
    bool ProcessAudioExtended(HostValue, HostValue, HostValue, HostValue) override;  // 5: hand-over
    void Operation7(HostValue) override;                          // 7: hand-over to the adapter

    // 20: processing thread; no lock, no allocation, no blocking.
    virtual MachineExtension* GetExtension() = 0;
    virtual void Operation21(HostValue) = 0;                             // 21: processing thread
    // 22: processing thread (through the adapter). Mono samples in place; count samples;
    // returns whether any is audible.
    virtual bool ProcessMono(float* samples, int32_t count, int32_t mode) = 0;
    // 23: processing thread (through the adapter). Interleaved pairs in place; count pairs.
    virtual bool ProcessStereo(float* samples, int32_t count, int32_t mode) = 0;
    virtual void Reset(HostValue ignored) = 0;                           // 24: processing thread
    virtual void Operation25(HostValue) = 0;                             // 25: processing thread

    HostInputAdapter* inputAdapter;  // owned; null before Init
    MachineExtension extension;

protected:
    AdaptedMachine();
    ~AdaptedMachine() = default;
};

}  // namespace zk
