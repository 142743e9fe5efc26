// Writes the seed inputs of the LV2 fuzzer and of the rate-converter fuzzer:
// sessions a host could play (a keyboard chord, the stereo pans, high rates
// through the converter, a UI asking for the status), and the hostile ones
// (non-finite controls, ill-formed sequences, tiny notify buffers, ports
// disconnected). Usage: zkchord_lv2_fuzz_seeds LV2_DIR RATE_DIR

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/lv2_fuzz_format.h"
#include "chain/plugin_controls.h"

namespace zk::fuzz {
namespace {

using namespace zk::fuzz::lv2;
namespace ports = zk;

// The match is exact, and a rate that is not in kRates yields 0, the same as the table's first
// entry. A new session must therefore use a rate exactly as the table spells it.
uint8_t RateIndex(double rate) {
    for (uint8_t i = 0; i < sizeof lv2::kRates / sizeof lv2::kRates[0]; ++i) {
        if (lv2::kRates[i] == rate) return i;
    }
    return 0;
}
// Returns 0 both for the first entry and for a capacity not in the table. Events tells the two
// apart by comparing the entry found with the capacity asked for.
uint8_t CapacityIndex(uint32_t capacity) {
    for (uint8_t i = 0; i < sizeof kCapacities / sizeof kCapacities[0]; ++i) {
        if (kCapacities[i] == capacity) return i;
    }
    return 0;
}
uint8_t SpecialSelector(float value) {
    // The selectors 100..199 pick SpecialValues()[s % count].
    const auto count = static_cast<uint8_t>(SpecialValues().size());
    // Finds the smallest selector from 100 up whose remainder is the value's index. If the table
    // held 12 values, index 3 would give 111, since 100 % 12 is 4 and 111 % 12 is 3. The loop ends
    // only if the index is below the count, and the result stays within 199 as long as the table
    // has at most 100 values.
    const uint8_t index = SpecialIndex(value);
    uint8_t s = 100;
    while (s % count != index) ++s;
    return s;
}

// One MIDI or atom event of a run.
struct EventSpec {
    EventKind kind;
    uint8_t frame;               // s * length / 128
    std::vector<uint8_t> bytes;  // the kind's arguments as the format reads them
};

EventSpec Midi(uint8_t frame, uint8_t status, uint8_t d1, uint8_t d2) { return {kMidiMessage, frame, {status, d1, d2}}; }
EventSpec Request(uint8_t frame, uint8_t shape = 0) { return {kRequest, frame, {shape}}; }

// Builds one input by appending bytes to a single encoder, so the order of the calls is the order
// of the operations in the seed. Flags and rate are fixed at construction, and the appending
// methods return the session so that calls can be chained.
class Session {
public:
    Session(uint8_t flags, double rate) : e_(flags, RateIndex(rate)) {}

    // A control at min + (max - min) * step / 99, or a special value.
    Session& Set(uint32_t id, uint8_t step) {
        // Steps run from 0 to 99, so 50 lands just above the middle of the range. A step of 100 or
        // more would be taken for a special value. The port id has to fit in one byte.
        e_.U8(kSetControl).U8(static_cast<uint8_t>(id)).U8(step);
        return *this;
    }
    Session& SetSpecial(uint32_t id, float value) {
        e_.U8(kSetControl).U8(static_cast<uint8_t>(id)).U8(SpecialSelector(value));
        return *this;
    }
    // Spells the float out after the raw selector, for values that neither a step nor the special
    // table gives, such as a MIDI channel of 3.5.
    Session& SetRaw(uint32_t id, float value) {
        e_.U8(kSetControl).U8(static_cast<uint8_t>(id)).U8(kRawSelector).F32(value);
        return *this;
    }
    Session& Activate() {
        e_.U8(kActivate);
        return *this;
    }
    // The operation carries the port but no on or off, so the same call disconnects a port and
    // later connects it again. A session has to keep count of its toggles.
    Session& Toggle(uint32_t id) {
        e_.U8(kConnect).U8(static_cast<uint8_t>(id));
        return *this;
    }
    // A run of a tone: note byte (16.35 Hz * 2^(n/12)), level index.
    Session& Tone(uint16_t length, uint8_t note, uint8_t level, uint32_t capacity = 8192,
                  const std::vector<EventSpec>& events = {}, uint8_t sequenceFlags = 0) {
        // The order is fixed: operation, length, source with its arguments, then the capacity and
        // event part that Events appends. Every run needs that last part, even without events.
        e_.U8(kRun).U16(length).U8(lv2::kTone).U8(note).U8(level);
        return Events(capacity, events, sequenceFlags);
    }
    Session& Constant(uint16_t length, float value, uint32_t capacity = 8192) {
        // Here the plain table index is written, not the selector from 100 up that SetSpecial uses
        // for a control.
        e_.U8(kRun).U16(length).U8(lv2::kConstant).U8(SpecialIndex(value));
        return Events(capacity, {}, 0);
    }
    Session& Raw(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) e_.U8(b);
        return *this;
    }
    // The seed functions return this by value, so the bytes are copied before their local session
    // is destroyed.
    const std::vector<uint8_t>& Bytes() const { return e_.Bytes(); }

private:
    Session& Events(uint32_t capacity, const std::vector<EventSpec>& events, uint8_t sequenceFlags) {
        const uint8_t index = CapacityIndex(capacity);
        // Confirms that the index stands for this capacity and is not the fallback 0. Otherwise
        // the capacity goes out in 16 bits after the raw selector, as 335 would if the table lacks
        // it, so it may not exceed 65535.
        if (kCapacities[index] == capacity) {
            e_.U8(index);
        } else {
            e_.U8(kRawSelector).U16(static_cast<uint16_t>(capacity));
        }
        // The count is one byte, so a run can hold at most 255 events.
        e_.U8(sequenceFlags).U8(static_cast<uint8_t>(events.size()));
        for (const EventSpec& event : events) {
            // The event's own bytes follow its frame directly. An event whose frame is
            // kRawSelector must therefore begin its bytes with the raw frame, as the one with four
            // 0xFF bytes (-1) does.
            e_.U8(event.kind).U8(event.frame);
            for (uint8_t b : event.bytes) e_.U8(b);
        }
        return *this;
    }

    Encoder e_;
};

// 16.35 Hz * 2^(45/12) is about 220 Hz.
constexpr uint8_t kA3 = 45;     // 220 Hz
constexpr uint8_t kHalf = 4;    // level 0.5
constexpr uint8_t kQuiet = 3;   // level 0.1
constexpr uint8_t kOn = 99;     // a control at its maximum
constexpr uint8_t kOff = 0;     // at its minimum

std::vector<uint8_t> MonoKeyboardChord() {
    Session s(0, 48000.0);
    s.Set(ports::kVoiceSource, kOn).Set(ports::kMode, kOff);
    // A C major triad, one note at a time: in 512 samples the frame bytes 0, 10 and 20 fall on
    // samples 0, 40 and 80.
    s.Tone(512, kA3, kHalf, 8192, {Midi(0, 0x90, 60, 100), Midi(10, 0x90, 64, 90), Midi(20, 0x90, 67, 80)});
    // 8192 samples in all, four times the 2048-sample delay, so the held chord has time to reach
    // the output.
    for (int i = 0; i < 8; ++i) s.Tone(1024, kA3, kHalf);
    // The sustain pedal (controller 64) goes down before two of the keys are released. With the
    // releases first, the pedal would have nothing to hold.
    s.Tone(300, kA3, kHalf, 8192, {Midi(0, 0xB0, 64, 127), Midi(30, 0x80, 60, 0), Midi(60, 0x80, 64, 0)});
    for (int i = 0; i < 4; ++i) s.Tone(2000, kA3, kHalf);
    // The pedal comes up at the start of the run and the last key is released halfway, at 64 * 64
    // / 128 = sample 32.
    s.Tone(64, kA3, kHalf, 8192, {Midi(0, 0xB0, 64, 0), Midi(64, 0x80, 67, 0)});
    s.Tone(4096, kA3, kHalf);
    return s.Bytes();
}

std::vector<uint8_t> StereoPansAndRequests() {
    Session s(kStereo, 44100.0);
    s.Set(ports::kInputMix, kOn).Set(ports::VoicePanPort(0), kOff).Set(ports::VoicePanPort(1), kOn);
    s.Set(ports::VoicePanPort(2), 50).Set(ports::kDryLevel, 80);
    s.Tone(1000, kA3, kHalf, 8192, {Request(0)});
    s.Tone(1000, kA3, kHalf, 300, {Request(64)});
    s.Tone(1000, kA3, kHalf, 344, {Request(0, 9)});
    s.Tone(2048, kA3, kQuiet, 0);
    // Each capacity once the message is due: too small by a little or a lot, then just enough.
    for (uint32_t capacity : {300u, 272u, 335u, 343u, 336u}) s.Tone(2048, kA3, kHalf, capacity, {Request(0)});
    // The second request lies past the block: 200 * 777 / 128 is 1214, beyond the 777 samples of
    // the run.
    s.Tone(777, kA3, kHalf, 8192, {Request(0), Request(200)});
    return s.Bytes();
}

std::vector<uint8_t> HighRatesThroughTheConverter() {
    Session s(0, 96000.0);
    // A run of one sample and an empty run stand next to a long one, so state carried between
    // blocks meets very uneven sizes.
    s.Tone(256, kA3, kHalf).Tone(1, kA3, kHalf).Tone(8192, kA3, kHalf).Tone(0, kA3, kHalf);
    s.Set(ports::kNativeRate, kOn).Activate();  // the machine at 96 kHz, latency 2048
    s.Tone(4000, kA3, kHalf).Tone(333, kA3, kHalf);
    s.Set(ports::kNativeRate, kOff).Activate();
    s.Tone(5000, kA3, kHalf).Tone(17, kA3, kHalf);
    return s.Bytes();
}

std::vector<uint8_t> StereoAtOddHighRate() {
    Session s(kStereo | kInPlace, 176400.0);
    s.Set(ports::kVoiceSource, kOn);
    s.Tone(700, kA3, kHalf, 8192, {Midi(0, 0x90, 72, 127), Midi(0, 0x90, 76, 64)});
    // 18000 samples at 176.4 kHz last only as long as 4500 at 44.1 kHz, so a high rate needs
    // longer runs to get past the same delay.
    for (int i = 0; i < 6; ++i) s.Tone(3000, kA3, kHalf);
    return s.Bytes();
}

std::vector<uint8_t> HostileControls() {
    Session s(0, 48000.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    s.SetSpecial(ports::kInputGain, nan).SetSpecial(ports::kOutputGain, inf).SetSpecial(ports::kDryLevel, -inf);
    s.SetSpecial(ports::kScale, 1.0e30f).SetSpecial(ports::kDetector, nan).SetRaw(ports::kFormants, 1.0f);
    s.SetRaw(ports::kMidiChannel, 3.5f).SetSpecial(ports::VoiceNotePort(0), -1.0e9f);
    s.SetSpecial(ports::kLatencyOut, nan);  // an output port: run() writes it over
    s.Tone(4096, kA3, kHalf).Constant(500, nan).Tone(4096, kA3, kHalf);
    // Replaces the non-finite gains and levels set above with their maxima. The scale, detector
    // and other controls keep their odd values for the remaining runs.
    s.Set(ports::kInputGain, kOn).Set(ports::kOutputGain, kOn).Set(ports::kDryLevel, kOn);
    s.Tone(4096, kA3, 5).Constant(300, 1.0e30f).Tone(8192, kA3, kHalf).Tone(8192, kA3, kHalf);
    return s.Bytes();
}

std::vector<uint8_t> IllFormedSequences() {
    Session s(0, 44100.0);
    s.Set(ports::kVoiceSource, kOn);
    // Running status, real-time bytes, system exclusive, a message cut short.
    s.Tone(512, kA3, kHalf, 8192,
           {{kMidiBytes, 0, {7, 0x90, 60, 100, 64, 90, 0xF8, 67}},
            {kMidiBytes, 5, {6, 0xF0, 1, 2, 3, 0xF7, 0x80}},
            {kMidiBytes, 6, {0}},
            {kOversized, 7, {0xFF, 0xFF, 0xFF, 0x7F}}});
    // Frames past the block, before an earlier event, negative; beat time.
    s.Tone(256, kA3, kHalf, 8192,
           {Midi(190, 0x90, 62, 100), Midi(10, 0x90, 65, 100), {kMidiMessage, kRawSelector, {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 62, 0}}},
           kBeatTime);
    // Not a sequence; a declared size cut into the last event; other atoms.
    s.Tone(256, kA3, kHalf, 8192, {Midi(0, 0x80, 65, 0)}, kNotASequence);
    s.Tone(256, kA3, kHalf, 8192, {Midi(0, 0x90, 70, 100), Midi(3, 0x80, 70, 0)}, 0x50);
    s.Tone(256, kA3, kHalf, 8192, {{kOtherAtom, 0, {0, 4}}, {kOtherAtom, 1, {1, 39}}, {kOtherAtom, 2, {2, 32}}});
    // Controller 123 is all notes off and 121 resets the controllers. The pitch bend has low byte
    // 0 and high byte 64, which is 64 * 128 = 8192, its centre.
    s.Tone(4096, kA3, kHalf, 8192, {Midi(0, 0xB0, 123, 0), Midi(1, 0xB0, 121, 0), Midi(2, 0xE0, 0, 64)});
    return s.Bytes();
}

std::vector<uint8_t> ChannelSwitchWhileHeld() {
    Session s(0, 48000.0);
    s.Set(ports::kVoiceSource, kOn).Set(ports::kMidiChannel, 6);  // 16 * 6 / 99: channel 1
    // The same key is held on two channels, 0x90 being channel 1 and 0x91 channel 2, with the
    // pedal down on channel 1 only.
    s.Tone(512, kA3, kHalf, 8192, {Midi(0, 0xB0, 64, 127), Midi(0, 0x90, 64, 100), Midi(0, 0x91, 64, 100)});
    s.Tone(4096, kA3, kHalf).Set(ports::kMidiChannel, 13);  // channel 2
    // The release on channel 1 arrives after the control has moved to channel 2, so the note began
    // under one setting and ends under another.
    s.Tone(512, kA3, kHalf, 8192, {Midi(0, 0x80, 64, 0), Midi(0, 0x91, 60, 100)});
    // With the control at its minimum, a third channel starts the same key, and channel 2 releases
    // the one it has held since the first run.
    s.Set(ports::kMidiChannel, kOff).Tone(4096, kA3, kHalf, 8192, {Midi(0, 0x92, 64, 100), Midi(9, 0x81, 64, 0)});
    return s.Bytes();
}

std::vector<uint8_t> NoMapNoNotify() {
    Session s(kNoMap | kNoNotify, 48000.0);
    s.Tone(2048, kA3, kHalf, 8192, {Midi(0, 0x90, 60, 100)}).Tone(4096, kA3, kHalf);
    return s.Bytes();
}

std::vector<uint8_t> PortsDisconnected() {
    Session s(kStereo, 48000.0);
    s.Toggle(ports::kAudioOutRight).Tone(512, kA3, kHalf);  // audio off: only outputs and notify
    // The first toggle connects the right output again, while the other two take away the MIDI
    // input and the notify output.
    s.Toggle(ports::kAudioOutRight).Toggle(ports::kMidiIn).Toggle(ports::kNotifyOut);
    s.Toggle(ports::kInputGain).Toggle(ports::kLatencyOut).Tone(3000, kA3, kHalf);
    // Brings MIDI and notify back, the latter with only 16 bytes of room. The input gain and
    // latency ports stay disconnected to the end.
    s.Toggle(ports::kMidiIn).Toggle(ports::kNotifyOut).Tone(3000, kA3, kHalf, 16);
    return s.Bytes();
}

std::vector<uint8_t> RefusedRate() {
    // The half is part of the value looked up: 1000000.0 would not match an entry of 1000000.5.
    Session s(0, 1000000.5);
    s.Tone(512, kA3, kHalf);
    return s.Bytes();
}

// Rate-converter inputs: host rate selector, latency selector (0: 2048), operations.
std::vector<uint8_t> RateSession(uint8_t rate, const std::vector<std::vector<uint8_t>>& ops) {
    std::vector<uint8_t> bytes = {rate, 0};
    // Operations are joined without separators or a count. Each one's first byte has to tell the
    // reader how many bytes follow: five for a block, none for a reset.
    for (const auto& op : ops) bytes.insert(bytes.end(), op.begin(), op.end());
    return bytes;
}
// Process `length` samples: source byte (< 64 tone, < 128 noise, < 192 silence, else a special value),
// machine kind (0 identity, 1 silent, 2 scaled, 3 delayed), scale selector.
std::vector<uint8_t> Block(uint16_t length, uint8_t source, uint8_t machine, uint8_t scale = 0) {
    // The leading 0 is the operation code for processing. The length goes low byte first, so 5000
    // (0x1388) becomes 0x88, 0x13.
    return {0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), source, machine, scale};
}
const std::vector<uint8_t> kRateReset = {1};

}  // namespace
}  // namespace zk::fuzz

// The folder must already exist, because fopen does not create it. A file of the same name is
// overwritten.
static bool WriteSeed(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The null test has to come first, as it keeps fwrite from being called without a file. With
    // an item size of 1, fwrite returns a byte count that can be compared with the size directly.
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        if (file != nullptr) std::fclose(file);
        return false;
    }
    std::fclose(file);
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    return true;
}

// Returns 2 for a wrong argument count, 1 if at least one seed could not be written, and 0
// otherwise. All seeds are built in memory before the first is written.
int main(int argc, char** argv) {
    using namespace zk::fuzz;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LV2_DIR RATE_DIR\n", argv[0]);
        return 2;
    }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } lv2Seeds[] = {
        {"mono-keyboard-chord", MonoKeyboardChord()},
        {"stereo-pans-and-requests", StereoPansAndRequests()},
        {"high-rates-through-the-converter", HighRatesThroughTheConverter()},
        {"stereo-at-an-odd-high-rate", StereoAtOddHighRate()},
        {"hostile-controls", HostileControls()},
        {"ill-formed-sequences", IllFormedSequences()},
        {"channel-switch-while-held", ChannelSwitchWhileHeld()},
        {"no-map-no-notify", NoMapNoNotify()},
        {"ports-disconnected", PortsDisconnected()},
        {"refused-rate", RefusedRate()},
    };
    // Host-rate selectors: 0 96 kHz, 3 176.4 kHz, 5 384 kHz, 9 1 MHz, 20 an odd rate.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } rateSeeds[] = {
        {"96k-tone-any-blocks", RateSession(0, {Block(256, 0, 0), Block(1, 0, 0), Block(5000, 0, 0), Block(0, 0, 0),
                                                   kRateReset, Block(700, 0, 0)})},
        {"176k-noise-delayed", RateSession(3, {Block(3000, 100, 3), Block(3000, 100, 3), Block(77, 100, 3)})},
        {"384k-silent-machine", RateSession(5, {Block(4096, 0, 1), Block(4096, 0, 1), kRateReset, Block(999, 0, 1)})},
        {"odd-rate-scaled-by-nan", RateSession(20, {Block(2000, 0, 2, 0), Block(2000, 0, 0), kRateReset,
                                                       Block(2000, 0, 0)})},
        {"special-inputs", RateSession(0, {Block(512, 200, 0), Block(512, 203, 0), Block(4096, 0, 0)})},
        {"refused-1mhz", RateSession(9, {Block(512, 0, 0)})},
    };
    bool ok = true;
    // WriteSeed stands to the left of &&, so it still runs after an earlier failure. With the
    // operands swapped, the first failure would skip all the seeds after it.
    for (const auto& seed : lv2Seeds) ok = WriteSeed(argv[1], seed.name, seed.bytes) && ok;
    for (const auto& seed : rateSeeds) ok = WriteSeed(argv[2], seed.name, seed.bytes) && ok;
    return ok ? 0 : 1;
}
