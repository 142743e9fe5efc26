// A host built the way studio hosts on Windows are built: with the Microsoft
// C++ ABI (virtual destructors as one scalar deleting slot, thiscall members),
// no C runtime, only kernel32. It loads "zk chord.dll", reads its descriptor,
// runs one machine's whole life cycle and checks what it sees. Its own view of
// the tables is declared independently (msabi_abi.h), so a wrong slot in the plug-in
// shows up as a failed check or a crash. Exit code 0 means every check passed.

#include "msabi_abi.h"

namespace {

using msabi::Print;
using msabi::PrintNumber;
using msabi::Same;

// Run returns this count and it becomes the exit code. Without a C runtime nothing runs dynamic
// initialisers, so globals in this host must start from constants.
int failures = 0;

// Carries on after a failure, so one run lists all the checks that fail; a check that passes
// prints nothing.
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

// What the host's own objects observed, in order.
int events[16];
// Also the index of the next free entry; entries of events at or beyond it were never written.
int eventCount = 0;
int adapterInitValue = 0;
// Slot number of the adapter operation reached last, needed because a result alone does not prove
// which slot ran.
int lastCrossed = 0;
// Kept outside the adapter, since it is read after the adapter has been destroyed.
bool adapterDestroyed = false;
bool machineKnownAtRegistration = false;

// Events are numbered by table slot: 17 creates the adapter, 30 registers the extension, 9 is the
// adapter's Init. Once the array is full, further events are dropped.
void Note(int event) {
    if (eventCount < 16) events[eventCount++] = event;
}

// Each override records what it saw and then calls the base class, so the adapter still behaves
// normally; Init, for one, must still reset the machine.
class Adapter : public msabi::Adapter {
public:
    ~Adapter() override { adapterDestroyed = true; }
    int Op5(int a, int b) override {
        lastCrossed = 5;
        return msabi::Adapter::Op5(a, b);
    }
    int Op6(int a, int b, int c) override {
        lastCrossed = 6;
        return msabi::Adapter::Op6(a, b, c);
    }
    void Init(int value) override {
        Note(9);
        adapterInitValue = value;
        msabi::Adapter::Init(value);
    }
};

// Does not own the adapter. The machine deletes it, so this pointer must not be followed after the
// machine is gone.
Adapter* createdAdapter = nullptr;
msabi::Extension* registeredExtension = nullptr;

class Callbacks : public msabi::Callbacks {
public:
    msabi::Adapter* CreateInputAdapter(int a, int b) override {
        Note(17);
        Check(a == -1 && b == -1, "CreateInputAdapter receives -1, -1");
        createdAdapter = new Adapter;
        return createdAdapter;
    }
    int RegisterExtension(msabi::Extension* extension) override {
        Note(30);
        registeredExtension = extension;
        // Has to be captured at this moment: looking after Init would only show that the pointer
        // was set at some time, not that it was set before registration.
        machineKnownAtRegistration = createdAdapter != nullptr && createdAdapter->machine != nullptr;
        return 0;
    }
};

void CheckDescriptor(const msabi::Descriptor* d) {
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
    // Same order as the descriptor's list, seven global parameters and then three for each track.
    // The position is also the index DescribeValue takes, so Scale is 3 and Detune is 9.
    static const msabi::Parameter expected[10] = {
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
        const msabi::Parameter& p = *d->parameters[i];
        const msabi::Parameter& e = expected[i];
        // All fields count as one check labelled with the parameter's name, so a wrong limit in
        // Scale prints "FAILED: Scale".
        Check(p.type == e.type && Same(p.name, e.name) && Same(p.description, e.description) &&
                  p.minValue == e.minValue && p.maxValue == e.maxValue && p.noValue == e.noValue &&
                  p.flags == e.flags && p.defaultValue == e.defaultValue,
              e.name);
    }
}

// Input and output share this buffer, as the machine works in place. It is not a local because a
// 16 KB stack frame would need the C runtime's stack probe, which is not linked.
float samples[4096];

// Gives 100, 101 or 102 when the library, its exports or the machine cannot be had, and otherwise
// the number of failed checks.
int Run() {
    void* library = LoadLibraryA("zk chord.dll");
    if (library == nullptr) {
        Print("FAILED: cannot load zk chord.dll\n");
        return 100;
    }
    auto getInfo = reinterpret_cast<msabi::GetInfoFunction>(GetProcAddress(library, "GetInfo"));
    auto createMachine = reinterpret_cast<msabi::CreateMachineFunction>(GetProcAddress(library, "CreateMachine"));
    if (getInfo == nullptr || createMachine == nullptr) {
        Print("FAILED: exports GetInfo and CreateMachine\n");
        return 101;
    }
    Check(getInfo() == getInfo(), "GetInfo returns one address");
    CheckDescriptor(getInfo());

    msabi::Machine* machine = createMachine();
    if (machine == nullptr) return 102;
    // Static, like the callbacks, because the machine keeps the pointer. The 44100 is the same
    // rate the test tone is computed with. Both pointers must be in place before Init, which
    // already calls back into the host.
    static int hostInfo[8] = {0, 0, 44100, 0, 0, 0, 0, 0};
    static Callbacks callbacks;
    machine->hostInfo = hostInfo;
    machine->callbacks = &callbacks;
    // Fetched before Init to show that the extension exists from the start, and compared later
    // with the one that gets registered.
    msabi::Extension* early = machine->GetExtension();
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

    // The 6 is the sum 1 + 2 + 3 and only happens to equal the slot number, so lastCrossed is what
    // proves that slot 6 ran. In the next pair the sum is 9 and the slot 5.
    CheckInt(registeredExtension->Op7(1, 2, 3), 6, "extension 7 reaches the adapter's 6th");
    CheckInt(lastCrossed, 6, "extension 7 crossing");
    CheckInt(registeredExtension->Op9(4, 5), 9, "extension 9 reaches the adapter's 5th");
    CheckInt(lastCrossed, 5, "extension 9 crossing");
    CheckInt(registeredExtension->Op1(7), 0, "extension 1 gives 0");
    CheckInt(machine->Op19(3), -1, "main 19 gives -1");
    CheckInt(machine->Op16(), 0, "main 16 gives 0");
    Check(!machine->Op12(1), "main 12 gives false");
    // Detune is centred on 64, so 100 reads as 100 - 64 = 36 cents.
    Check(Same(machine->DescribeValue(9, 100), "36 cents"), "DescribeParameterValue(9, 100)");
    Check(Same(machine->DescribeValue(3, 1), "Harm.Minor"), "DescribeParameterValue(3, 1)");

    // Three tracks C5, E5, G5 in Harmonizer mode, every other byte at its no-value.
    machine->SetTrackCount(3);
    const unsigned char global[7] = {1, 1, 0, 0, 0, 0, 0};
    // Three bytes a track: note, velocity, detune. A note holds the octave in its high four bits
    // and the semitone, counted from 1, in the low four: 0x51 is C5, 0x55 E5, 0x58 G5. Detune 64
    // means 0 cents.
    const unsigned char tracks[9] = {0x51, 128, 64, 0x55, 128, 64, 0x58, 128, 64};
    for (int i = 0; i < 7; ++i) machine->globalValues[i] = global[i];
    for (int i = 0; i < 9; ++i) machine->trackValues[i] = tracks[i];
    // The bytes are only stored until this call, so the track count and all values are written
    // first.
    machine->ApplyParameters();

    // A loud A4-ish tone through the host's own work call and the adapter.
    bool anyAudible = false;
    float peak = 0.0f;
    for (int block = 0; block < 24; ++block) {
        for (int i = 0; i < 512; ++i) {
            // A 440 Hz square-ish wave from a phase counter: strong partials, no libm needed.
            const int n = block * 512 + i;
            // Counts half periods, about 50.1 samples each: sample 50 gives 44000 / 44100 = 0 and
            // a low level, sample 51 gives 44880 / 44100 = 1 and a high one. The last sample,
            // 12287, keeps the product far below the int limit.
            const int phase = (n * 440 * 2) / 44100;
            samples[i] = (phase & 1) != 0 ? 8000.0f : -8000.0f;
        }
        const bool audible = machine->ProcessAudio(reinterpret_cast<int>(samples), 512, 3);
        // Four blocks of 512 make up the 2048 samples of delay that GetDelay reports, so sound may
        // begin with the fifth block at the earliest.
        if (block < 4) Check(!audible, "the first 2048 samples are silent");
        for (int i = 0; i < 512; ++i) {
            const float a = samples[i] < 0 ? -samples[i] : samples[i];
            if (block < 4 && a != 0.0f) Check(false, "the first 2048 samples are exactly 0");
            if (a > peak) peak = a;
        }
        anyAudible = anyAudible || audible;
    }
    Check(anyAudible, "the machine sounds once the chord is set and the pitch found");
    // Wide limits on purpose of the check: the input peaks at 8000, so under 100 means nearly
    // nothing came out and a million means the level ran away.
    Check(peak > 100.0f && peak < 1.0e6f, "the output level is plausible");

    // Enters the plug-in through the destructor slot, and the plug-in deletes the adapter in turn,
    // so the flag can be read only after this.
    delete machine;
    Check(adapterDestroyed, "destroying the machine deletes the adapter");
    return failures;
}

}  // namespace

// With no C runtime to take a return value, ExitProcess has to end the process and deliver the
// code; the return after it is there only for the signature.
extern "C" int HostMain() {
    const int result = Run();
    Print(result == 0 ? "msabi host: all checks passed\n" : "msabi host: checks failed\n");
    ExitProcess(static_cast<unsigned>(result));
    return result;
}
