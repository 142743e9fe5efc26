// A Microsoft-ABI host (no C runtime, kernel32 and user32 only) that loads
// "zk chord.dll", makes a machine, runs it, destroys it and unloads the library,
// over and over, and checks that each cycle gives back what it took: the
// process's handle count, its TLS slots and its committed private memory are
// the same at the end as after a warm-up, and the library is really unmapped
// after every FreeLibrary. With --window-cycles it also opens the status window
// in each cycle (command 0), pumps it and closes it as a user would.
//
//   load_unload_host [--cycles N] [--window-cycles N]
//
// Prints the figures it measured; exit code 0 means every check passed.

#include "../msabi_host/msabi_abi.h"

extern "C" {
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) void* __stdcall GetCurrentProcess();
__declspec(dllimport) unsigned long __stdcall GetCurrentProcessId();
__declspec(dllimport) int __stdcall GetProcessHandleCount(void* process, unsigned long* count);
__declspec(dllimport) unsigned long __stdcall TlsAlloc();
__declspec(dllimport) int __stdcall TlsFree(unsigned long index);
__declspec(dllimport) unsigned long __stdcall GetTickCount();
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) const char* __stdcall GetCommandLineA();
struct MemoryRegion {
    void* base;
    void* allocationBase;
    unsigned long allocationProtect;
    Size regionSize;
    unsigned long state, protect, type;
};
__declspec(dllimport) Size __stdcall VirtualQuery(const void* address, MemoryRegion* region, Size size);

struct WindowMessage {
    void* window;
    unsigned message;
    unsigned wParam;
    long lParam;
    unsigned long time;
    long x, y;
};
__declspec(dllimport) unsigned long __stdcall GetCurrentThreadId();
__declspec(dllimport) void* __stdcall FindWindowExA(void* parent, void* after, const char* className,
                                                    const char* caption);
__declspec(dllimport) unsigned long __stdcall GetWindowThreadProcessId(void* window, unsigned long* process);
__declspec(dllimport) int __stdcall IsWindow(void* window);
__declspec(dllimport) int __stdcall PostMessageA(void* window, unsigned message, unsigned wParam, long lParam);
__declspec(dllimport) int __stdcall PeekMessageA(WindowMessage* message, void* window, unsigned first,
                                                 unsigned last, unsigned remove);
__declspec(dllimport) int __stdcall TranslateMessage(const WindowMessage* message);
__declspec(dllimport) long __stdcall DispatchMessageA(const WindowMessage* message);
}

namespace {

using msabi::Print;
using msabi::PrintNumber;

constexpr int kWarmUpCycles = 10;  // the counts measured here settle after the first few
constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kCancelButton = 2;
constexpr unsigned kPeekRemove = 1;
constexpr unsigned long kMemCommit = 0x1000;
constexpr unsigned long kMemPrivate = 0x20000;
// Committed private memory may move by a few pages as the process's own
// heaps settle; a leak of even 64 bytes a cycle exceeds this over 1,000 cycles.
constexpr long kMemoryToleranceBytes = 64 * 1024;

int failures = 0;

void Fail(const char* what, int cycle) {
    ++failures;
    Print("FAILED: ");
    Print(what);
    Print(" in cycle ");
    PrintNumber(cycle);
    Print("\n");
}

// What the process holds at one moment.
struct Footprint {
    long handles;
    long tlsSlot;  // the lowest free TLS index: it rises when a slot leaks
    long privateBytes;
};

// One entry of the system's handle table (NtQuerySystemInformation, class 16).
struct HandleEntry {
    unsigned long ownerProcess;
    unsigned char objectType, flags;
    unsigned short value;
    void* object;
    unsigned long access;
};
typedef long(__stdcall* QuerySystemInformationFunction)(unsigned long what, void* buffer,
                                                        unsigned long size, unsigned long* needed);
constexpr unsigned long kSystemHandleInformation = 16;
constexpr long kInfoLengthMismatch = static_cast<long>(0xC0000004u);

// The process's open handles. GetProcessHandleCount is asked first; Wine
// answers it with 0, so then the handles are counted in the system's table.
long OpenHandles() {
    unsigned long count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) != 0 && count != 0) {
        return static_cast<long>(count);
    }
    const auto query = reinterpret_cast<QuerySystemInformationFunction>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation"));
    if (query == nullptr) return -1;
    for (unsigned long size = 1 << 16;;) {
        void* buffer = HeapAlloc(GetProcessHeap(), 0, size);
        if (buffer == nullptr) return -1;
        const long status = query(kSystemHandleInformation, buffer, size, nullptr);
        if (status == kInfoLengthMismatch) {
            HeapFree(GetProcessHeap(), 0, buffer);
            size *= 2;
            continue;
        }
        long mine = -1;
        if (status >= 0) {
            const unsigned long entries = *static_cast<unsigned long*>(buffer);
            const HandleEntry* entry = reinterpret_cast<const HandleEntry*>(static_cast<char*>(buffer) + 4);
            const unsigned long self = GetCurrentProcessId();
            mine = 0;
            for (unsigned long i = 0; i < entries; ++i) {
                if (entry[i].ownerProcess == self) ++mine;
            }
        }
        HeapFree(GetProcessHeap(), 0, buffer);
        return mine;
    }
}

long CommittedPrivateBytes() {
    long total = 0;
    const char* address = nullptr;
    MemoryRegion region;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.state == kMemCommit && region.type == kMemPrivate) total += region.regionSize;
        const char* next = static_cast<const char*>(region.base) + region.regionSize;
        if (next <= address) break;
        address = next;
    }
    return total;
}

Footprint Measure() {
    Footprint now;
    now.handles = OpenHandles();
    const unsigned long slot = TlsAlloc();
    now.tlsSlot = static_cast<long>(slot);
    TlsFree(slot);
    now.privateBytes = CommittedPrivateBytes();
    return now;
}

class LoopAdapter : public msabi::Adapter {};

class LoopCallbacks : public msabi::Callbacks {
public:
    msabi::Adapter* CreateInputAdapter(int, int) override { return new LoopAdapter; }
    int RegisterExtension(msabi::Extension*) override { return 0; }
};

int hostInfo[8] = {0, 0, 44100, 0, 0, 0, 0, 0};
LoopCallbacks callbacks;
float samples[512];

void PumpMessages() {
    WindowMessage message;
    while (PeekMessageA(&message, nullptr, 0, 0, kPeekRemove) != 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The status window this thread owns (other programs may show theirs), or null.
void* OwnStatusWindow() {
    for (void* window = nullptr;;) {
        window = FindWindowExA(nullptr, window, "#32770", "zk chord status");
        if (window == nullptr || GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
            return window;
        }
    }
}

// Opens the status window on this thread, lets it run, and closes it with its
// Cancel command as a user would; false if it did not open or close.
bool OpenAndCloseWindow(msabi::Machine* machine) {
    machine->Command(0);
    void* window = OwnStatusWindow();
    if (window == nullptr) return false;
    PumpMessages();
    PostMessageA(window, kWmCommand, kCancelButton, 0);
    const unsigned long start = GetTickCount();
    while (IsWindow(window) != 0) {
        PumpMessages();
        if (GetTickCount() - start > 5000) return false;
        Sleep(0);
    }
    return true;
}

// One load, machine life and unload.
void Cycle(int cycle, bool withWindow) {
    void* library = LoadLibraryA("zk chord.dll");
    if (library == nullptr) return Fail("LoadLibrary", cycle);
    auto getInfo = reinterpret_cast<msabi::GetInfoFunction>(GetProcAddress(library, "GetInfo"));
    auto createMachine =
        reinterpret_cast<msabi::CreateMachineFunction>(GetProcAddress(library, "CreateMachine"));
    if (getInfo == nullptr || createMachine == nullptr) {
        FreeLibrary(library);
        return Fail("the two exports", cycle);
    }
    if (getInfo()->globalCount != 7) Fail("the descriptor", cycle);

    msabi::Machine* machine = createMachine();
    if (machine == nullptr) {
        FreeLibrary(library);
        return Fail("CreateMachine", cycle);
    }
    machine->hostInfo = hostInfo;
    machine->callbacks = &callbacks;
    machine->Init(0);
    machine->SetTrackCount(3);
    const unsigned char tracks[9] = {0x51, 128, 64, 0x55, 128, 64, 0x58, 128, 64};
    for (int i = 0; i < 9; ++i) machine->trackValues[i] = tracks[i];
    machine->ApplyParameters();
    // Past the 2048-sample delay, so that every stage of the signal path runs.
    for (int block = 0; block < 6; ++block) {
        for (int i = 0; i < 512; ++i) {
            const int phase = ((block * 512 + i) * 440 * 2) / 44100;
            samples[i] = (phase & 1) != 0 ? 8000.0f : -8000.0f;
        }
        machine->ProcessAudio(reinterpret_cast<int>(samples), 512, 3);
    }
    if (withWindow && !OpenAndCloseWindow(machine)) Fail("the status window opens and closes", cycle);
    delete machine;

    if (FreeLibrary(library) == 0) Fail("FreeLibrary", cycle);
    if (GetModuleHandleA("zk chord.dll") != nullptr) Fail("the library is unmapped after FreeLibrary", cycle);
}

void PrintFootprint(const char* label, const Footprint& f) {
    Print(label);
    Print(": handles ");
    PrintNumber(f.handles);
    Print(", lowest free TLS slot ");
    PrintNumber(f.tlsSlot);
    Print(", committed private bytes ");
    PrintNumber(f.privateBytes);
    Print("\n");
}

// Runs `cycles` cycles and checks that the footprint after them equals the one
// after the warm-up.
void RunCycles(const char* name, int cycles, bool withWindow) {
    if (cycles <= 0) return;
    Print("== ");
    Print(name);
    Print(": ");
    PrintNumber(cycles);
    Print(" load/unload cycles after ");
    PrintNumber(kWarmUpCycles);
    Print(" to warm up\n");
    const int firstFailures = failures;
    for (int i = 0; i < kWarmUpCycles; ++i) Cycle(i, withWindow);
    const Footprint before = Measure();
    const unsigned long start = GetTickCount();
    for (int i = 0; i < cycles && failures - firstFailures < 10; ++i) Cycle(kWarmUpCycles + i, withWindow);
    const unsigned long elapsed = GetTickCount() - start;
    const Footprint after = Measure();
    PrintFootprint("after warm-up", before);
    PrintFootprint("at the end   ", after);
    Print("milliseconds per cycle: ");
    PrintNumber(static_cast<long>(elapsed / static_cast<unsigned long>(cycles)));
    Print("\n");
    if (before.handles <= 0) Fail("counting the process's handles", cycles);
    if (after.handles != before.handles) Fail("the handle count stays flat", cycles);
    if (after.tlsSlot != before.tlsSlot) Fail("no TLS slot stays taken", cycles);
    if (after.privateBytes - before.privateBytes > kMemoryToleranceBytes) {
        Fail("committed private memory stays flat", cycles);
    }
}

// The number after `flag` on the command line, or `fallback`.
int Argument(const char* flag, int fallback) {
    const char* line = GetCommandLineA();
    const Size flagLength = msabi::Length(flag);
    for (; *line != 0; ++line) {
        Size i = 0;
        while (i < flagLength && line[i] == flag[i]) ++i;
        if (i != flagLength || line[i] != ' ') continue;
        const char* digit = line + i + 1;
        int value = 0;
        while (*digit >= '0' && *digit <= '9') value = value * 10 + (*digit++ - '0');
        return value;
    }
    return fallback;
}

}  // namespace

extern "C" int HostMain() {
    RunCycles("machine only", Argument("--cycles", 1500), false);
    RunCycles("with the status window", Argument("--window-cycles", 0), true);
    Print(failures == 0 ? "load/unload host: all checks passed\n" : "load/unload host: checks failed\n");
    ExitProcess(failures == 0 ? 0u : 1u);
    return failures;
}
