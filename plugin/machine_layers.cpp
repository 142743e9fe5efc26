// The two lower layers of the machine: HostMachineBase's default operations,
// AdaptedMachine's hand-overs to the host's adapter, and MachineExtension.
// Hand-overs make exactly one call, pass their arguments unchanged and take no lock.

#include "dsp/frame_constants.h"
#include "boundary/machine_interface.h"

namespace zk {

// All five pointers start null, and AdaptedMachine::Init calls through callbacks without a test,
// so callbacks must be stored between construction and Init.
HostMachineBase::HostMachineBase()
    : globalValues(nullptr), trackValues(nullptr), extraValues(nullptr), hostInfo(nullptr),
      callbacks(nullptr) {}

// Ignores the flags and frees nothing, so the freeing that flags & 1 asks for has to happen in an
// overriding class.
void* HostMachineBase::Destroy(unsigned) { return this; }
void HostMachineBase::Init(HostValue) {}
void HostMachineBase::ApplyParameters() {}
bool HostMachineBase::ProcessAudio(HostValue, HostValue, HostValue) { return false; }
bool HostMachineBase::ProcessAudioExtended(HostValue, HostValue, HostValue, HostValue) { return false; }
void HostMachineBase::Operation6() {}
void HostMachineBase::Operation7(HostValue) {}
void HostMachineBase::Operation8() {}
void HostMachineBase::Command(int32_t) {}
void HostMachineBase::SetTrackCount(int32_t) {}
void HostMachineBase::Operation11(HostValue) {}
bool HostMachineBase::Operation12(HostValue) { return false; }
void HostMachineBase::Operation13(HostValue, HostValue, HostValue) {}
void HostMachineBase::Operation14(HostValue) {}
// The default answer is a null pointer, not an empty string, so a caller has to test it before
// reading any text.
const char* HostMachineBase::DescribeParameterValue(int32_t, int32_t) { return nullptr; }
int32_t HostMachineBase::Operation16() { return 0; }
bool HostMachineBase::Operation17(HostValue, HostValue, HostValue) { return false; }
void HostMachineBase::Operation18() {}
// The default is -1 here, whereas Operation16 answers 0.
int32_t HostMachineBase::Operation19(HostValue) { return -1; }

// Null marks the time before Init; each hand-over below tests for it, so calls made that early do
// nothing or answer false.
AdaptedMachine::AdaptedMachine() : inputAdapter(nullptr) {}

// Deletes the adapter through its destroying first slot, as the host's delete does.
void* AdaptedMachine::Destroy(unsigned flags) {
    // Needs the null test because Destroy may run on a machine that never went through Init or got
    // no adapter from the host.
    if (inputAdapter != nullptr) inputAdapter->DeleteSelf(1);
    // Clearing the pointer makes a later hand-over a no-op and keeps a second Destroy from
    // deleting the adapter twice.
    inputAdapter = nullptr;
    // The extension holds its own copy of the pointer, so it must be cleared too, or its
    // forwarding operations would call a deleted adapter.
    extension.adapter = nullptr;
    // The base version only returns this, so after this layer the machine's own memory is still
    // allocated whatever the flags say.
    return HostMachineBase::Destroy(flags);
}

// The order matters: the adapter is created, linked back to the machine and given to the extension
// before the host learns of the extension, and the adapter's own Init comes last, when all these
// links are in place.
void AdaptedMachine::Init(HostValue value) {
    inputAdapter = callbacks->CreateInputAdapter(-1, -1);
    // A host that gives no adapter gets a machine whose hand-overs do nothing.
    if (inputAdapter != nullptr) inputAdapter->machine = this;
    // GetExtension belongs to the derived class, while the next line registers the member
    // directly. The override must return that same member, or the registered extension would keep
    // a null adapter.
    GetExtension()->adapter = inputAdapter;
    // Registration happens even without an adapter; the extension's forwarding operations then
    // answer 0.
    callbacks->RegisterExtension(&extension);
    if (inputAdapter != nullptr) inputAdapter->Init(value);
}

bool AdaptedMachine::ProcessAudio(HostValue a, HostValue b, HostValue c) {
    // The && stops at a null adapter and gives false, the same answer as the base class default.
    return inputAdapter != nullptr && inputAdapter->ProcessAudio(a, b, c);
}

bool AdaptedMachine::ProcessAudioExtended(HostValue a, HostValue b, HostValue c, HostValue d) {
    return inputAdapter != nullptr && inputAdapter->ProcessAudioExtended(a, b, c, d);
}

void AdaptedMachine::Operation7(HostValue a) {
    // The numbers differ on the two sides: the machine's operation 7 is the adapter's operation
    // 10.
    if (inputAdapter != nullptr) inputAdapter->Operation10(a);
}

// The adapter is null until AdaptedMachine::Init fills it in, but the delay is valid from
// construction, so GetDelay can be answered before Init.
MachineExtension::MachineExtension() : adapter(nullptr), delaySamples(kLatencySamples) {}

int32_t MachineExtension::Operation1(HostValue) { return 0; }
bool MachineExtension::Operation2(HostValue) { return false; }
void MachineExtension::Operation3(HostValue, HostValue) {}
HostValue MachineExtension::Operation4(HostValue a, HostValue b) {
    // Operations 4, 5 and 6 reach the adapter's operations two lower, 2, 3 and 4. Without an
    // adapter each gives 0.
    return adapter != nullptr ? adapter->Operation2(a, b) : 0;
}
HostValue MachineExtension::Operation5(HostValue a) {
    return adapter != nullptr ? adapter->Operation3(a) : 0;
}
HostValue MachineExtension::Operation6(HostValue a, HostValue b) {
    return adapter != nullptr ? adapter->Operation4(a, b) : 0;
}
// Operations 7 and 9 cross: 7 reaches the adapter's 6th operation, 9 its 5th.
HostValue MachineExtension::Operation7(HostValue a, HostValue b, HostValue c) {
    return adapter != nullptr ? adapter->Operation6(a, b, c) : 0;
}
void MachineExtension::Operation8(HostValue, HostValue, HostValue) {}
HostValue MachineExtension::Operation9(HostValue a, HostValue b) {
    return adapter != nullptr ? adapter->Operation5(a, b) : 0;
}
bool MachineExtension::Operation10(HostValue, HostValue, HostValue) { return false; }
void MachineExtension::Operation11(HostValue, HostValue) {}
void MachineExtension::Operation12(HostValue, HostValue) {}
void MachineExtension::Operation13(HostValue) {}
void MachineExtension::Operation14(HostValue, HostValue) {}
void MachineExtension::Operation15(HostValue, HostValue) {}
void MachineExtension::Operation16(HostValue, HostValue, HostValue) {}
int32_t MachineExtension::Operation17(HostValue) { return 0; }
void MachineExtension::Operation18(HostValue) {}
void MachineExtension::Operation19() {}
void MachineExtension::Operation20() {}
bool MachineExtension::Operation21(HostValue) { return false; }
void MachineExtension::Operation22(HostValue) {}
void MachineExtension::Operation23(HostValue, HostValue) {}
int32_t MachineExtension::Operation24(HostValue) { return 0; }
void MachineExtension::Operation25(HostValue) {}
void MachineExtension::Operation26(HostValue) {}
bool MachineExtension::Operation27() { return false; }
bool MachineExtension::Operation28(HostValue) { return false; }
// Reads the field, not the constant, so a new value in delaySamples is what the host gets on its
// next call.
int32_t MachineExtension::GetDelay() { return delaySamples; }
void MachineExtension::Operation30(HostValue, HostValue, HostValue, HostValue, HostValue) {}
void MachineExtension::Operation31() {}
void MachineExtension::Operation32() {}
void MachineExtension::Operation33(HostValue, HostValue, HostValue) {}
void MachineExtension::Operation34(HostValue, HostValue, HostValue, HostValue, HostValue) {}
void MachineExtension::Operation35(HostValue) {}
bool MachineExtension::Operation36() { return false; }
// From here to Operation68 the bodies are empty, but each still fills a place in the virtual
// table. Removing or reordering the declarations would shift the later operations the host calls
// by position.
void MachineExtension::Operation37() {}
void MachineExtension::Operation38() {}
void MachineExtension::Operation39() {}
void MachineExtension::Operation40() {}
void MachineExtension::Operation41() {}
void MachineExtension::Operation42() {}
void MachineExtension::Operation43() {}
void MachineExtension::Operation44() {}
void MachineExtension::Operation45() {}
void MachineExtension::Operation46() {}
void MachineExtension::Operation47() {}
void MachineExtension::Operation48() {}
void MachineExtension::Operation49() {}
void MachineExtension::Operation50() {}
void MachineExtension::Operation51() {}
void MachineExtension::Operation52() {}
void MachineExtension::Operation53() {}
void MachineExtension::Operation54() {}
void MachineExtension::Operation55() {}
void MachineExtension::Operation56() {}
void MachineExtension::Operation57() {}
void MachineExtension::Operation58() {}
void MachineExtension::Operation59() {}
void MachineExtension::Operation60() {}
void MachineExtension::Operation61() {}
void MachineExtension::Operation62() {}
void MachineExtension::Operation63() {}
void MachineExtension::Operation64() {}
void MachineExtension::Operation65() {}
void MachineExtension::Operation66() {}
void MachineExtension::Operation67() {}
void MachineExtension::Operation68() {}

}  // namespace zk
