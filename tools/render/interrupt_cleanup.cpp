#include "tools/render/interrupt_cleanup.h"

#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zk::render {
namespace {

// The handler may only touch what is ready before it runs: the path is copied
// here when arming, and the handler does no more than unlink and re-raise.
constexpr int kSlots = 4;
char gPaths[kSlots][4096];
volatile std::sig_atomic_t gArmed[kSlots] = {};

#if defined(_WIN32)
constexpr int kSignals[] = {SIGINT, SIGTERM};
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif
constexpr int kSignalCount = static_cast<int>(sizeof kSignals / sizeof kSignals[0]);

extern "C" void RemoveAndReraise(int signal) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (gArmed[slot] == 0) continue;
#if defined(_WIN32)
        _unlink(gPaths[slot]);
#else
        unlink(gPaths[slot]);
#endif
    }
    // The default action, once this handler returns and the signal is unblocked.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

#if defined(_WIN32)
using Handler = void (*)(int);
Handler gPrevious[kSignalCount];
bool gInstalled[kSignalCount];

void Install() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (gInstalled[i]) continue;
        const Handler previous = std::signal(kSignals[i], RemoveAndReraise);
        gInstalled[i] = previous != SIG_ERR && previous != SIG_IGN;
        if (previous == SIG_IGN) std::signal(kSignals[i], SIG_IGN);
        gPrevious[i] = previous;
    }
}

void Restore() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (gInstalled[i]) std::signal(kSignals[i], gPrevious[i]);
        gInstalled[i] = false;
    }
}
#else
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount];

void Install() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (gInstalled[i]) continue;
        struct sigaction previous {};
        if (sigaction(kSignals[i], nullptr, &previous) != 0) continue;
        // A job started in the background ignores SIGINT; keep it that way.
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveAndReraise;
        sigemptyset(&action.sa_mask);
        if (sigaction(kSignals[i], &action, &gPrevious[i]) == 0) gInstalled[i] = true;
    }
}

void Restore() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (gInstalled[i]) sigaction(kSignals[i], &gPrevious[i], nullptr);
        gInstalled[i] = false;
    }
}
#endif

}  // namespace

int ArmInterruptCleanup(const std::string& path) {
    if (path.size() >= sizeof gPaths[0]) return -1;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (gArmed[slot] != 0) continue;
        std::memcpy(gPaths[slot], path.c_str(), path.size() + 1);
        gArmed[slot] = 1;
        Install();
        return slot;
    }
    return -1;
}

void DisarmInterruptCleanup(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    gArmed[slot] = 0;
    for (int other = 0; other < kSlots; ++other) {
        if (gArmed[other] != 0) return;
    }
    Restore();
}

}  // namespace zk::render
