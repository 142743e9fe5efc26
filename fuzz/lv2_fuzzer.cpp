// libFuzzer target: the LV2 plug-ins (mono and stereo) through lv2_descriptor,
// as a host drives them, with the module's code linked in under the
// sanitizers: any sample rate at instantiate, fuzzed control values (NaN and
// infinities too), ports connected and disconnected, activations, blocks of
// any length, and atom sequences on midi_in of well- and ill-formed events
// (MIDI bytes, the UI's patch:Get, other atoms, sizes past the end, frame
// times anywhere), and notify buffers of any capacity (see lv2_fuzz_format.h).
//
// Checked (a failure prints what broke and aborts):
// - no crash and no sanitizer report; every buffer is exactly the size the
//   host says, so that any access past one is seen;
// - instantiate refuses exactly the rates outside 1 Hz .. 1 MHz;
// - the audio outputs are finite while every input sample since activation
//   was clean (finite, and at most 1e6 host units after the input gain), and
//   again from a recovery time after the last one that was not;
// - the latency port holds one whole number from activation to activation,
//   and the pitch outputs are finite and within their declared ranges;
// - the inputs (audio not processed in place, controls, midi_in) are left as
//   they were;
// - the notify port holds a sequence within its capacity, of at most one
//   event, a status object that reads back, or (below an empty sequence's
//   room) is left alone.

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "chain/levels.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/lv2_fuzz_format.h"
#include "lv2/lv2_ports.h"
#include "lv2/status_message.h"
#include "tests/lv2/urid_map.h"

namespace zk::fuzz::lv2 {
namespace {

using zk::PluginLayout;
using zk::PortInfo;
using zk::PortKind;

constexpr double kCleanBound = 1.0e6;           // host units, as the machine fuzzer's
constexpr uint64_t kSampleBudget = 1u << 17;    // host samples per input, to keep runs fast
// Samples after the last unclean input by which the output is finite again:
// the machine's 4096 and its delay, the converters' delay and filters, with room.
constexpr uint64_t kRecoveryMargin = 16384;
constexpr double kLowestRate = 1.0;
constexpr double kHighestRate = 1000000.0;

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

// A buffer of exactly `count` elements on the heap, so that ASan sees any access past it.
template <class T>
struct ExactBuffer {
    std::unique_ptr<T[]> data;
    size_t count = 0;
    void Resize(size_t n) {
        data.reset(new T[n > 0 ? n : 1]);
        count = n;
    }
};

float SelectSpecial(uint8_t selector) {
    const auto& values = SpecialValues();
    return values[selector % values.size()];
}

// The audio a run takes in; tone phase and noise state run on.
class AudioMaker {
public:
    void Read(Reader& in) {
        kind_ = static_cast<Source>(in.U8() % kSourceCount);
        switch (kind_) {
            case kTone:
                hz_ = 16.3516 * std::pow(2.0, (in.U8() % 128) / 12.0);
                level_ = Pick(kLevels, in.U8());
                break;
            case kNoise: level_ = Pick(kLevels, in.U8()); break;
            case kConstant: value_ = SelectSpecial(in.U8()); break;
            case kRawFloats: {
                raw_.resize(in.U8() % 32 + 1);
                for (float& sample : raw_) sample = in.F32();
                break;
            }
            default: break;
        }
    }
    float Next(double rate, size_t i) {
        switch (kind_) {
            case kTone: {
                phase_ += 2.0 * M_PI * hz_ / (rate > 0.0 ? rate : 48000.0);
                if (phase_ > 2.0 * M_PI) phase_ -= 2.0 * M_PI;
                return static_cast<float>(level_ * (0.6 * std::sin(phase_) + 0.3 * std::sin(2.0 * phase_)));
            }
            case kNoise:
                noise_ = noise_ * 1664525u + 1013904223u;
                return static_cast<float>(level_ * ((noise_ >> 8) / 8388608.0 - 1.0));
            case kConstant: return value_;
            case kRawFloats: return raw_[i % raw_.size()];
            default: return 0.0f;
        }
    }

private:
    Source kind_ = kSilence;
    double hz_ = 0.0, level_ = 0.0, phase_ = 0.0;
    uint32_t noise_ = 12345;
    float value_ = 0.0f;
    std::vector<float> raw_;
};

class Driver {
public:
    Driver(const uint8_t* data, size_t size) : in_(data, size) {}

    void Run() {
        const uint8_t flags = in_.U8();
        const uint8_t rateSelector = in_.U8();
        rate_ = rateSelector < kRawSelector ? Pick(kRates, rateSelector) : static_cast<double>(in_.F32());
        const LV2_Descriptor* descriptor = lv2_descriptor((flags & kStereo) != 0 ? 1 : 0);
        FUZZ_CHECK(descriptor != nullptr && lv2_descriptor(2) == nullptr, "the descriptors are not the two plug-ins");
        layout_ = zk::lv2::LayoutOf(descriptor->URI);
        FUZZ_CHECK(layout_ != nullptr, "no layout for %s", descriptor->URI);
        inPlace_ = (flags & kInPlace) != 0;
        withMap_ = (flags & kNoMap) == 0;

        const LV2_Feature mapFeature{LV2_URID__map, &uridMap_.map};
        const LV2_Feature* features[] = {withMap_ ? &mapFeature : nullptr, nullptr};
        LV2_Handle handle = descriptor->instantiate(descriptor, rate_, "/nowhere/", features);
        const bool served = std::isfinite(rate_) && rate_ >= kLowestRate && rate_ <= kHighestRate;
        FUZZ_CHECK((handle != nullptr) == served, "instantiate at %g Hz gave %p", rate_, handle);
        if (handle == nullptr) return;
        descriptor_ = descriptor;
        handle_ = handle;
        MapUris();
        SetUpPorts(flags);
        descriptor_->activate(handle_);
        OnActivate();
        while (!in_.AtEnd() && budget_ > 0) {
            switch (static_cast<Op>(in_.U8() % kOpCount)) {
                case kRun: RunBlock(); break;
                case kSetControl: SetControl(); break;
                case kActivate:
                    descriptor_->deactivate(handle_);
                    descriptor_->activate(handle_);
                    OnActivate();
                    break;
                case kConnect: ToggleConnection(); break;
                default: break;
            }
        }
        descriptor_->deactivate(handle_);
        descriptor_->cleanup(handle_);
        if (std::getenv("ZKCHORD_FUZZ_VERBOSE") != nullptr) {
            std::fprintf(stderr, "%s at %g Hz: runs %d, samples %llu (judged %llu), events in %d, status out %d\n",
                         descriptor_->URI, rate_, runs_, static_cast<unsigned long long>(samples_),
                         static_cast<unsigned long long>(judged_), eventsIn_, statusOut_);
        }
    }

private:
    void MapUris() {
        LV2_URID_Map& map = uridMap_.map;
        sequenceType_ = map.map(map.handle, LV2_ATOM__Sequence);
        chunkType_ = map.map(map.handle, LV2_ATOM__Chunk);
        midiEvent_ = map.map(map.handle, LV2_MIDI__MidiEvent);
        beatTime_ = map.map(map.handle, LV2_ATOM__beatTime);
        objectType_ = map.map(map.handle, LV2_ATOM__Object);
        intType_ = map.map(map.handle, LV2_ATOM__Int);
        patchGet_ = map.map(map.handle, LV2_PATCH__Get);
        zk::lv2::MapStatusUris(map, statusUris_);
    }

    void SetUpPorts(uint8_t flags) {
        const uint32_t count = layout_->portCount;
        info_.resize(count);
        controls_.assign(count, 0.0f);
        connected_.assign(count, true);
        for (uint32_t p = 0; p < count; ++p) {
            zk::DescribeLayoutPort(*layout_, p, info_[p], nullptr);
            controls_[p] = info_[p].defaultValue;
            const uint32_t id = layout_->ids[p];
            if (id == zk::kNotifyOut) connected_[p] = (flags & kNoNotify) == 0;
            if (id == zk::kMidiIn) connected_[p] = (flags & kNoMidi) == 0;
        }
        for (uint32_t p = 0; p < count; ++p) Connect(p);
    }

    uint32_t IndexOf(uint32_t id) const { return layout_->IndexOf(id); }

    // Control ports point at controls_; the rest get their buffers before each run.
    void Connect(uint32_t p) {
        const PortInfo& info = info_[p];
        void* data = nullptr;
        if (connected_[p] && info.kind == PortKind::kControl) data = &controls_[p];
        descriptor_->connect_port(handle_, p, data);
    }

    void ToggleConnection() {
        const uint32_t p = IndexOf(in_.U8() % zk::kPortIdCount);
        if (p >= layout_->portCount) return;
        connected_[p] = !connected_[p];
        Connect(p);
    }

    void SetControl() {
        const uint32_t p = IndexOf(in_.U8() % zk::kPortIdCount);
        const uint8_t s = in_.U8();
        if (p >= layout_->portCount) return;
        const PortInfo& info = info_[p];
        float value;
        if (s < 100) {
            value = info.minimum + (info.maximum - info.minimum) * static_cast<float>(s) / 99.0f;
        } else if (s < kRawSelector) {
            value = SelectSpecial(s);
        } else {
            value = in_.F32();
        }
        if (info.kind == PortKind::kControl) controls_[p] = value;
    }

    void OnActivate() {
        latency_ = -1.0f;
        latencyOptions_ = LatencyOptions();
        optionsChanged_ = false;
        sinceActivation_ = 0;
        dirty_ = false;
    }

    bool Connected(uint32_t id) const {
        const uint32_t p = IndexOf(id);
        return p < layout_->portCount && connected_[p];
    }

    // A control's value as run() takes it: clamped, or the default where unconnected.
    float ControlInEffect(uint32_t id) const {
        const uint32_t p = IndexOf(id);
        return connected_[p] ? zk::ClampControl(info_[p], controls_[p]) : info_[p].defaultValue;
    }

    // The input gain run() will apply, as a linear factor on file units.
    float InputGain() const { return DecibelsToGain(ControlInEffect(zk::kInputGain)); }

    // The options that set the latency (the machine's rate, the engine, the live
    // engine's lowest pitch), as this run takes them.
    std::array<float, 3> LatencyOptions() const {
        return {ControlInEffect(zk::kNativeRate), ControlInEffect(zk::kEngine), ControlInEffect(zk::kLowestPitch)};
    }

    void RunBlock() {
        const uint32_t length = in_.U16() % (kLongestBlock + 1);
        AudioMaker& maker = audio_;
        maker.Read(in_);
        const uint8_t capacitySelector = in_.U8();
        const uint32_t capacity = capacitySelector < kRawSelector ? Pick(kCapacities, capacitySelector) : in_.U16();
        BuildSequence(length);
        budget_ -= std::min<uint64_t>(budget_, length + 1);

        const int channels = layout_->stereo ? 2 : 1;
        const uint32_t inIds[2] = {zk::kAudioIn, zk::kAudioInRight};
        const uint32_t outIds[2] = {zk::kAudioOut, zk::kAudioOutRight};
        ExactBuffer<float> inputs[2], outputs[2], before[2];
        const float gain = InputGain() * kHostUnitsPerFullScale;
        for (int c = 0; c < channels; ++c) {
            inputs[c].Resize(length);
            outputs[c].Resize(length);
            before[c].Resize(length);
            for (uint32_t i = 0; i < length; ++i) {
                inputs[c].data[i] = maker.Next(rate_, i + static_cast<uint32_t>(c) * 7u);
                before[c].data[i] = inputs[c].data[i];
                outputs[c].data[i] = 1.0e30f;  // nothing written is caught by the finite check
            }
            descriptor_->connect_port(handle_, IndexOf(inIds[c]), Connected(inIds[c]) ? inputs[c].data.get() : nullptr);
            float* out = inPlace_ ? inputs[c].data.get() : outputs[c].data.get();
            descriptor_->connect_port(handle_, IndexOf(outIds[c]), Connected(outIds[c]) ? out : nullptr);
        }
        ExactBuffer<uint64_t> notify;
        const size_t notifyBytes = sizeof(LV2_Atom) + capacity;
        notify.Resize((notifyBytes + 7) / 8);
        auto* notifyAtom = reinterpret_cast<LV2_Atom*>(notify.data.get());
        *notifyAtom = LV2_Atom{capacity, chunkType_};
        const uint32_t notifyPort = IndexOf(zk::kNotifyOut);
        descriptor_->connect_port(handle_, notifyPort, connected_[notifyPort] ? notify.data.get() : nullptr);
        const uint32_t midiPort = IndexOf(zk::kMidiIn);
        descriptor_->connect_port(handle_, midiPort, connected_[midiPort] ? midi_.data.get() : nullptr);
        const std::vector<uint8_t> midiBefore(reinterpret_cast<uint8_t*>(midi_.data.get()),
                                              reinterpret_cast<uint8_t*>(midi_.data.get()) + midiBytes_);
        const std::vector<float> controlsBefore = controls_;

        descriptor_->run(handle_, length);
        ++runs_;
        samples_ += length;

        for (uint32_t p = 0; p < layout_->portCount; ++p) {
            if (info_[p].kind != PortKind::kControl || info_[p].output) continue;
            FUZZ_CHECK(SameBits(controls_[p], controlsBefore[p]), "run() wrote the input control %s", info_[p].symbol);
        }
        FUZZ_CHECK(std::memcmp(midiBefore.data(), midi_.data.get(), midiBytes_) == 0, "run() wrote midi_in");
        bool processed = true;
        for (int c = 0; c < channels; ++c) processed = processed && Connected(inIds[c]) && Connected(outIds[c]);
        if (processed) JudgeAudio(length, channels, gain, inputs, outputs, before);
        JudgeOutputs();
        if (connected_[notifyPort]) JudgeNotify(*notifyAtom, capacity);
    }

    void JudgeAudio(uint32_t length, int channels, float gain, ExactBuffer<float>* inputs,
                    ExactBuffer<float>* outputs, ExactBuffer<float>* before) {
        const float latencyNow = LatencyOut();
        const uint64_t recovery = kRecoveryMargin + (std::isfinite(latencyNow) && latencyNow > 0.0f
                                                         ? static_cast<uint64_t>(latencyNow) * 2
                                                         : 0);
        for (uint32_t i = 0; i < length; ++i) {
            const uint64_t position = sinceActivation_++;
            for (int c = 0; c < channels; ++c) {
                const float x = before[c].data[i];
                if (!std::isfinite(x) || std::fabs(static_cast<double>(x) * gain) > kCleanBound) {
                    dirty_ = true;
                    lastDirty_ = position;
                }
            }
            if (dirty_ && position - lastDirty_ < recovery) continue;
            ++judged_;
            for (int c = 0; c < channels; ++c) {
                const float y = inPlace_ ? inputs[c].data[i] : outputs[c].data[i];
                FUZZ_CHECK(std::isfinite(y) && y != 1.0e30f,
                           "output %d at %llu after activation is %g (input clean%s)", c,
                           static_cast<unsigned long long>(position), static_cast<double>(y),
                           dirty_ ? " again" : " throughout");
                if (!inPlace_) {
                    FUZZ_CHECK(SameBits(inputs[c].data[i], before[c].data[i]), "run() wrote input %d", c);
                }
            }
        }
    }

    float LatencyOut() const {
        const uint32_t p = IndexOf(zk::kLatencyOut);
        return connected_[p] ? controls_[p] : NAN;
    }

    void JudgeOutputs() {
        for (uint32_t id : {zk::kLatencyOut, zk::kPitchHzOut, zk::kPitchNoteOut}) {
            const uint32_t p = IndexOf(id);
            if (!connected_[p]) continue;
            const float value = controls_[p];
            const PortInfo& info = info_[p];
            FUZZ_CHECK(std::isfinite(value) && value >= info.minimum && value <= info.maximum,
                       "output port %s holds %g, outside %g..%g", info.symbol, static_cast<double>(value),
                       static_cast<double>(info.minimum), static_cast<double>(info.maximum));
        }
        const float latency = LatencyOut();
        if (std::isnan(latency)) return;
        FUZZ_CHECK(latency == std::floor(latency), "the latency %g is not whole", static_cast<double>(latency));
        // A new latency comes only with an activation or after a change of the options that set it.
        const std::array<float, 3> options = LatencyOptions();
        optionsChanged_ = optionsChanged_ || options != latencyOptions_;
        latencyOptions_ = options;
        if (latency_ < 0.0f) latency_ = latency;
        FUZZ_CHECK(latency == latency_ || optionsChanged_,
                   "the latency moved from %g to %g with no activation and no option changed",
                   static_cast<double>(latency_), static_cast<double>(latency));
        if (latency != latency_) optionsChanged_ = false;
        latency_ = latency;
    }

    void JudgeNotify(const LV2_Atom& atom, uint32_t capacity) {
        if (capacity < sizeof(LV2_Atom_Sequence_Body) || !withMap_) {
            // Below an empty sequence's room, or without the URIDs to write one: left alone.
            FUZZ_CHECK(atom.type == chunkType_ && atom.size == capacity, "a notify buffer of %u was written", capacity);
            return;
        }
        FUZZ_CHECK(atom.type == sequenceType_, "notify holds no sequence (capacity %u)", capacity);
        FUZZ_CHECK(atom.size >= sizeof(LV2_Atom_Sequence_Body) && atom.size <= capacity,
                   "the notify sequence is %u bytes in a capacity of %u", atom.size, capacity);
        const auto& sequence = reinterpret_cast<const LV2_Atom_Sequence&>(atom);
        const auto* body = reinterpret_cast<const uint8_t*>(&sequence.body);
        uint32_t offset = sizeof(LV2_Atom_Sequence_Body);
        int events = 0;
        while (offset < atom.size) {
            FUZZ_CHECK(offset + sizeof(LV2_Atom_Event) <= atom.size, "a notify event header is cut short");
            const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + offset);
            const uint32_t atomBytes = static_cast<uint32_t>(sizeof(LV2_Atom)) + event->body.size;
            FUZZ_CHECK(event->body.size <= atom.size - offset - sizeof(LV2_Atom_Event),
                       "a notify event of %u bytes runs past its sequence", event->body.size);
            FUZZ_CHECK(event->time.frames == 0, "a notify event at frame %lld",
                       static_cast<long long>(event->time.frames));
            zk::lv2::StatusMessage message = zk::lv2::DefaultStatusMessage();
            FUZZ_CHECK(zk::lv2::ReadStatus(&event->body, atomBytes, statusUris_, message),
                       "a notify event is not a status message");
            // Every property within the object: none claims bytes it does not have.
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            LV2_ATOM_OBJECT_FOREACH(object, property) {
                const auto* end = reinterpret_cast<const uint8_t*>(&property->value) + sizeof(LV2_Atom) +
                                  property->value.size;
                FUZZ_CHECK(end <= reinterpret_cast<const uint8_t*>(&event->body) + atomBytes,
                           "a status property runs past its object");
            }
            ++events;
            offset += static_cast<uint32_t>(sizeof(event->time)) + ((atomBytes + 7u) & ~7u);
        }
        statusOut_ += events;
        FUZZ_CHECK(events <= 1, "%d status events in one run", events);
    }

    // midi_in: the events read from the input, in a buffer of exactly the declared size.
    void BuildSequence(uint32_t length) {
        const uint8_t sequenceFlags = in_.U8();
        const int count = in_.U8() % kMostEvents;
        std::vector<uint8_t> body(sizeof(LV2_Atom_Sequence_Body), 0);
        for (int e = 0; e < count; ++e) AppendEvent(body, length);
        eventsIn_ += count;
        uint32_t declared = static_cast<uint32_t>(body.size());
        const uint32_t cut = sequenceFlags >> 4;
        declared = declared - std::min<uint32_t>(cut, declared);
        midiBytes_ = sizeof(LV2_Atom) + declared;
        midi_.Resize((midiBytes_ + 7) / 8);
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midi_.data.get());
        std::memcpy(&sequence->body, body.data(), std::min<size_t>(declared, body.size()));
        sequence->atom.size = declared;
        sequence->atom.type = (sequenceFlags & kNotASequence) != 0 ? chunkType_ : sequenceType_;
        if (declared >= sizeof(LV2_Atom_Sequence_Body)) {
            sequence->body.unit = (sequenceFlags & kBeatTime) != 0 ? beatTime_ : 0;
            sequence->body.pad = 0;
        }
    }

    void AppendEvent(std::vector<uint8_t>& body, uint32_t length) {
        const auto kind = static_cast<EventKind>(in_.U8() % kEventKindCount);
        const uint8_t frameSelector = in_.U8();
        const int64_t frame = frameSelector < kRawSelector ? static_cast<int64_t>(frameSelector) * length / 128
                                                           : static_cast<int64_t>(in_.I32());
        LV2_Atom_Event header{};
        header.time.frames = frame;
        std::vector<uint8_t> payload;
        uint32_t claimed = 0;
        bool claim = false;
        switch (kind) {
            case kMidiMessage: {
                const uint8_t status = in_.U8();
                payload = {status, static_cast<uint8_t>(in_.U8() & 0x7F), static_cast<uint8_t>(in_.U8() & 0x7F)};
                const int message = status & 0xF0;
                payload.resize(status < 0x80 ? 3 : message == 0xC0 || message == 0xD0 ? 2 : 3);
                header.body.type = midiEvent_;
                break;
            }
            case kMidiBytes: {
                payload.resize(in_.U8() % 48);
                for (uint8_t& b : payload) b = in_.U8();
                header.body.type = midiEvent_;
                break;
            }
            case kRequest: {
                const uint8_t shape = in_.U8();
                const LV2_Atom_Object_Body request{0, patchGet_};
                payload.resize(sizeof request);
                std::memcpy(payload.data(), &request, sizeof request);
                if (shape != 0) payload.resize(shape % 24);
                header.body.type = objectType_;
                break;
            }
            case kOtherAtom: {
                const uint8_t type = in_.U8() % 3;
                payload.resize(in_.U8() % 40);
                for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 37 + 11);
                header.body.type = type == 0 ? intType_ : type == 1 ? 0xFFFFu : objectType_;
                if (type == 2 && payload.size() >= sizeof(LV2_Atom_Object_Body)) {
                    const LV2_Atom_Object_Body status{0, statusUris_.status};
                    std::memcpy(payload.data(), &status, sizeof status);
                }
                break;
            }
            case kOversized: {
                claimed = static_cast<uint32_t>(in_.I32());
                claim = true;
                payload = {0x90, 60, 100};
                header.body.type = midiEvent_;
                break;
            }
            default: break;
        }
        header.body.size = claim ? claimed : static_cast<uint32_t>(payload.size());
        const auto* headerBytes = reinterpret_cast<const uint8_t*>(&header);
        body.insert(body.end(), headerBytes, headerBytes + sizeof header);
        body.insert(body.end(), payload.begin(), payload.end());
        body.resize((body.size() + 7) & ~size_t{7}, 0);
    }

    Reader in_;
    double rate_ = 0.0;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    const PluginLayout* layout_ = nullptr;
    bool inPlace_ = false;
    bool withMap_ = true;
    test::UridMap uridMap_;
    zk::lv2::StatusUris statusUris_{};
    LV2_URID sequenceType_ = 0, chunkType_ = 0, midiEvent_ = 0, beatTime_ = 0, objectType_ = 0, intType_ = 0,
             patchGet_ = 0;
    std::vector<PortInfo> info_;
    std::vector<float> controls_;
    std::vector<bool> connected_;
    ExactBuffer<uint64_t> midi_;
    size_t midiBytes_ = 0;
    AudioMaker audio_;
    uint64_t budget_ = kSampleBudget;
    float latency_ = -1.0f;  // the latency since the last activation, once reported
    std::array<float, 3> latencyOptions_{};  // LatencyOptions() at the last judged run
    bool optionsChanged_ = false;            // ... changed since the latency last moved
    uint64_t sinceActivation_ = 0;
    bool dirty_ = false;
    uint64_t lastDirty_ = 0;
    // What one input did, for ZKCHORD_FUZZ_VERBOSE.
    int runs_ = 0, eventsIn_ = 0, statusOut_ = 0;
    uint64_t samples_ = 0, judged_ = 0;
};

}  // namespace
}  // namespace zk::fuzz::lv2

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zk::fuzz::lv2::Driver(data, size).Run();
    return 0;
}
