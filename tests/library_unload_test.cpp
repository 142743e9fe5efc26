// The native plug-in library is really unloaded by dlclose after its status
// window was opened, on the host's thread and on a thread that has ended since:
// nothing of the window layer keeps it mapped. Its own executable, so that no
// other test holds the library open.
//
//   zkchord_library_unload_test [LIBRARY]   default: libzkchord.so beside it

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/plugin_library.h"
#include "host/stand_in_host.h"

namespace {

std::string g_libraryPath;

bool IsMapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// One load: a machine whose window is opened on `windowThread` (this thread
// when false) and closed again by Command 0 and Destroy, then the unload.
void LoadOpenWindowsAndUnload(bool onAnotherThread) {
    zk::PluginLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(g_libraryPath, error)) << error;
    ASSERT_TRUE(IsMapped(g_libraryPath));
    {
        zk::HostSession session(library);
        ASSERT_TRUE(session.Create());
        session.Init();
        const auto openTwice = [&session] {
            session.machine->Command(0);
            session.machine->Command(0);  // replaces the first window
        };
        if (onAnotherThread) {
            std::thread(openTwice).join();  // its windows end with it
        } else {
            openTwice();
        }
        std::vector<float> tone(44100, 1000.0f);
        session.ProcessMono(tone.data(), static_cast<int32_t>(tone.size()));
        session.Destroy();
    }
    library.Close();
}

class LibraryUnload : public testing::TestWithParam<bool> {};

TEST_P(LibraryUnload, DlcloseUnmapsTheLibraryAfterAWindowWasOpened) {
    ASSERT_FALSE(IsMapped(g_libraryPath)) << "loaded before the test";
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        LoadOpenWindowsAndUnload(GetParam());
        EXPECT_FALSE(IsMapped(g_libraryPath));
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, LibraryUnload, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& thread) {
                             return std::string(thread.param ? "WindowOnAnEndedThread"
                                                             : "WindowOnTheHostThread");
                         });

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    g_libraryPath = argc > 1 ? argv[1] : zk::DefaultPluginPath();
    return RUN_ALL_TESTS();
}
