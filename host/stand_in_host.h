// A stand-in for the studio host: its record, its callbacks and its input
// adapter, written from what the machine calls on them, and a session that
// drives one machine through its two exports and its tables only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/plugin_library.h"
#include "boundary/machine_interface.h"
#include "boundary/parameters.h"

namespace zk {

// What the host saw of the machine, in order (tests read it; nothing on the
// audio path writes it).
struct HostEvent {
    enum Kind { kCreateInputAdapter, kRegisterExtension, kAdapterInit, kAdapterOperation,
                kAdapterDeleted };
    Kind kind;
    int operation;                   // adapter operation number for kAdapterOperation
    std::array<HostValue, 4> values;
    bool adapterKnewMachine;         // kRegisterExtension: the adapter's machine was set
};

class StandInAdapter final : public HostInputAdapter {
public:
    explicit StandInAdapter(std::vector<HostEvent>& log) : log_(log) {}

    void* DeleteSelf(unsigned flags) override;
    // 2 to 6 record their call and answer 1000 * operation + first argument.
    HostValue Operation2(HostValue a, HostValue b) override { return Note(2, a, b); }
    HostValue Operation3(HostValue a) override { return Note(3, a); }
    HostValue Operation4(HostValue a, HostValue b) override { return Note(4, a, b); }
    HostValue Operation5(HostValue a, HostValue b) override { return Note(5, a, b); }
    HostValue Operation6(HostValue a, HostValue b, HostValue c) override { return Note(6, a, b, c); }
    // (samples, count, mode): mono.
    bool ProcessAudio(HostValue samples, HostValue count, HostValue mode) override;
    // (samples, count, mode, channels): stereo when channels is 2.
    bool ProcessAudioExtended(HostValue samples, HostValue count, HostValue mode,
                              HostValue channels) override;
    // As hosts do before a stream starts: resets the machine.
    void Init(HostValue value) override;
    void Operation10(HostValue a) override { Note(10, a); }

private:
    ~StandInAdapter() = default;
    HostValue Note(int operation, HostValue a, HostValue b = 0, HostValue c = 0);
    AdaptedMachine& Machine() const { return *static_cast<AdaptedMachine*>(machine); }

    std::vector<HostEvent>& log_;
};

class StandInCallbacks final : public HostCallbacks {
public:
    explicit StandInCallbacks(std::vector<HostEvent>& log) : log_(log) {}
    ~StandInCallbacks() = default;

    void Operation1() override {}
    void Operation2() override {}
    void Operation3() override {}
    void Operation4() override {}
    void Operation5() override {}
    void Operation6() override {}
    void Operation7() override {}
    void Operation8() override {}
    void Operation9() override {}
    void Operation10() override {}
    void Operation11() override {}
    void Operation12() override {}
    void Operation13() override {}
    void Operation14() override {}
    void Operation15() override {}
    void Operation16() override {}
    HostInputAdapter* CreateInputAdapter(int32_t a, int32_t b) override;
    void Operation18() override {}
    void Operation19() override {}
    void Operation20() override {}
    void Operation21() override {}
    void Operation22() override {}
    void Operation23() override {}
    void Operation24() override {}
    void Operation25() override {}
    void Operation26() override {}
    void Operation27() override {}
    void Operation28() override {}
    void Operation29() override {}
    HostValue RegisterExtension(MachineExtension* extension) override;

    bool giveNoAdapter = false;              // a host that fails to make an adapter
    MachineExtension* registered = nullptr;
    StandInAdapter* lastAdapter = nullptr;

private:
    std::vector<HostEvent>& log_;
};

// One parameter update as a host makes it: every byte written, either a new
// value or its parameter's no-value.
struct ParameterUpdate {
    ParameterUpdate();
    GlobalParams global;
    std::array<TrackParams, kMaxTracks> tracks;
};

// Drives one machine as a host does. The library must outlive the session.
class HostSession {
public:
    explicit HostSession(const PluginLibrary& library, int32_t sampleRate = 44100);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    bool Create();                       // CreateMachine, then stores hostInfo and callbacks
    void Init(HostValue value = 0);
    void SetTrackCount(int32_t count);
    void Apply(const ParameterUpdate& update);
    bool ProcessMono(float* samples, int32_t count, int32_t mode = 3);
    bool ProcessStereo(float* pairs, int32_t count, int32_t mode = 3);
    MachineExtension* Extension() const { return callbacks.registered; }
    void Destroy();                      // the host's delete: slot 1 with flags 1

    HostMachineBase* machine = nullptr;
    HostInfo info;
    std::vector<HostEvent> log;
    StandInCallbacks callbacks;

private:
    const PluginLibrary& library_;
};

}  // namespace zk
