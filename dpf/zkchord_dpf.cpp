// The DPF glue (VST3 and CLAP): the stereo plug-in over the host chain, as
// the LV2 glue drives it. Its parameters are the stereo LV2 plug-in's
// controls from the one table (parameter_table.h); they reach the machine
// through the same byte updates, the held MIDI notes through the same voice
// allocator, and the levels, the rate converters and the dry mix through the
// same chain, so the same settings give the same samples.
//
// Threads (DPF's): the constructor, activate, deactivate, sampleRateChanged and
// the init* calls on the host's main thread; run on the audio thread, where
// setParameterValue and getParameterValue may also come. run allocates
// nothing, takes no lock and makes no system call. The editor, on the host's
// UI thread, reads the status that run publishes (dpf/editor_status.h).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "DistrhoPlugin.hpp"
#include "chain/control_driver.h"
#include "chain/embedded_machine.h"
#include "chain/host_chain.h"
#include "chain/midi_voices.h"
#include "chain/note_mapping.h"
#include "chain/status_pacer.h"
#include "chain/status_slot.h"
#include "dpf/editor_status.h"
#include "dpf/parameter_table.h"
#include "dsp/parameter_update.h"
#include "dsp/path_snapshot.h"
#include "platform/memory.h"
#include "zkchord_version.h"

START_NAMESPACE_DISTRHO

namespace {

using namespace zk;
using zk::dpf::ParameterTable;
using zk::dpf::ParameterTraits;

constexpr double kLowestRate = 1.0;
constexpr double kHighestRate = 1000000.0;

int32_t RoundedRate(double rate) { return static_cast<int32_t>(std::floor(rate + 0.5)); }
bool RateAccepted(double rate) { return std::isfinite(rate) && rate >= kLowestRate && rate <= kHighestRate; }

class ZkChordPlugin final : public Plugin {
public:
    ZkChordPlugin() : Plugin(ParameterTable().Count(), 0, 0) {
        for (uint32_t p = 0; p < kPortIdCount; ++p) {
            PortInfo info;
            DescribePort(p, info, nullptr);
            controls_.value[p] = info.defaultValue;
        }
        for (uint32_t index = 1; index < table_.Count(); ++index) values_[index] = table_.Info(index).defaultValue;
        MakeChain(getSampleRate());
    }

    // The machine's transform arrays keep the alignment the shared FFT plans were made with.
    static void* operator new(std::size_t size) {
        void* block = platform::AllocateAligned(size);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    static void operator delete(void* block) { platform::FreeAligned(block); }

    const StatusSlot& EditorStatus() const { return status_; }

protected:
    const char* getLabel() const override { return "zkchord"; }
    const char* getDescription() const override {
        return "A harmonizer: tracks the pitch of one voice and adds up to 16 pitch-shifted voices, placed in "
               "the stereo field, from its controls or from notes held on a MIDI keyboard.";
    }
    const char* getMaker() const override { return DISTRHO_PLUGIN_BRAND; }
    const char* getLicense() const override { return "GPL-2.0-or-later"; }
    uint32_t getVersion() const override {
        return d_version(ZKCHORD_VERSION_MAJOR, ZKCHORD_VERSION_MINOR, ZKCHORD_VERSION_PATCH);
    }
    int64_t getUniqueId() const override { return d_cconst('Z', 'k', 'C', 's'); }

    void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
        const uint32_t ids[2][2] = {{kAudioOut, kAudioOutRight}, {kAudioIn, kAudioInRight}};
        PortInfo info;
        const PluginLayout& layout = StereoLayout();
        DescribeLayoutPort(layout, layout.IndexOf(ids[input ? 1 : 0][index & 1u]), info, nullptr);
        port.name = info.name;
        port.symbol = info.symbol;
        port.groupId = kPortGroupStereo;
    }

    void initParameter(uint32_t index, Parameter& parameter) override {
        const ParameterTraits traits = table_.Traits(index);
        parameter.hints = (traits.output ? kParameterIsOutput : 0u) |
                          (traits.automatable ? kParameterIsAutomatable : 0u) |
                          (traits.boolean ? kParameterIsBoolean : 0u) | (traits.integer ? kParameterIsInteger : 0u);
        if (index == zk::dpf::kReservedParameter) {
            parameter.name = "Reserved";
            parameter.symbol = zk::dpf::kReservedSymbol;
            parameter.ranges = ParameterRanges(0.0f, 0.0f, 1.0f);
            return;
        }
        char texts[kMaxScalePoints][16];
        PortInfo info;
        DescribePort(table_.PortId(index), info, texts);
        parameter.name = info.name;
        parameter.shortName = info.name;
        parameter.symbol = info.symbol;
        parameter.unit = zk::dpf::UnitText(info.unit);
        parameter.ranges = ParameterRanges(info.defaultValue, info.minimum, info.maximum);
        parameter.groupId = info.group == kNoGroup ? kPortGroupNone : static_cast<uint32_t>(info.group);
        uint32_t count = 0;
        ForEachValueLabel(info, [&count](const char*, int32_t) { ++count; });
        if (count == 0) return;
        auto* values = new ParameterEnumerationValue[count];
        uint32_t next = 0;
        ForEachValueLabel(info, [values, &next](const char* label, int32_t value) {
            values[next].value = static_cast<float>(value);
            values[next].label = label;
            ++next;
        });
        parameter.enumValues.count = static_cast<uint8_t>(count);
        parameter.enumValues.restrictedMode = traits.restricted;
        parameter.enumValues.values = values;
    }

    void initPortGroup(uint32_t groupId, PortGroup& group) override {
        const int id = static_cast<int>(groupId);
        if (GroupName(id) == nullptr) return;
        group.name = GroupName(id);
        group.symbol = GroupSymbol(id);
    }

    float getParameterValue(uint32_t index) const override { return index < table_.Count() ? values_[index] : 0.0f; }

    // Kept clamped to the range (non-finite: the default), so that what the
    // host reads back, and saves, is a value the parameter can have.
    void setParameterValue(uint32_t index, float value) override {
        if (index == zk::dpf::kReservedParameter || index >= table_.Count() || table_.Info(index).output) return;
        values_[index] = ClampControl(table_.Info(index), value);
    }

    // No states of its own: the parameters are the whole state.
    void setState(const char*, const char*) override {}

    // The processing thread's share of a reset and the state it shares with
    // other threads in the Windows machine; then every byte is written again.
    // The options are read in run(), as the LV2 glue reads them.
    void activate() override {
        if (chain_ == nullptr) return;
        chain_->Restart();
        machine_->ResetStream();
        machine_->Path().ResetSharedState();
        driver_.RestartMachine();
        midi_.FreeAll();
        midi_.SetSustain(false);
        reader_.Reset();
        pacer_.Restart();
    }

    void sampleRateChanged(double rate) override { MakeChain(rate); }

    void run(const float** inputs, float** outputs, uint32_t frames, const MidiEvent* events,
             uint32_t eventCount) override;

private:
    // The chain for the session rate, and the machine at the rate the chain runs it at.
    void MakeChain(double rate) {
        pacer_ = StatusPacer(RoundedRate(rate));
        chain_.reset();
        machine_.reset();
        if (RateAccepted(rate)) {
            ChainSetup setup;
            setup.hostRate = rate;
            setup.layout = ChainLayout::kPanned;
            setup.channels = 2;
            // The live engine runs at the session's rate; the signal path at the chain's.
            machine_ = std::make_unique<EmbeddedMachine>(RoundedRate(rate), RoundedRate(rate));
            chain_ = HostChain::Create(setup, OptionsFromControls(controls_), *machine_);
        }
        if (chain_ != nullptr) {
            machine_->RestartStream(chain_->MachineRate());  // 44.1/48 kHz when the chain converts
            ReportLatency();
        }
        activate();
    }

    void ReadControls() {
        for (uint32_t index = 1; index < table_.Count(); ++index) {
            const PortInfo& info = table_.Info(index);
            if (!info.output) controls_.value[table_.PortId(index)] = values_[index];
        }
        driver_.ApplyToChain(controls_, true, *chain_);
        if (chain_->LatencySamples() != reportedLatency_) ReportLatency();
    }

    // The whole path's delay under the options in effect; DPF tells the host
    // after run (VST3: a restart with the latency changed; CLAP: latency changed).
    void ReportLatency() {
        reportedLatency_ = chain_->LatencySamples();
        setLatency(static_cast<uint32_t>(reportedLatency_));
    }

    void UpdateMachine() { driver_.UpdateMachine(controls_, midi_, machine_->Path()); }

    void ProcessSegment(const float** inputs, float** outputs, uint32_t start, uint32_t end) {
        const float* in[2] = {inputs[0] + start, inputs[1] + start};
        float* out[2] = {outputs[0] + start, outputs[1] + start};
        chain_->Process(in, out, static_cast<int32_t>(end - start), kModeWork);
    }

    void WriteOutputs() {
        const PitchTracker& tracker = machine_->Path().Tracker();
        const uint32_t hz = table_.IndexOf(kPitchHzOut);
        const uint32_t note = table_.IndexOf(kPitchNoteOut);
        values_[hz] = PitchHzOutput(tracker, table_.Info(hz));
        values_[note] = PitchNoteOutput(tracker, table_.Info(note));
    }

    // For the editor, at most kMaxStatusPerSecond times a second of audio.
    void PublishStatus(uint32_t frames) {
        pacer_.Elapse(frames);
        const StatusSnapshot now = SnapshotOf(machine_->Path());
        if (!pacer_.Due(now)) return;
        status_.Publish(now);
        pacer_.Sent(now);
    }

    const ParameterTable table_;
    std::unique_ptr<EmbeddedMachine> machine_;  // made for each session rate, with the chain
    std::unique_ptr<HostChain> chain_;
    float values_[zk::dpf::kMaxParameters] = {};  // by parameter, clamped: as the host set them, or as run wrote them
    ControlValues controls_{};                    // by port id
    ControlDriver driver_;
    int32_t reportedLatency_ = 0;
    VoiceAllocator midi_{kLowestMidiNote, kHighestMidiNote};
    MidiReader reader_;
    StatusPacer pacer_{1};
    StatusSlot status_;
};

// Audio up to each MIDI event, then the event: events take effect at their
// frame offset (DPF hands them in order; one beyond the block counts as its end).
void ZkChordPlugin::run(const float** inputs, float** outputs, uint32_t frames, const MidiEvent* events,
                        uint32_t eventCount) {
    const bool connected = inputs != nullptr && outputs != nullptr && inputs[0] != nullptr && inputs[1] != nullptr &&
                           outputs[0] != nullptr && outputs[1] != nullptr;
    if (chain_ == nullptr || !connected) {
        for (uint32_t c = 0; outputs != nullptr && c < 2; ++c) {
            if (outputs[c] != nullptr) std::memset(outputs[c], 0, frames * sizeof(float));
        }
        return;
    }
    ReadControls();
    midi_.SetChannel(static_cast<int>(controls_.value[kMidiChannel]));
    UpdateMachine();
    uint32_t position = 0;
    for (uint32_t e = 0; e < eventCount; ++e) {
        const MidiEvent& event = events[e];
        const uint32_t at = event.frame < frames ? event.frame : frames;
        if (at > position) {
            ProcessSegment(inputs, outputs, position, at);
            position = at;
        }
        const uint8_t* bytes = event.size > MidiEvent::kDataSize ? event.dataExt : event.data;
        if (bytes == nullptr) continue;
        reader_.Read(bytes, event.size, [this](const MidiMessage& message) { midi_.Handle(message); });
        UpdateMachine();
    }
    ProcessSegment(inputs, outputs, position, frames);
    WriteOutputs();
    PublishStatus(frames);
}

}  // namespace

Plugin* createPlugin() { return new ZkChordPlugin(); }

END_NAMESPACE_DISTRHO

// DPF's instance pointer is the Plugin that createPlugin made.
const zk::StatusSlot& zk::dpf::EditorStatusOf(const void* instance) {
    const auto* plugin = static_cast<const DISTRHO_NAMESPACE::Plugin*>(instance);
    return static_cast<const DISTRHO_NAMESPACE::ZkChordPlugin*>(plugin)->EditorStatus();
}
