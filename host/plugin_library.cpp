#include "host/plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#include <climits>
#endif

namespace zk {

PluginLibrary::~PluginLibrary() { Close(); }

#if defined(_WIN32)

bool PluginLibrary::Open(const std::string& path, std::string& error) {
    Close();
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load the plug-in library '" + path + "' (error " +
                std::to_string(GetLastError()) + ")";
        return false;
    }
    handle_ = module;
    getInfo = reinterpret_cast<GetInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetInfo")));
    createMachine = reinterpret_cast<CreateMachineFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateMachine")));
    if (getInfo == nullptr || createMachine == nullptr) {
        error = "'" + path + "' does not export GetInfo and CreateMachine";
        Close();
        return false;
    }
    return true;
}

void PluginLibrary::Close() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    getInfo = nullptr;
    createMachine = nullptr;
}

std::string DefaultPluginPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    const auto slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return folder + "zk chord.dll";
}

#else

bool PluginLibrary::Open(const std::string& path, std::string& error) {
    Close();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error = "cannot load the plug-in library '" + path + "': " + (reason ? reason : "unknown");
        return false;
    }
    getInfo = reinterpret_cast<GetInfoFunction>(dlsym(handle_, "GetInfo"));
    createMachine = reinterpret_cast<CreateMachineFunction>(dlsym(handle_, "CreateMachine"));
    if (getInfo == nullptr || createMachine == nullptr) {
        error = "'" + path + "' does not export GetInfo and CreateMachine";
        Close();
        return false;
    }
    return true;
}

void PluginLibrary::Close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    getInfo = nullptr;
    createMachine = nullptr;
}

std::string DefaultPluginPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
    const auto slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
    return folder + "libzkchord.so";
}

#endif

}  // namespace zk
