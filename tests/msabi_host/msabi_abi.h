// What a host built with the Microsoft C++ ABI and no C runtime (only kernel32)
// needs to drive "zk chord.dll": the few runtime pieces the compiler expects,
// console output, and the host's own independent declaration of the tables
// (virtual destructors as one scalar deleting slot, thiscall members). Shared by
// the Microsoft-ABI test hosts; each is one translation unit that includes this once.
#pragma once

// Must be the very type the compiler uses for sizes, because operator new and memset are declared
// with it. That is unsigned int on 32-bit Windows, so these hosts build for 32 bits only.
typedef unsigned int Size;

extern "C" {
// With __stdcall the called function removes its arguments from the stack, so both the convention
// and the parameter list must match kernel32 exactly.
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void* __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags, Size size);
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* block);
// The compiler emits calls to these and a reference to _fltused.
int _fltused = 0;
// Stores only the low byte of value and returns target, as the standard function does.
void* memset(void* target, int value, Size size) {
    unsigned char* bytes = static_cast<unsigned char*>(target);
    for (Size i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value);
    return target;
}
// Copies upwards byte by byte; the two blocks must not overlap.
void* memcpy(void* target, const void* source, Size size) {
    unsigned char* to = static_cast<unsigned char*>(target);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    for (Size i = 0; i < size; ++i) to[i] = from[i];
    return target;
}
}

// Allocation and both forms of delete use the process heap, so a block from here must come back
// here. The adapter does, because the machine deletes it through the adapter's own virtual
// destructor.
void* operator new(Size size) { return HeapAlloc(GetProcessHeap(), 8, size); }
void operator delete(void* block) { HeapFree(GetProcessHeap(), 0, block); }
// The compiler may choose this sized form; the heap knows the block's size, so the argument is
// ignored.
void operator delete(void* block, Size) { HeapFree(GetProcessHeap(), 0, block); }

namespace msabi {

inline Size Length(const char* text) {
    Size n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The length is passed explicitly, so the final zero is not written. Text must not be null, as
// Length reads it at once.
inline void Print(const char* text) {
    unsigned long written = 0;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, Length(text), &written, nullptr);
}

// Digits come out lowest first and are then reversed: -42 is collected as 2, 4, minus. The do loop
// makes 0 print one digit. Negating as unsigned keeps the most negative long correct, and ten
// digits with a sign fit both buffers.
inline void PrintNumber(long value) {
    char digits[16];
    int n = 0;
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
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

// Null equals only null. The loop stops at the first difference or at the end of a, so "ab"
// against "abc" ends by comparing zero with c and gives false.
inline bool Same(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// Read straight from the plug-in's memory, so the order and size of the fields are the contract:
// eight fields of 4 bytes, 32 in all.
struct Parameter {
    int type;
    const char* name;
    const char* description;
    int minValue, maxValue, noValue, flags, defaultValue;
};

struct Descriptor {
    int type, version, flags, minTracks, maxTracks, globalCount, trackCount;
    // Pointers to the parameters, the global ones first and the track ones after them.
    const Parameter* const* parameters;
    int extraCount;
    const void* extraTable;
    const char* name;
    const char* shortName;
    const char* author;
    const char* commands;
    int reserved;
};

// Declaration order is the table order, so OpN is slot N and GetDelay is slot 29. There is no
// virtual destructor, which would take a slot and shift the others; a host must not delete an
// extension.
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

// The destructor takes slot 1, which makes ProcessAudio slot 4 and GetExtension slot 20. Argument
// counts matter as much as order, because a thiscall member removes its own arguments from the
// stack.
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

    // These fields follow the table pointer directly, so globalValues lies at byte 4 and callbacks
    // at byte 20. The host fills in hostInfo and callbacks before Init, and writes parameter bytes
    // through the first two pointers.
    unsigned char* globalValues;
    unsigned char* trackValues;
    void* extraValues;
    int* hostInfo;
    Callbacks* callbacks;
};

// A pure virtual destructor still needs a body. Deleting a machine goes through its table into the
// plug-in, which frees its own memory.
inline Machine::~Machine() {}

// The host's input adapter as the machine sees it; a host derives from it to
// observe Init and destruction.
class Adapter {
public:
    virtual ~Adapter() {}
    // The simple slots return their own number, while Op5 and Op6 return sums, so that a caller
    // can see the arguments arrive.
    virtual int Op2(int, int) { return 2; }
    virtual int Op3(int) { return 3; }
    virtual int Op4(int, int) { return 4; }
    virtual int Op5(int a, int b) { return a + b; }
    virtual int Op6(int a, int b, int c) { return a + b + c; }
    // Closes the circle: the host calls the machine's ProcessAudio, the machine hands over to this
    // adapter, and the adapter calls back into ProcessMono. The sample address travels as an int,
    // which works only with 32-bit pointers.
    virtual bool ProcessAudio(int samples, int count, int mode) {
        return machine->ProcessMono(reinterpret_cast<float*>(samples), count, mode);
    }
    virtual bool ProcessAudioExtended(int samples, int count, int mode, int) {
        return machine->ProcessStereo(reinterpret_cast<float*>(samples), count, mode);
    }
    // Runs inside the machine's Init, so the machine pointer must already have been filled in.
    virtual void Init(int) { machine->Reset(0); }
    virtual void Op10(int) {}

    // Set by the plug-in, which expects it as the first field after the table pointer.
    Machine* machine = nullptr;
};

// The host's callback table; a host overrides the two slots a machine uses.
class Callbacks {
public:
    // The empty slots only hold places, so that CreateInputAdapter is slot 17 and
    // RegisterExtension slot 30; removing one would move both.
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
    virtual Adapter* CreateInputAdapter(int, int) = 0;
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
    virtual int RegisterExtension(Extension* extension) = 0;
};

typedef const Descriptor* (*GetInfoFunction)();
typedef Machine* (*CreateMachineFunction)();

}  // namespace msabi
