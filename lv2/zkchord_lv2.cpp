// The LV2 glue: one signal path per instance, driven through the same
// parameter-byte updates a Windows host makes, from the control ports or from
// the notes held on the MIDI input. Two plug-ins: the mono one, and the stereo
// one, whose machine hears the left channel or both and pans each voice into
// two outputs (SignalPath::ProcessPanned) while the dry signal keeps its image.
// The host chain (chain/) does the levels, the rate conversion and the dry mix.
//
// Threads (the LV2 classes): instantiate, activate, deactivate and cleanup on
// the host's instantiation thread; connect_port and run on the audio thread.
// run() allocates nothing, takes no lock and makes no system call: the frame's
// state lock is a no-op here because run() is the only reader and writer
// (chain/embedded_machine.h).

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "chain/embedded_machine.h"
#include "chain/host_chain.h"
#include "dsp/frame_constants.h"
#include "dsp/parameter_update.h"
#include "chain/control_driver.h"
#include "chain/midi_voices.h"
#include "chain/note_mapping.h"
#include "lv2/lv2_ports.h"
#include "lv2/status_sender.h"
#include "platform/memory.h"

namespace zk::lv2 {
namespace {

constexpr int32_t kLowestRate = 1;
constexpr int32_t kHighestRate = 1000000;

int32_t RoundedRate(double rate) { return static_cast<int32_t>(std::floor(rate + 0.5)); }

class Instance final {
public:
    Instance(double rate, const PluginLayout& layout)
        : layout_(layout), machine_(RoundedRate(rate), RoundedRate(rate)), status_(RoundedRate(rate)) {
        // Ranges and defaults only: the labels are for the bundle's Turtle files.
        for (uint32_t p = 0; p < kPortIdCount; ++p) {
            DescribePort(p, ports_[p], nullptr);
            controls_.value[p] = ports_[p].defaultValue;
        }
        ChainSetup setup;
        setup.hostRate = rate;
        setup.layout = layout.stereo ? ChainLayout::kPanned : ChainLayout::kMono;
        setup.channels = layout.stereo ? 2 : 1;
        chain_ = HostChain::Create(setup, OptionsFromControls(controls_), machine_);
        machine_.RestartStream(chain_->MachineRate());  // 44.1/48 kHz when the chain converts
        Activate();
    }

    void MapUris(const LV2_URID_Map* map) {
        if (map == nullptr) return;
        midiEvent_ = map->map(map->handle, LV2_MIDI__MidiEvent);
        sequenceType_ = map->map(map->handle, LV2_ATOM__Sequence);
        beatTime_ = map->map(map->handle, LV2_ATOM__beatTime);
        status_.Map(map);
    }

    void Connect(uint32_t port, void* data) {
        if (port < layout_.portCount) connections_[layout_.ids[port]] = data;
    }

    // The processing thread's share of a reset and the state it shares with
    // other threads in the Windows machine; then every byte is written again.
    // The options are read in run(), where the host promises port values.
    void Activate() {
        chain_->Restart();
        machine_.ResetStream();
        machine_.Path().ResetSharedState();
        driver_.RestartMachine();
        midi_.FreeAll();
        midi_.SetSustain(false);
        reader_.Reset();
        status_.Restart();
    }

    void Run(uint32_t sampleCount);

private:
    float* Port(uint32_t index) const { return static_cast<float*>(connections_[index]); }
    void ReadControls();
    void UpdateMachine() { driver_.UpdateMachine(controls_, midi_, machine_.Path()); }
    void ProcessSegment(uint32_t start, uint32_t end);
    uint32_t RunMidi(uint32_t sampleCount);
    void WriteOutputs();

    const PluginLayout& layout_;
    EmbeddedMachine machine_;
    std::unique_ptr<HostChain> chain_;
    void* connections_[kPortIdCount] = {};  // by port id
    PortInfo ports_[kPortIdCount];
    ControlValues controls_{};
    ControlDriver driver_;
    VoiceAllocator midi_{kLowestMidiNote, kHighestMidiNote};
    MidiReader reader_;
    LV2_URID midiEvent_ = 0;
    LV2_URID sequenceType_ = 0;
    LV2_URID beatTime_ = 0;
    StatusSender status_;
};

void Instance::ReadControls() {
    for (uint32_t p = 0; p < kPortIdCount; ++p) {
        const PortInfo& info = ports_[p];
        if (info.kind != PortKind::kControl || info.output) continue;
        const float* port = Port(p);
        controls_.value[p] = port != nullptr ? ClampControl(info, *port) : info.defaultValue;
    }
    // The options as the controls stand: read at every run(), taken by the chain at once.
    driver_.ApplyToChain(controls_, layout_.stereo, *chain_);
}

void Instance::ProcessSegment(uint32_t start, uint32_t end) {
    const float* inputs[2] = {Port(kAudioIn) + start, nullptr};
    float* outputs[2] = {Port(kAudioOut) + start, nullptr};
    if (layout_.stereo) {
        inputs[1] = Port(kAudioInRight) + start;
        outputs[1] = Port(kAudioOutRight) + start;
    }
    chain_->Process(inputs, outputs, static_cast<int32_t>(end - start), kModeWork);
}

// Audio up to each MIDI event, then the event. Events take effect at their
// frame offset; offsets beyond the block, or before an earlier event, are
// moved to the nearest place they can have. Returns how far audio was done.
uint32_t Instance::RunMidi(uint32_t sampleCount) {
    const auto* sequence = static_cast<const LV2_Atom_Sequence*>(connections_[kMidiIn]);
    if (sequence == nullptr || midiEvent_ == 0 || sequence->atom.type != sequenceType_) return 0;
    const uint32_t size = sequence->atom.size;
    uint32_t position = 0;
    uint32_t offset = sizeof(LV2_Atom_Sequence_Body);
    const auto* base = reinterpret_cast<const uint8_t*>(&sequence->body);
    while (offset + sizeof(LV2_Atom_Event) <= size) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(base + offset);
        const uint32_t bodySize = event->body.size;
        if (bodySize > size - offset - sizeof(LV2_Atom_Event)) break;  // cut short: ignore the rest
        if (event->body.type == midiEvent_) {
            // Times are frames unless the sequence says beats (some hosts leave
            // the unit unset on sequences without events: it is read only here).
            int64_t at = sequence->body.unit == beatTime_ ? 0 : event->time.frames;
            if (at > static_cast<int64_t>(sampleCount)) at = sampleCount;
            if (at > static_cast<int64_t>(position)) {
                ProcessSegment(position, static_cast<uint32_t>(at));
                position = static_cast<uint32_t>(at);
            }
            reader_.Read(reinterpret_cast<const uint8_t*>(event + 1), bodySize,
                         [this](const MidiMessage& message) { midi_.Handle(message); });
            UpdateMachine();
        } else {
            status_.TakeRequest(&event->body, static_cast<uint32_t>(sizeof(LV2_Atom)) + bodySize);
        }
        offset += static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + ((bodySize + 7u) & ~7u);
    }
    return position;
}

void Instance::WriteOutputs() {
    if (float* latency = Port(kLatencyOut)) *latency = static_cast<float>(chain_->LatencySamples());
    const PitchTracker& tracker = machine_.Path().Tracker();
    if (float* hz = Port(kPitchHzOut)) *hz = PitchHzOutput(tracker, ports_[kPitchHzOut]);
    if (float* note = Port(kPitchNoteOut)) *note = PitchNoteOutput(tracker, ports_[kPitchNoteOut]);
}

void Instance::Run(uint32_t sampleCount) {
    ReadControls();
    midi_.SetChannel(static_cast<int>(controls_.value[kMidiChannel]));
    UpdateMachine();
    bool connected = Port(kAudioIn) != nullptr && Port(kAudioOut) != nullptr;
    if (layout_.stereo) connected = connected && Port(kAudioInRight) != nullptr && Port(kAudioOutRight) != nullptr;
    if (connected) {
        const uint32_t done = RunMidi(sampleCount);
        ProcessSegment(done, sampleCount);
    }
    WriteOutputs();
    status_.Write(connections_[kNotifyOut], sampleCount, machine_.Path());
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features) {
    if (!std::isfinite(rate) || rate < kLowestRate || rate > kHighestRate) return nullptr;
    const PluginLayout* layout = LayoutOf(descriptor->URI);
    if (layout == nullptr) return nullptr;
    void* block = platform::AllocateAligned(sizeof(Instance));
    if (block == nullptr) return nullptr;
    auto* instance = new (block) Instance(rate, *layout);
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
            instance->MapUris(static_cast<const LV2_URID_Map*>(features[i]->data));
        }
    }
    return instance;
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) { static_cast<Instance*>(handle)->Connect(port, data); }
void Activate(LV2_Handle handle) { static_cast<Instance*>(handle)->Activate(); }
void Run(LV2_Handle handle, uint32_t sampleCount) { static_cast<Instance*>(handle)->Run(sampleCount); }
void Deactivate(LV2_Handle) {}

void Cleanup(LV2_Handle handle) {
    auto* instance = static_cast<Instance*>(handle);
    instance->~Instance();
    platform::FreeAligned(instance);
}

const void* ExtensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptors[] = {
    {kPluginUri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
    {kStereoPluginUri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
};

}  // namespace
}  // namespace zk::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < 2 ? &zk::lv2::kDescriptors[index] : nullptr;
}
