// Loads a plug-in library and finds its two exports (and the optional
// extension tables), as a host does:
// dlopen natively, LoadLibraryA on Windows.
#pragma once

#include <string>

namespace zk {

class HostMachineBase;
struct MachineDescriptor;
struct StatusTable;
struct VoiceOptionsTable;
struct PannedTable;
struct LiveTable;

using GetInfoFunction = const MachineDescriptor* (*)();
using CreateMachineFunction = HostMachineBase* (*)();

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // False, with a message in `error`, when the file cannot be loaded or lacks an export.
    bool Open(const std::string& path, std::string& error);
    void Close();

    GetInfoFunction getInfo = nullptr;
    CreateMachineFunction createMachine = nullptr;
    // The extension tables (boundary/machine_extensions.h) that the library
    // offers at this host's versions; null where it has none.
    const StatusTable* statusTable = nullptr;
    const VoiceOptionsTable* voiceOptionsTable = nullptr;
    const PannedTable* pannedTable = nullptr;
    const LiveTable* liveTable = nullptr;

private:
    void* handle_ = nullptr;
};

// The plug-in built beside the running executable: "zk chord.dll" on Windows,
// libzkchord.so natively.
std::string DefaultPluginPath();

}  // namespace zk
