// The LV2 glue: one signal path per instance, driven through the same
// parameter-byte updates a Windows host makes, from the control ports or from
// the notes held on the MIDI input. Two plug-ins: the mono one, and the stereo
// one, whose machine hears the left channel or both and pans each voice into
// two outputs (SignalPath::ProcessPanned) while the dry signal keeps its image.
//
// Threads (the LV2 classes): instantiate, activate, deactivate and cleanup on
// the host's instantiation thread; connect_port and run on the audio thread.
// run() allocates nothing, takes no lock and makes no system call: the frame's
// state lock is a no-op here because run() is the only reader and writer.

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

#include "dsp/frame_constants.h"
#include "dsp/levels.h"
#include "dsp/panned_output.h"
#include "dsp/parameter_update.h"
#include "dsp/rate_converter.h"
#include "dsp/signal_path.h"
#include "dsp/voice_options.h"
#include "lv2/control_bytes.h"
#include "lv2/midi_voices.h"
#include "lv2/note_mapping.h"
#include "lv2/port_layout.h"
#include "lv2/status_sender.h"
#include "platform/memory.h"

namespace zk::lv2 {
namespace {

constexpr int32_t kLowestRate = 1;
constexpr int32_t kHighestRate = 1000000;

class Instance final : public FrameHost {
public:
    Instance(double rate, const PluginLayout& layout)
        : layout_(layout),
          channels_(layout.stereo ? 2 : 1),
          sampleRate_(static_cast<int32_t>(std::floor(rate + 0.5))),
          machineRate_(sampleRate_),
          status_(sampleRate_) {
        // Ranges and defaults only: the labels are for the bundle's Turtle files.
        for (uint32_t p = 0; p < kPortIdCount; ++p) {
            DescribePort(p, ports_[p], nullptr);
            controls_.value[p] = ports_[p].defaultValue;
        }
        MakeConverter(rate);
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
    // The native_rate port is read here: switching it changes the latency, which
    // hosts take in reliably when they (re)activate a plug-in.
    void Activate() {
        ChooseRate();
        path_.ResetStream();
        right_.ResetStream();
        path_.ResetSharedState();
        haveApplied_ = false;
        midi_.FreeAll();
        midi_.SetSustain(false);
        reader_.Reset();
        status_.Restart();
    }

    void Run(uint32_t sampleCount);

    // FrameHost: run() is the state's only reader and writer.
    void LockState() override {}
    void UnlockState() override {}
    void RequestStatusRefresh() override {}
    int32_t SampleRate() override { return machineRate_; }

private:
    float* Port(uint32_t index) const { return static_cast<float*>(connections_[index]); }
    void MakeConverter(double rate);
    void ChooseRate();
    void ReadControls();
    void UpdateMachine();
    void ReadPans();
    void ProcessSegment(uint32_t start, uint32_t end);
    void ProcessMonoSegment(const float* in, float* out, uint32_t start, uint32_t end);
    void ProcessStereoSegment(uint32_t start, uint32_t end);
    uint32_t RunMidi(uint32_t sampleCount);
    void WriteOutputs();

    const PluginLayout& layout_;
    const int32_t channels_;
    SignalPath path_{};
    PannedOutput right_;  // the stereo plug-in's right channel and pans
    int32_t sampleRate_;
    int32_t machineRate_;  // the rate the signal path runs at
    // Above 48 kHz: the machine at 44.1/48 kHz between two converters, unless native_rate.
    std::unique_ptr<RateConverter> converter_;
    // Stereo: the right channel's way up. It converts the heard signal down as
    // the first one does, so that both hand the machine the same counts, and
    // takes the machine's right channel in place of what it converted.
    std::unique_ptr<RateConverter> rightConverter_;
    float machineRight_[RateConverter::kHostChunk + 16];
    bool converting_ = false;
    int32_t latency_ = kLatencySamples;  // the whole path's, in host samples
    void* connections_[kPortIdCount] = {};  // by port id
    PortInfo ports_[kPortIdCount];
    ControlValues controls_{};
    MachineBytes applied_{};
    bool haveApplied_ = false;
    VoiceAllocator midi_{kLowestMidiNote, kHighestMidiNote};
    MidiReader reader_;
    LV2_URID midiEvent_ = 0;
    LV2_URID sequenceType_ = 0;
    LV2_URID beatTime_ = 0;
    float gainDb_[3] = {0.0f, 0.0f, kDryOffDb};
    float panPercent_[kVoiceSlots] = {};  // what right_.pans holds
    bool havePans_ = false;
    HostLevels levels_{};
    std::vector<float> dryStorage_;  // room for the longest latency
    DryDelay dryDelay_;
    StatusSender status_;
};

// Made at instantiate (it allocates): used whenever activate finds native_rate off.
void Instance::MakeConverter(double rate) {
    const int32_t machineRate = MachineRateFor(rate);
    if (machineRate < sampleRate_) {
        converter_ = RateConverter::Create(rate, machineRate, kLatencySamples);
        if (converter_ != nullptr && layout_.stereo) {
            rightConverter_ = RateConverter::Create(rate, machineRate, kLatencySamples);
            if (rightConverter_ == nullptr) converter_.reset();
        }
    }
    const int32_t longest = converter_ != nullptr ? converter_->LatencySamples() : kLatencySamples;
    dryStorage_ = std::vector<float>(static_cast<size_t>(longest * channels_), 0.0f);
}

void Instance::ChooseRate() {
    const float* native = Port(kNativeRate);
    converting_ = converter_ != nullptr &&
                  !(native != nullptr && ClampControl(ports_[kNativeRate], *native) >= ports_[kNativeRate].maximum);
    machineRate_ = converting_ ? converter_->MachineRate() : sampleRate_;
    latency_ = converting_ ? converter_->LatencySamples() : kLatencySamples;
    if (converter_ != nullptr) converter_->Reset();
    if (rightConverter_ != nullptr) rightConverter_->Reset();
    dryDelay_.Attach(dryStorage_.data(), latency_, channels_);
}

void Instance::ReadControls() {
    for (uint32_t p = 0; p < kPortIdCount; ++p) {
        const PortInfo& info = ports_[p];
        if (info.kind != PortKind::kControl || info.output) continue;
        const float* port = Port(p);
        controls_.value[p] = port != nullptr ? ClampControl(info, *port) : info.defaultValue;
    }
    // The gains change rarely: the power only when one did.
    const float* db = &controls_.value[kInputGain];
    if (db[0] != gainDb_[0]) levels_.inputGain = DecibelsToGain(db[0]);
    if (db[1] != gainDb_[1]) levels_.outputGain = DecibelsToGain(db[1]);
    if (db[2] != gainDb_[2]) {
        levels_.dry = db[2] > kDryOffDb;
        levels_.dryGain = levels_.dry ? DecibelsToGain(db[2]) : 0.0f;
    }
    std::memcpy(gainDb_, db, sizeof gainDb_);
}

// Writes the bytes that changed since the last update, as a host does before
// ApplyParameters; a new track count first clears the voices and rewrites them.
void Instance::UpdateMachine() {
    MachineBytes wanted;
    BytesFromControls(controls_, midi_, wanted);
    MachineUpdate update;
    MakeUpdate(haveApplied_ ? &applied_ : nullptr, wanted, update);
    if (!UpdateWritesSomething(update)) return;
    if (update.trackCountChanged) path_.SetTrackCount(update.trackCount);
    path_.ApplyBytes(update.global, update.tracks);
    applied_ = wanted;
    haveApplied_ = true;
}

// The pans change rarely: each voice's gains only when its control did.
void Instance::ReadPans() {
    for (int v = 0; v < kVoiceSlots; ++v) {
        const float percent = controls_.value[VoicePanPort(v)];
        if (havePans_ && percent == panPercent_[v]) continue;
        right_.pans.Set(v, PanFromPercent(percent));
        panPercent_[v] = percent;
    }
    havePans_ = true;
}

void Instance::ProcessSegment(uint32_t start, uint32_t end) {
    if (layout_.stereo) {
        ProcessStereoSegment(start, end);
    } else {
        ProcessMonoSegment(Port(kAudioIn), Port(kAudioOut), start, end);
    }
}

void Instance::ProcessMonoSegment(const float* in, float* out, uint32_t start, uint32_t end) {
    float work[kChunkLength];
    float dry[kChunkLength];
    for (uint32_t done = start; done < end;) {
        const auto length = static_cast<int32_t>(end - done < kChunkLength ? end - done : kChunkLength);
        // Read the whole chunk before writing any of it: `in` and `out` may be one buffer.
        for (int32_t i = 0; i < length; ++i) {
            dry[i] = in[done + static_cast<uint32_t>(i)];
            work[i] = MachineInput(dry[i], levels_);
            dryDelay_.Exchange(&dry[i]);
        }
        if (converting_) {
            converter_->Process(work, work, length, [this](float* samples, int32_t count) {
                path_.ProcessMono(samples, count, kModeWork, *this);
            });
        } else {
            path_.ProcessMono(work, length, kModeWork, *this);
        }
        float* target = out + done;
        for (int32_t i = 0; i < length; ++i) target[i] = MixOutput(work[i], dry[i], levels_);
        done += static_cast<uint32_t>(length);
    }
}

// The machine hears the left channel or both (StereoHeard); the dry pair waits the latency.
void Instance::ProcessStereoSegment(uint32_t start, uint32_t end) {
    const float* inLeft = Port(kAudioIn);
    const float* inRight = Port(kAudioInRight);
    float* outLeft = Port(kAudioOut);
    float* outRight = Port(kAudioOutRight);
    const bool sum = controls_.value[kInputMix] == static_cast<float>(kInputMixSum);
    float heard[kChunkLength];
    float left[kChunkLength];
    float right[kChunkLength];
    float dry[2 * kChunkLength];
    for (uint32_t done = start; done < end;) {
        const auto length = static_cast<int32_t>(end - done < kChunkLength ? end - done : kChunkLength);
        // Read the whole chunk before writing any of it: inputs and outputs may share buffers.
        for (int32_t i = 0; i < length; ++i) {
            const uint32_t n = done + static_cast<uint32_t>(i);
            float* pair = dry + 2 * i;
            pair[0] = inLeft[n];
            pair[1] = inRight[n];
            heard[i] = MachineInput(StereoHeard(pair[0], pair[1], sum), levels_);
            dryDelay_.Exchange(pair);
        }
        if (converting_) {
            converter_->Process(heard, left, length, [this](float* samples, int32_t count) {
                path_.ProcessPanned(samples, samples, machineRight_, count, kModeWork, *this, right_);
            });
            rightConverter_->Process(heard, right, length, [this](float* samples, int32_t count) {
                std::memcpy(samples, machineRight_, sizeof(float) * static_cast<size_t>(count));
            });
        } else {
            path_.ProcessPanned(heard, left, right, length, kModeWork, *this, right_);
        }
        for (int32_t i = 0; i < length; ++i) {
            const uint32_t n = done + static_cast<uint32_t>(i);
            outLeft[n] = MixOutput(left[i], dry[2 * i], levels_);
            outRight[n] = MixOutput(right[i], dry[2 * i + 1], levels_);
        }
        done += static_cast<uint32_t>(length);
    }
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
    if (float* latency = Port(kLatencyOut)) *latency = static_cast<float>(latency_);
    const PitchTracker& tracker = path_.Tracker();
    const bool pitched = tracker.currentHz > 0.0f;
    if (float* hz = Port(kPitchHzOut)) {
        *hz = pitched ? ClampControl(ports_[kPitchHzOut], tracker.currentHz) : 0.0f;
    }
    if (float* note = Port(kPitchNoteOut)) {
        const PortInfo& info = ports_[kPitchNoteOut];
        *note = pitched ? ClampControl(info, static_cast<float>(NoteNumberToMidi(tracker.detectedNote)))
                        : 0.0f;
    }
}

void Instance::Run(uint32_t sampleCount) {
    ReadControls();
    midi_.SetChannel(static_cast<int>(controls_.value[kMidiChannel]));
    UpdateMachine();
    path_.SetVoiceOptions(VoiceOptionsFrom(static_cast<int32_t>(controls_.value[kDetector]),
                                           static_cast<int32_t>(controls_.value[kFormants])));
    if (layout_.stereo) ReadPans();
    bool connected = Port(kAudioIn) != nullptr && Port(kAudioOut) != nullptr;
    if (layout_.stereo) connected = connected && Port(kAudioInRight) != nullptr && Port(kAudioOutRight) != nullptr;
    if (connected) {
        const uint32_t done = RunMidi(sampleCount);
        ProcessSegment(done, sampleCount);
    }
    WriteOutputs();
    status_.Write(connections_[kNotifyOut], sampleCount, path_);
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
