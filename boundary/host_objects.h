// The host's objects as the machine calls them. Every table here is laid out as
// the host's compiler lays it out: operations in their fixed order, no C++
// virtual destructor (a destroying slot is an explicit operation taking flags),
// no overloads, and exactly the stated number of 32-bit arguments per operation.
#pragma once

#include <cstdint>

namespace zk {

// An opaque 32-bit value of the host, passed through unchanged (pointer-sized
// natively, so that host pointers survive the native build too).
using HostValue = intptr_t;

class HostMachineBase;
class MachineExtension;

// The host's record; the machine reads only its third 32-bit word.
struct HostInfo {
    int32_t firstWord;
    int32_t secondWord;
    int32_t sampleRate;  // Hz
};

// The host's adapter that turns its work calls into ProcessMono, ProcessStereo
// and Reset. Owned by the machine from Init to Destroy.
class HostInputAdapter {
public:
    virtual void* DeleteSelf(unsigned flags) = 0;                       // 1: destroys; frees when flags & 1
    virtual HostValue Operation2(HostValue, HostValue) = 0;             // 2
    virtual HostValue Operation3(HostValue) = 0;                        // 3
    virtual HostValue Operation4(HostValue, HostValue) = 0;             // 4
    virtual HostValue Operation5(HostValue, HostValue) = 0;             // 5
    virtual HostValue Operation6(HostValue, HostValue, HostValue) = 0;  // 6
    virtual bool ProcessAudio(HostValue, HostValue, HostValue) = 0;     // 7
    virtual bool ProcessAudioExtended(HostValue, HostValue, HostValue, HostValue) = 0;  // 8
    virtual void Init(HostValue) = 0;                                   // 9
    virtual void Operation10(HostValue) = 0;                            // 10

    // First data field: the machine this adapter serves, written by the machine's Init.
    HostMachineBase* machine;

protected:
    HostInputAdapter() : machine(nullptr) {}
    ~HostInputAdapter() = default;
};

// The host's services. The machine calls only operations 17 and 30; the
// others are the host's own and are declared only to keep the positions.
class HostCallbacks {
public:
    virtual void Operation1() = 0;
    virtual void Operation2() = 0;
    virtual void Operation3() = 0;
    virtual void Operation4() = 0;
    virtual void Operation5() = 0;
    virtual void Operation6() = 0;
    virtual void Operation7() = 0;
    virtual void Operation8() = 0;
    virtual void Operation9() = 0;
    virtual void Operation10() = 0;
    virtual void Operation11() = 0;
    virtual void Operation12() = 0;
    virtual void Operation13() = 0;
    virtual void Operation14() = 0;
    virtual void Operation15() = 0;
    virtual void Operation16() = 0;
    virtual HostInputAdapter* CreateInputAdapter(int32_t, int32_t) = 0;  // 17
    virtual void Operation18() = 0;
    virtual void Operation19() = 0;
    virtual void Operation20() = 0;
    virtual void Operation21() = 0;
    virtual void Operation22() = 0;
    virtual void Operation23() = 0;
    virtual void Operation24() = 0;
    virtual void Operation25() = 0;
    virtual void Operation26() = 0;
    virtual void Operation27() = 0;
    virtual void Operation28() = 0;
    virtual void Operation29() = 0;
    virtual HostValue RegisterExtension(MachineExtension* extension) = 0;  // 30

protected:
    HostCallbacks() = default;
    ~HostCallbacks() = default;
};

}  // namespace zk
