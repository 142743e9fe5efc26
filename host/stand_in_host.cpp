/*
 * Plays the host's side of a machine: it creates one from a loaded library, hands it host info and
 * callbacks, and passes parameters and audio to it. The callbacks and the adapter append to a
 * shared log, so the order of the machine's calls can be examined. Create must succeed before the
 * other session calls, which use the machine without a null test, and Init follows it. The library
 * has to stay loaded until the session is destroyed, since the machine's code lives there.
 */
#include "host/stand_in_host.h"

#include <algorithm>

namespace zk {

void* StandInAdapter::DeleteSelf(unsigned flags) {
    // Logged first, because log_ is a member and cannot be used once the destructor has run.
    log_.push_back(HostEvent{HostEvent::kAdapterDeleted, 1, {static_cast<HostValue>(flags)}, false});
    this->~StandInAdapter();
    // Bit 0 of the flags decides whether the memory is freed as well; without it only the
    // destructor runs.
    if ((flags & 1) != 0) ::operator delete(this);
    return this;
}

HostValue StandInAdapter::Note(int operation, HostValue a, HostValue b, HostValue c) {
    log_.push_back(HostEvent{HostEvent::kAdapterOperation, operation, {a, b, c, 0}, false});
    // The result encodes the call, so a forwarded value can be recognised: operation 3 with a = 5
    // returns 3005.
    return 1000 * operation + a;
}

bool StandInAdapter::ProcessAudio(HostValue samples, HostValue count, HostValue mode) {
    return Machine().ProcessMono(reinterpret_cast<float*>(samples), static_cast<int32_t>(count),
                                 static_cast<int32_t>(mode));
}

bool StandInAdapter::ProcessAudioExtended(HostValue samples, HostValue count, HostValue mode,
                                          HostValue channels) {
    auto* buffer = reinterpret_cast<float*>(samples);
    const auto n = static_cast<int32_t>(count);
    const auto m = static_cast<int32_t>(mode);
    // Only a channel count of exactly 2 goes to stereo; any other value is treated as mono.
    return channels == 2 ? Machine().ProcessStereo(buffer, n, m) : Machine().ProcessMono(buffer, n, m);
}

void StandInAdapter::Init(HostValue value) {
    log_.push_back(HostEvent{HostEvent::kAdapterInit, 9, {value}, false});
    Machine().Reset(0);
}

HostInputAdapter* StandInCallbacks::CreateInputAdapter(int32_t a, int32_t b) {
    log_.push_back(HostEvent{HostEvent::kCreateInputAdapter, 17, {a, b}, false});
    lastAdapter = giveNoAdapter ? nullptr : new StandInAdapter(log_);
    return lastAdapter;
}

HostValue StandInCallbacks::RegisterExtension(MachineExtension* extension) {
    // Records whether the adapter already had its machine when the extension was registered.
    const bool knew = lastAdapter != nullptr && lastAdapter->machine != nullptr;
    log_.push_back(HostEvent{HostEvent::kRegisterExtension, 30,
                             {reinterpret_cast<HostValue>(extension)}, knew});
    registered = extension;
    return 1;
}

ParameterUpdate::ParameterUpdate()
    : global{kByteNoValue, kByteNoValue, kByteNoValue, kByteNoValue,
             kByteNoValue, kByteNoValue, kNoteNoValue} {
    tracks.fill(TrackParams{kNoteNoValue, kByteNoValue, kByteNoValue});
}

HostSession::HostSession(const PluginLibrary& library, int32_t sampleRate)
    : info{0, 0, sampleRate}, callbacks(log), library_(library) {}

HostSession::~HostSession() { Destroy(); }

bool HostSession::Create() {
    machine = library_.createMachine != nullptr ? library_.createMachine() : nullptr;
    if (machine == nullptr) return false;
    // Both pointers are set before Create returns, so they are in place when Init runs.
    machine->hostInfo = &info;
    machine->callbacks = &callbacks;
    return true;
}

void HostSession::Init(HostValue value) { machine->Init(value); }

void HostSession::SetTrackCount(int32_t count) { machine->SetTrackCount(count); }

void HostSession::Apply(const ParameterUpdate& update) {
    *machine->globalValues = update.global;
    // The values are copied into the machine's own buffers, which ApplyParameters then takes over;
    // trackValues must have room for all of update.tracks.
    std::copy(update.tracks.begin(), update.tracks.end(), machine->trackValues);
    machine->ApplyParameters();
}

bool HostSession::ProcessMono(float* samples, int32_t count, int32_t mode) {
    return machine->ProcessAudio(reinterpret_cast<HostValue>(samples), count, mode);
}

bool HostSession::ProcessStereo(float* pairs, int32_t count, int32_t mode) {
    return machine->ProcessAudioExtended(reinterpret_cast<HostValue>(pairs), count, mode, 2);
}

void HostSession::Destroy() {
    if (machine != nullptr) machine->Destroy(1);
    // Clearing the pointer makes a second call harmless, as when the destructor follows an
    // explicit Destroy.
    machine = nullptr;
}

}  // namespace zk
