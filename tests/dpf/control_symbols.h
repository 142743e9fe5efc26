// The stereo plug-in's controls by symbol, for hosts of formats that know
// parameters only by name (VST3): the name of the input or output control of
// that symbol, from the one control table. Plain code, no test framework.
#pragma once

#include <cstdint>
#include <string>

#include "chain/plugin_controls.h"
#include "dpf/parameter_table.h"

namespace zk::test {

// The control's name, or "" when no parameter has that symbol.
inline std::string ControlName(const std::string& symbol) {
    const dpf::ParameterTable table;
    for (uint32_t index = 1; index < table.Count(); ++index) {
        PortInfo info;
        DescribePort(table.PortId(index), info, nullptr);
        if (symbol == info.symbol) return info.name;
    }
    return "";
}

}  // namespace zk::test
