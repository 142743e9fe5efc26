/*
 * Loads a shared library, looks up its exports by name and publishes them as plain pointers. The
 * platform differences sit in OpenModule, FindExport and CloseModule, so Open and Close read the
 * same on each system. One object holds at most one library, because Open closes the previous one
 * first. The published pointers lead into the loaded module and must not be used after Close,
 * another Open or destruction.
 */
#include "host/plugin_library.h"

#include "boundary/machine_extensions.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#include <climits>
#endif

namespace zk {
namespace {

#if defined(_WIN32)

void* OpenModule(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load the plug-in library '" + path + "' (error " + std::to_string(GetLastError()) + ")";
    }
    return module;
}

void* FindExport(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

#else

void* OpenModule(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here, with a message, and not at their first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // Read once into a variable, because dlerror clears its message when called.
        const char* reason = dlerror();
        error = "cannot load the plug-in library '" + path + "': " + (reason ? reason : "unknown");
    }
    return module;
}

void* FindExport(void* module, const char* name) { return dlsym(module, name); }

void CloseModule(void* module) { dlclose(module); }

#endif

// The table `name` when the library offers it at `version`, else null.
template <class Table>
const Table* OfferedTable(GetMachineExtensionFunction getExtension, const char* name, int32_t version) {
    const auto* table = static_cast<const Table*>(getExtension(name));
    // Versions must be equal; a newer table counts as absent too.
    return table != nullptr && table->version == version ? table : nullptr;
}

}  // namespace

PluginLibrary::~PluginLibrary() { Close(); }

bool PluginLibrary::Open(const std::string& path, std::string& error) {
    Close();
    handle_ = OpenModule(path, error);
    if (handle_ == nullptr) return false;
    getInfo = reinterpret_cast<GetInfoFunction>(FindExport(handle_, "GetInfo"));
    createMachine = reinterpret_cast<CreateMachineFunction>(FindExport(handle_, "CreateMachine"));
    if (getInfo == nullptr || createMachine == nullptr) {
        error = "'" + path + "' does not export GetInfo and CreateMachine";
        // Unloads the module and clears whichever of the two exports was found.
        Close();
        return false;
    }
    const auto getExtension =
        reinterpret_cast<GetMachineExtensionFunction>(FindExport(handle_, kMachineExtensionExport));
    // Optional: without this export the tables stay null from Close and Open still succeeds.
    if (getExtension != nullptr) {
        statusTable = OfferedTable<StatusTable>(getExtension, kStatusTableName, kStatusTableVersion);
        voiceOptionsTable =
            OfferedTable<VoiceOptionsTable>(getExtension, kVoiceOptionsTableName, kVoiceOptionsTableVersion);
        pannedTable = OfferedTable<PannedTable>(getExtension, kPannedTableName, kPannedTableVersion);
        liveTable = OfferedTable<LiveTable>(getExtension, kLiveTableName, kLiveTableVersion);
    }
    return true;
}

void PluginLibrary::Close() {
    // The check lets Close run on an object that never opened anything, or twice in a row.
    if (handle_ != nullptr) CloseModule(handle_);
    handle_ = nullptr;
    getInfo = nullptr;
    createMachine = nullptr;
    statusTable = nullptr;
    voiceOptionsTable = nullptr;
    pannedTable = nullptr;
    liveTable = nullptr;
}

#if defined(_WIN32)

std::string DefaultPluginPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    const auto slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return folder + "zk chord.dll";
}

#else

// Beside the executable (a build folder), else where cmake --install puts it
// for an executable in bin/: ../lib/zkchord/.
std::string DefaultPluginPath() {
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length. A failure
    // gives an empty path and then the folder "./".
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
    const auto slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
    const std::string beside = folder + "libzkchord.so";
    const std::string installed = folder + "../lib/zkchord/libzkchord.so";
    // The installed path wins only if it exists and the one beside does not. With neither present,
    // the path beside is returned and shows up in Open's error.
    return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed : beside;
}

#endif

}  // namespace zk
