// Helpers shared by the white-box tests: a machine made and destroyed the way
// the library does it, and a stand-in host session on the built library.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/plugin_library.h"
#include "host/stand_in_host.h"
#include "plugin/chord_machine.h"

namespace zk::test {

struct MachineDeleter {
    void operator()(ChordMachine* machine) const { machine->Destroy(1); }
};
using MachinePtr = std::unique_ptr<ChordMachine, MachineDeleter>;

inline MachinePtr MakeMachine() { return MachinePtr(ChordMachine::Create()); }

// The plug-in library built beside the test executable, loaded once.
inline const PluginLibrary& BuiltLibrary() {
    static PluginLibrary library;
    static bool opened = false;
    if (!opened) {
        std::string error;
        opened = library.Open(DefaultPluginPath(), error);
        if (!opened) ADD_FAILURE() << error;
    }
    return library;
}

}  // namespace zk::test
