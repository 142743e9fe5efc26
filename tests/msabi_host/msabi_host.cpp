// A host built the way studio hosts on Windows are built: with the Microsoft
// C++ ABI (virtual destructors as one scalar deleting slot, thiscall members),
// no C runtime, only kernel32. It loads "zk chord.dll", reads its descriptor,
// runs one machine's whole life cycle and checks what it sees. Its own view of
// the tables is declared here independently, so a wrong slot in the plug-in
// shows up as a failed check or a crash. Exit code 0 means every check passed.

typedef unsigned int Size;

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void* __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags, Size size);
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* block);
int _fltused = 0;
void* memset(void* target, int value, Size size) {
    unsigned char* bytes = static_cast<unsigned char*>(target);
    for (Size i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value);
    return target;
}
void* memcpy(void* target, const void* source, Size size) {
    unsigned char* to = static_cast<unsigned char*>(target);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    for (Size i = 0; i < size; ++i) to[i] = from[i];
    return target;
}
}

void* operator new(Size size) { return HeapAlloc(GetProcessHeap(), 8, size); }
void operator delete(void* block) { HeapFree(GetProcessHeap(), 0, block); }
void operator delete(void* block, Size) { HeapFree(GetProcessHeap(), 0, block); }

namespace {

int failures = 0;

Size Length(const char* text) {
    Size n = 0;
    while (text[n] != 0) ++n;
    return n;
}

void Print(const char* text) {
    unsigned long written = 0;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, Length(text), &written, nullptr);
}

void PrintNumber(int value) {
    char digits[16];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    char text[17];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = 0;
    Print(text);
}

bool Same(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

void Check(bool ok, const char* what) {
    if (ok) return;
    ++failures;
    Print("FAILED: ");
    Print(what);
    Print("\n");
}

void CheckInt(int actual, int expected, const char* what) {
    if (actual == expected) return;
    ++failures;
    Print("FAILED: ");
    Print(what);
    Print(": got ");
    PrintNumber(actual);
    Print(", expected ");
    PrintNumber(expected);
    Print("\n");
}

struct Parameter {
    int type;
    const char* name;
    const char* description;
    int minValue, maxValue, noValue, flags, defaultValue;
};

struct Descriptor {
    int type, version, flags, minTracks, maxTracks, globalCount, trackCount;
    const Parameter* const* parameters;
    int extraCount;
    const void* extraTable;
    const char* name;
    const char* shortName;
    const char* author;
    const char* commands;
    int reserved;
};

class Extension {
public:
    virtual int Op1(int) = 0;
    virtual bool Op2(int) = 0;
    virtual void Op3(int, int) = 0;
    virtual int Op4(int, int) = 0;
    virtual int Op5(int) = 0;
    virtual int Op6(int, int) = 0;
    virtual int Op7(int, int, int) = 0;
    virtual void Op8(int, int, int) = 0;
    virtual int Op9(int, int) = 0;
    virtual bool Op10(int, int, int) = 0;
    virtual void Op11(int, int) = 0;
    virtual void Op12(int, int) = 0;
    virtual void Op13(int) = 0;
    virtual void Op14(int, int) = 0;
    virtual void Op15(int, int) = 0;
    virtual void Op16(int, int, int) = 0;
    virtual int Op17(int) = 0;
    virtual void Op18(int) = 0;
    virtual void Op19() = 0;
    virtual void Op20() = 0;
    virtual bool Op21(int) = 0;
    virtual void Op22(int) = 0;
    virtual void Op23(int, int) = 0;
    virtual int Op24(int) = 0;
    virtual void Op25(int) = 0;
    virtual void Op26(int) = 0;
    virtual bool Op27() = 0;
    virtual bool Op28(int) = 0;
    virtual int GetDelay() = 0;
};

class Callbacks;

class Machine {
public:
    virtual ~Machine() = 0;
    virtual void Init(int) = 0;
    virtual void ApplyParameters() = 0;
    virtual bool ProcessAudio(int, int, int) = 0;
    virtual bool ProcessAudioExtended(int, int, int, int) = 0;
    virtual void Op6() = 0;
    virtual void Op7(int) = 0;
    virtual void Op8() = 0;
    virtual void Command(int) = 0;
    virtual void SetTrackCount(int) = 0;
    virtual void Op11(int) = 0;
    virtual bool Op12(int) = 0;
    virtual void Op13(int, int, int) = 0;
    virtual void Op14(int) = 0;
    virtual const char* DescribeValue(int, int) = 0;
    virtual int Op16() = 0;
    virtual bool Op17(int, int, int) = 0;
    virtual void Op18() = 0;
    virtual int Op19(int) = 0;
    virtual Extension* GetExtension() = 0;
    virtual void Op21(int) = 0;
    virtual bool ProcessMono(float*, int, int) = 0;
    virtual bool ProcessStereo(float*, int, int) = 0;
    virtual void Reset(int) = 0;
    virtual void Op25(int) = 0;

    unsigned char* globalValues;
    unsigned char* trackValues;
    void* extraValues;
    int* hostInfo;
    Callbacks* callbacks;
};

Machine::~Machine() {}

// What the host's own objects observed, in order.
int events[16];
int eventCount = 0;
int adapterInitValue = 0;
int lastCrossed = 0;
bool adapterDestroyed = false;
bool machineKnownAtRegistration = false;

void Note(int event) {
    if (eventCount < 16) events[eventCount++] = event;
}

class Adapter {
public:
    virtual ~Adapter() { adapterDestroyed = true; }
    virtual int Op2(int, int) { return 2; }
    virtual int Op3(int) { return 3; }
    virtual int Op4(int, int) { return 4; }
    virtual int Op5(int a, int b) { lastCrossed = 5; return a + b; }
    virtual int Op6(int a, int b, int c) { lastCrossed = 6; return a + b + c; }
    virtual bool ProcessAudio(int samples, int count, int mode) {
        return machine->ProcessMono(reinterpret_cast<float*>(samples), count, mode);
    }
    virtual bool ProcessAudioExtended(int samples, int count, int mode, int) {
        return machine->ProcessStereo(reinterpret_cast<float*>(samples), count, mode);
    }
    virtual void Init(int value) {
        Note(9);
        adapterInitValue = value;
        machine->Reset(0);
    }
    virtual void Op10(int) {}

    Machine* machine = nullptr;
};

Adapter* createdAdapter = nullptr;
Extension* registeredExtension = nullptr;

class Callbacks {
public:
    virtual void Op1() {}
    virtual void Op2() {}
    virtual void Op3() {}
    virtual void Op4() {}
    virtual void Op5() {}
    virtual void Op6() {}
    virtual void Op7() {}
    virtual void Op8() {}
    virtual void Op9() {}
    virtual void Op10() {}
    virtual void Op11() {}
    virtual void Op12() {}
    virtual void Op13() {}
    virtual void Op14() {}
    virtual void Op15() {}
    virtual void Op16() {}
    virtual Adapter* CreateInputAdapter(int a, int b) {
        Note(17);
        Check(a == -1 && b == -1, "CreateInputAdapter receives -1, -1");
        createdAdapter = new Adapter;
        return createdAdapter;
    }
    virtual void Op18() {}
    virtual void Op19() {}
    virtual void Op20() {}
    virtual void Op21() {}
    virtual void Op22() {}
    virtual void Op23() {}
    virtual void Op24() {}
    virtual void Op25() {}
    virtual void Op26() {}
    virtual void Op27() {}
    virtual void Op28() {}
    virtual void Op29() {}
    virtual int RegisterExtension(Extension* extension) {
        Note(30);
        registeredExtension = extension;
        machineKnownAtRegistration = createdAdapter != nullptr && createdAdapter->machine != nullptr;
        return 0;
    }
};

void CheckDescriptor(const Descriptor* d) {
    CheckInt(d->type, 2, "descriptor type");
    CheckInt(d->version, 32, "descriptor version");
    CheckInt(d->flags, 16, "descriptor flags");
    CheckInt(d->minTracks, 1, "minTracks");
    CheckInt(d->maxTracks, 16, "maxTracks");
    CheckInt(d->globalCount, 7, "global parameter count");
    CheckInt(d->trackCount, 3, "track parameter count");
    CheckInt(d->extraCount, 0, "extra count");
    Check(d->extraTable == nullptr, "extra table is null");
    Check(Same(d->name, "zk chord"), "name");
    Check(Same(d->shortName, "chord"), "short name");
    Check(Same(d->author, "Ossi Quarnberg"), "author");
    Check(Same(d->commands, "Open status dialog...\nAbout zk chord..."), "commands");
    CheckInt(d->reserved, 0, "reserved");
    static const Parameter expected[10] = {
        {2, "PitchDtct", "Pitch detector enable", 0, 1, 255, 2, 1},
        {2, "Mode", "Mode", 0, 1, 255, 2, 1},
        {2, "Root", "Root", 0, 11, 255, 2, 0},
        {2, "Scale", "Scale", 0, 7, 255, 2, 0},
        {2, "ScaleShift", "Scale Shift", 0, 7, 255, 2, 0},
        {2, "VonkHack", "Vonk's Hack", 0, 1, 255, 2, 1},
        {0, "BaseNote", "Base Note", 1, 156, 0, 0, 0},
        {0, "Note", "Note", 1, 156, 0, 0, 0},
        {2, "Velocity", "Trigger velocity", 0, 128, 255, 0, 128},
        {2, "Detune", "Detune", 0, 128, 255, 2, 64},
    };
    for (int i = 0; i < 10; ++i) {
        const Parameter& p = *d->parameters[i];
        const Parameter& e = expected[i];
        Check(p.type == e.type && Same(p.name, e.name) && Same(p.description, e.description) &&
                  p.minValue == e.minValue && p.maxValue == e.maxValue && p.noValue == e.noValue &&
                  p.flags == e.flags && p.defaultValue == e.defaultValue,
              e.name);
    }
}

float samples[4096];

int Run() {
    void* library = LoadLibraryA("zk chord.dll");
    if (library == nullptr) {
        Print("FAILED: cannot load zk chord.dll\n");
        return 100;
    }
    typedef const Descriptor* (*GetInfoFunction)();
    typedef Machine* (*CreateMachineFunction)();
    auto getInfo = reinterpret_cast<GetInfoFunction>(GetProcAddress(library, "GetInfo"));
    auto createMachine = reinterpret_cast<CreateMachineFunction>(GetProcAddress(library, "CreateMachine"));
    if (getInfo == nullptr || createMachine == nullptr) {
        Print("FAILED: exports GetInfo and CreateMachine\n");
        return 101;
    }
    Check(getInfo() == getInfo(), "GetInfo returns one address");
    CheckDescriptor(getInfo());

    Machine* machine = createMachine();
    if (machine == nullptr) return 102;
    static int hostInfo[8] = {0, 0, 44100, 0, 0, 0, 0, 0};
    static Callbacks callbacks;
    machine->hostInfo = hostInfo;
    machine->callbacks = &callbacks;
    Extension* early = machine->GetExtension();
    CheckInt(early->GetDelay(), 2048, "GetDelay before Init");

    machine->Init(1234);
    CheckInt(eventCount, 3, "Init makes three host calls");
    CheckInt(events[0], 17, "Init first creates the adapter");
    CheckInt(events[1], 30, "Init then registers the extension");
    CheckInt(events[2], 9, "Init then initialises the adapter");
    CheckInt(adapterInitValue, 1234, "the adapter receives Init's value");
    Check(machineKnownAtRegistration, "the adapter knows its machine before registration");
    Check(createdAdapter->machine == machine, "the adapter's first field is the machine");
    Check(registeredExtension == early, "the registered extension is GetExtension's");

    CheckInt(registeredExtension->Op7(1, 2, 3), 6, "extension 7 reaches the adapter's 6th");
    CheckInt(lastCrossed, 6, "extension 7 crossing");
    CheckInt(registeredExtension->Op9(4, 5), 9, "extension 9 reaches the adapter's 5th");
    CheckInt(lastCrossed, 5, "extension 9 crossing");
    CheckInt(registeredExtension->Op1(7), 0, "extension 1 gives 0");
    CheckInt(machine->Op19(3), -1, "main 19 gives -1");
    CheckInt(machine->Op16(), 0, "main 16 gives 0");
    Check(!machine->Op12(1), "main 12 gives false");
    Check(Same(machine->DescribeValue(9, 100), "36 cents"), "DescribeParameterValue(9, 100)");
    Check(Same(machine->DescribeValue(3, 1), "Harm.Minor"), "DescribeParameterValue(3, 1)");

    // Three tracks C5, E5, G5 in Harmonizer mode, every other byte at its no-value.
    machine->SetTrackCount(3);
    const unsigned char global[7] = {1, 1, 0, 0, 0, 0, 0};
    const unsigned char tracks[9] = {0x51, 128, 64, 0x55, 128, 64, 0x58, 128, 64};
    for (int i = 0; i < 7; ++i) machine->globalValues[i] = global[i];
    for (int i = 0; i < 9; ++i) machine->trackValues[i] = tracks[i];
    machine->ApplyParameters();

    // A loud A4-ish tone through the host's own work call and the adapter.
    bool anyAudible = false;
    float peak = 0.0f;
    for (int block = 0; block < 24; ++block) {
        for (int i = 0; i < 512; ++i) {
            // A 440 Hz square-ish wave from a phase counter: strong partials, no libm needed.
            const int n = block * 512 + i;
            const int phase = (n * 440 * 2) / 44100;
            samples[i] = (phase & 1) != 0 ? 8000.0f : -8000.0f;
        }
        const bool audible = machine->ProcessAudio(reinterpret_cast<int>(samples), 512, 3);
        if (block < 4) Check(!audible, "the first 2048 samples are silent");
        for (int i = 0; i < 512; ++i) {
            const float a = samples[i] < 0 ? -samples[i] : samples[i];
            if (block < 4 && a != 0.0f) Check(false, "the first 2048 samples are exactly 0");
            if (a > peak) peak = a;
        }
        anyAudible = anyAudible || audible;
    }
    Check(anyAudible, "the machine sounds once the chord is set and the pitch found");
    Check(peak > 100.0f && peak < 1.0e6f, "the output level is plausible");

    delete machine;
    Check(adapterDestroyed, "destroying the machine deletes the adapter");
    return failures;
}

}  // namespace

extern "C" int HostMain() {
    const int result = Run();
    Print(result == 0 ? "msabi host: all checks passed\n" : "msabi host: checks failed\n");
    ExitProcess(static_cast<unsigned>(result));
    return result;
}
