// The DPF plug-in's parameters over the one control table (chain/plugin_controls.h):
// every control of the stereo plug-in in its port order, with its symbol,
// name, range, default, unit and labelled values, the latency excepted (DPF
// reports it itself). Parameter 0 is reserved and unused: with MIDI input DPF
// 1.6's VST3 glue mistreats the first parameter's id (hosts read 0 and cannot
// set it, so a reloaded session would lose it). Plain code, no DPF: built and
// tested without it. Not for the audio thread, except the accessors.
#pragma once

#include <cstdint>

#include "chain/plugin_controls.h"

namespace zk::dpf {

constexpr uint32_t kReservedParameter = 0;
constexpr uint32_t kMaxParameters = kPortIdCount + 1;
constexpr const char* kReservedSymbol = "reserved";

// How a host is to treat a parameter.
struct ParameterTraits {
    bool output;       // read-only: the plug-in writes it
    bool automatable;
    bool boolean;
    bool integer;
    bool restricted;   // only its labelled values
};

class ParameterTable {
public:
    ParameterTable();

    uint32_t Count() const { return count_; }
    // The port id behind parameter `index` (1 .. Count() - 1).
    uint32_t PortId(uint32_t index) const { return ids_[index]; }
    // The parameter of port id `id`, or Count() when it has none.
    uint32_t IndexOf(uint32_t id) const { return id < kPortIdCount ? indexOfId_[id] : count_; }
    // Range, default, style and unit of parameter `index` >= 1 (no labels).
    const PortInfo& Info(uint32_t index) const { return info_[index]; }
    ParameterTraits Traits(uint32_t index) const;

private:
    uint32_t count_ = 1;
    uint32_t ids_[kMaxParameters] = {};
    uint32_t indexOfId_[kPortIdCount] = {};
    PortInfo info_[kMaxParameters] = {};
};

// The unit as hosts print it after a value (the LV2 units' symbols), or "".
const char* UnitText(PortUnit unit);

}  // namespace zk::dpf
