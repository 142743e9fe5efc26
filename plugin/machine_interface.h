// The machine's two host-facing tables: the main interface (25 operations,
// declared by HostMachineBase and AdaptedMachine) and MachineExtension (68).
// Threads: the host calls every operation from its processing thread, one call
// at a time, except DescribeParameterValue and Command, which it may call at any
// time. None of them allocates; only ApplyParameters, SetTrackCount, Reset and
// the frame step take the machine's lock.
#pragma once

#include <cstdint>

#include "plugin/host_objects.h"
#include "plugin/parameters.h"

namespace zk {

// The second interface, registered with the host by Init. Its forwarding
// operations hand their arguments to the adapter unchanged; the rest return constants.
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
    // 1: the host's delete. Destroys the machine and, when flags & 1, frees it.
    virtual void* Destroy(unsigned flags);
    virtual void Init(HostValue value);                                         // 2
    virtual void ApplyParameters();                                             // 3
    virtual bool ProcessAudio(HostValue, HostValue, HostValue);                 // 4
    virtual bool ProcessAudioExtended(HostValue, HostValue, HostValue, HostValue);  // 5
    virtual void Operation6();                                                  // 6
    virtual void Operation7(HostValue);                                         // 7
    virtual void Operation8();                                                  // 8
    virtual void Command(int32_t commandIndex);                                 // 9
    virtual void SetTrackCount(int32_t trackCount);                             // 10
    virtual void Operation11(HostValue);                                        // 11
    virtual bool Operation12(HostValue);                                        // 12
    virtual void Operation13(HostValue, HostValue, HostValue);                  // 13
    virtual void Operation14(HostValue);                                        // 14
    virtual const char* DescribeParameterValue(int32_t parameterIndex, int32_t value);  // 15
    virtual int32_t Operation16();                                              // 16
    virtual bool Operation17(HostValue, HostValue, HostValue);                  // 17
    virtual void Operation18();                                                 // 18
    virtual int32_t Operation19(HostValue);                                     // 19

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
// work calls to the adapter.
class AdaptedMachine : public HostMachineBase {
public:
    void* Destroy(unsigned flags) override;
    void Init(HostValue value) override;
    bool ProcessAudio(HostValue, HostValue, HostValue) override;
    bool ProcessAudioExtended(HostValue, HostValue, HostValue, HostValue) override;
    void Operation7(HostValue) override;

    virtual MachineExtension* GetExtension() = 0;                        // 20
    virtual void Operation21(HostValue) = 0;                             // 21
    // 22: mono samples in place; count samples; returns whether any is audible.
    virtual bool ProcessMono(float* samples, int32_t count, int32_t mode) = 0;
    // 23: interleaved pairs in place; count pairs.
    virtual bool ProcessStereo(float* samples, int32_t count, int32_t mode) = 0;
    virtual void Reset(HostValue ignored) = 0;                           // 24
    virtual void Operation25(HostValue) = 0;                             // 25

    HostInputAdapter* inputAdapter;  // owned; null before Init
    MachineExtension extension;

protected:
    AdaptedMachine();
    ~AdaptedMachine() = default;
};

}  // namespace zk
