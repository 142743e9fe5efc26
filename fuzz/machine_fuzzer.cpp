// libFuzzer target: one machine per input, driven through the stand-in host and
// the machine's tables exactly as a host drives it, with arbitrary sequences of
// parameter bytes, track counts, work modes, block sizes, resets, commands,
// value texts, sample rates and sample values (see fuzz_format.h).
//
// Checked after every step (a failure prints what broke and aborts, so that
// libFuzzer keeps the input):
// - no crash and no sanitizer report;
// - GetDelay is 2048, and the rings hold exactly the 2048-sample delay:
//   inputRing + outputRing == 2048, inputRing as the frame timing says;
// - the first 2048 output samples after a Reset are exactly +0.0;
// - the output is finite while every sample the machine took in since the last
//   Reset was finite and at most 1e6 in magnitude, and finite again from 4096
//   samples after the last sample that was not, without a Reset;
// - work modes 0 and 1, counts of 0 or less, and a host without an adapter leave
//   the buffer as it was; stereo output is the same in both channels; the result
//   says whether a returned sample is louder than 0.0001;
// - value texts are those of the parameter table, bounded to 15 characters;
// - the track count is the requested one clamped to 0..16, the scale is one of
//   the eight, and the pitch tracker and the voices hold finite values;
// - at the end of the input, every phase rotor and the overlap accumulator are finite;
// - through the status extension (fuzz/extension_calls.h): any voice options,
//   and panned processing, whose left output obeys the rules of the mono output
//   above and whose right output is finite while the input is, +0.0 for 2048
//   samples after a start, and counted in the result.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dsp/frame_constants.h"
#include "fuzz/extension_calls.h"
#include "fuzz/fuzz_format.h"
#include "fuzz/fuzz_support.h"
#include "harmony/scales.h"
#include "host/plugin_library.h"
#include "host/stand_in_host.h"
#include "plugin/chord_machine.h"
#include "boundary/parameters.h"

namespace zk::fuzz {
namespace {

constexpr double kCleanBound = 1.0e6;          // host units
constexpr uint64_t kRecoverySamples = 4096;
constexpr uint64_t kSampleBudget = 1u << 16;   // samples taken in per input, to keep runs fast
constexpr int32_t kLargestBlock = 5000;
constexpr size_t kTextLimit = 15;              // the shared text buffer holds 16 bytes

int32_t SelectMode(Reader& in) {
    const uint8_t s = in.U8();
    return s < kRawSelector ? Pick(kModes, s) : in.I32();
}

int32_t SelectRate(Reader& in) {
    const uint8_t s = in.U8();
    return s < kRawSelector ? Pick(kRates, s) : in.I32();
}

float SelectSpecial(uint8_t selector) {
    const auto& values = SpecialValues();
    return values[(selector & 0x7F) % values.size()];
}

constexpr int kParameterBytes = kGlobalParamCount + kMaxTracks * kTrackParamCount;  // 55

// Byte `index` of an update in the order the host writes them: the 7 global
// bytes, then note, velocity and detune of track 0, 1, ...
uint8_t& ParameterByte(ParameterUpdate& update, int index) {
    if (index < kGlobalParamCount) return reinterpret_cast<uint8_t*>(&update.global)[index];
    const int t = (index - kGlobalParamCount) / kTrackParamCount;
    TrackParams& track = update.tracks[t];
    switch ((index - kGlobalParamCount) % kTrackParamCount) {
        case 0: return track.note;
        case 1: return track.velocity;
        default: return track.detune;
    }
}

// The library as a host sees it, with the plug-in's code linked in statically
// so that the sanitizers and the coverage see it.
const PluginLibrary& Library() {
    static PluginLibrary library;
    static bool ready = false;
    if (!ready) {
        library.getInfo = [] { return &kMachineDescriptor; };
        library.createMachine = [] { return static_cast<HostMachineBase*>(ChordMachine::Create()); };
        ready = true;
    }
    return library;
}

// The text the parameter table gives, or null, cut to what the shared buffer holds.
bool ExpectedText(int32_t index, int32_t value, std::string& text) {
    static const char* const roots[12] = {"C", "C#", "D", "D#", "E", "F",
                                          "F#", "G", "G#", "A", "A#", "B"};
    static const char* const scales[8] = {"Diatonic", "Harm.Minor", "Harm.Major", "Mel.Minor",
                                          "Mel.Major", "Dbl.Harm.Major", "Dbl.Harm.Minor", "Blues"};
    switch (index) {
        case 0: text = value == 0 ? "Disable" : "Enable"; return true;
        case 1: text = value == 0 ? "PitchShift" : "Harmonizer"; return true;
        case 2: text = value >= 0 && value < 12 ? roots[value] : "..."; return true;
        case 3: text = value >= 0 && value < 8 ? scales[value] : "..."; return true;
        case 4: text = value <= 0 ? "0" : "+" + std::to_string(value); break;
        case 5: text = value == 0 ? "Off" : "On"; return true;
        case 9: text = std::to_string(static_cast<int64_t>(value) - 64) + " cents"; break;
        default: return false;
    }
    if (text.size() > kTextLimit) text.resize(kTextLimit);
    return true;
}

// Makes the samples of processing operations; tone phase and noise state run on.
class SignalMaker {
public:
    // Reads the source description once; Fill may then be called for each repeat.
    void ReadSource(Reader& in) {
        kind_ = static_cast<Source>(in.U8() % kSourceCount);
        switch (kind_) {
            case kSilence: break;
            case kTone: ReadTone(in); break;
            case kNoise: level_ = Pick(kLevels, in.U8()); break;
            case kConstant: {
                const uint8_t s = in.U8();
                value_ = SelectSpecial(s);
                alternate_ = (s & 0x80) != 0;
                break;
            }
            case kToneWithSpikes:
                ReadTone(in);
                value_ = SelectSpecial(in.U8());
                spacing_ = in.U8() % 64 + 1;
                break;
            case kRawFloats: {
                const int n = in.U8() % 64 + 1;
                raw_.resize(n);
                for (float& sample : raw_) sample = in.F32();
                break;
            }
            case kImpulse:
                position_ = in.U16();
                value_ = SelectSpecial(in.U8());
                break;
            default: break;
        }
    }

    float Next(int32_t i, int32_t count) {
        switch (kind_) {
            case kTone: return Tone();
            case kNoise: {
                noise_ = noise_ * 1664525u + 1013904223u;
                return static_cast<float>(level_ * ((noise_ >> 8) / 8388608.0 - 1.0));
            }
            case kConstant: return alternate_ && (i & 1) ? -value_ : value_;
            case kToneWithSpikes: {
                const float tone = Tone();
                return (i % spacing_) == 0 ? value_ : tone;
            }
            case kRawFloats: return raw_[static_cast<size_t>(i) % raw_.size()];
            case kImpulse: return count > 0 && i == position_ % count ? value_ : 0.0f;
            default: return 0.0f;
        }
    }

private:
    void ReadTone(Reader& in) {
        hz_ = 16.3516 * std::pow(2.0, in.U8() / 12.0);  // C0 upwards, past 20 kHz
        level_ = Pick(kLevels, in.U8());
    }
    float Tone() {
        phase_ += 2.0 * 3.141592653589793 * hz_ / 44100.0;
        if (phase_ > 1.0e6) phase_ = std::fmod(phase_, 2.0 * 3.141592653589793);
        return static_cast<float>(level_ * (std::sin(phase_) + 0.5 * std::sin(2.0 * phase_) +
                                            0.25 * std::sin(3.0 * phase_)));
    }

    Source kind_ = kSilence;
    double hz_ = 220.0;
    double level_ = 0.0;
    double phase_ = 0.0;
    uint32_t noise_ = 12345u;
    float value_ = 0.0f;
    bool alternate_ = false;
    int32_t spacing_ = 1;
    uint16_t position_ = 0;
    std::vector<float> raw_;
};

// What the fuzzer knows of the stream, to judge each output sample.
struct StreamModel {
    uint64_t sinceReset = 0;   // input samples taken in since the last Reset (T)
    bool dirty = false;        // a non-finite or absurd sample was taken in since then
    uint64_t lastDirty = 0;    // position of the latest such sample

    void Reset() { sinceReset = 0; dirty = false; lastDirty = 0; }

    // Takes in one input sample and judges the output sample of the same position.
    void Step(float input, float output) {
        const uint64_t p = sinceReset++;
        if (!std::isfinite(input) || std::fabs(input) > kCleanBound) {
            dirty = true;
            lastDirty = p;
        }
        if (p < static_cast<uint64_t>(kLatencySamples)) {
            FUZZ_CHECK(SameBits(output, 0.0f),
                       "output %llu after Reset is %g, not +0.0 (the delay is 2048)",
                       static_cast<unsigned long long>(p), static_cast<double>(output));
        }
        if (!dirty) {
            FUZZ_CHECK(std::isfinite(output),
                       "output %llu is %g although every input since Reset was clean",
                       static_cast<unsigned long long>(p), static_cast<double>(output));
        } else if (p - lastDirty >= kRecoverySamples) {
            FUZZ_CHECK(std::isfinite(output),
                       "output %llu is %g, %llu samples after the last bad input at %llu",
                       static_cast<unsigned long long>(p), static_cast<double>(output),
                       static_cast<unsigned long long>(p - lastDirty),
                       static_cast<unsigned long long>(lastDirty));
        }
    }
};

class Driver {
public:
    Driver(const uint8_t* data, size_t size) : in_(data, size) {}

    void Run() {
        const uint8_t flags = in_.U8();
        const int32_t rate = SelectRate(in_);
        session_ = std::make_unique<HostSession>(Library(), rate);
        session_->callbacks.giveNoAdapter = (flags & 7) == 7;
        FUZZ_CHECK(Library().getInfo() == &kMachineDescriptor, "GetInfo moved");
        FUZZ_CHECK(session_->Create(), "CreateMachine gave no machine");
        machine_ = static_cast<ChordMachine*>(session_->machine);
        CheckState();  // construction alone leaves the delay in place
        if ((flags & 8) == 0) DoInit();
        while (!in_.AtEnd() && budget_ > 0) {
            Step(static_cast<Op>(in_.U8() % kOpCount));
            CheckState();
            ++ops_;
        }
        CheckRotors();
        session_->Destroy();
        if (std::getenv("ZKCHORD_FUZZ_VERBOSE") != nullptr) {
            std::fprintf(stderr,
                         "ops %d, samples in %llu (not clean %llu), output samples %llu "
                         "(audible %llu, not finite %llu), resets %d\n",
                         ops_, static_cast<unsigned long long>(stats_.samples),
                         static_cast<unsigned long long>(stats_.dirtySamples),
                         static_cast<unsigned long long>(stats_.outputs),
                         static_cast<unsigned long long>(stats_.audible),
                         static_cast<unsigned long long>(stats_.nonFinite), resets_);
        }
    }

private:
    void DoInit() {
        if (initialised_) return;
        session_->Init(0);
        initialised_ = true;
        // The stand-in adapter resets the machine in its Init.
        if (!session_->callbacks.giveNoAdapter) {
            stream_.Reset();
            rightInStep_ = false;
            startDue_ = true;
        }
        FUZZ_CHECK(session_->Extension() != nullptr, "Init registered no extension");
    }

    bool HasAdapter() const { return initialised_ && !session_->callbacks.giveNoAdapter; }

    void Step(Op op) {
        switch (op) {
            case kApplyAll: {
                ParameterUpdate update;
                for (int i = 0; i < kParameterBytes; ++i) ParameterByte(update, i) = in_.U8();
                session_->Apply(update);
                break;
            }
            case kApplySome: {
                ParameterUpdate update;  // every byte its no-value but those given
                const int n = in_.U8() % 8;
                for (int i = 0; i < n; ++i) {
                    const int index = in_.U8() % kParameterBytes;
                    ParameterByte(update, index) = in_.U8();
                }
                session_->Apply(update);
                break;
            }
            case kSetTrackCount: {
                const uint8_t s = in_.U8();
                const int32_t count = s < kRawSelector ? s % 20 - 2 : in_.I32();
                session_->SetTrackCount(count);
                expectedTracks_ = std::clamp<int32_t>(count, 0, kMaxTracks);
                break;
            }
            case kProcessMono:
            case kProcessStereo: Process(op == kProcessStereo); break;
            case kReset: {
                const int32_t value = in_.I32();
                if (HasAdapter()) {
                    session_->callbacks.lastAdapter->Init(value);
                    stream_.Reset();
                    rightInStep_ = false;
                    startDue_ = true;
                    ++resets_;
                }
                break;
            }
            case kCommand: {
                const int32_t command = in_.I32();
                if (command != 0 && command != 1) {
                    session_->machine->Command(command);
                    FUZZ_CHECK(machine_->statusWindow.load() == nullptr,
                               "Command %d opened a window", command);
                }
                break;
            }
            case kDescribe: Describe(); break;
            case kSetSampleRate: session_->info.sampleRate = SelectRate(in_); break;
            case kInit: DoInit(); break;
            case kProcessNegative: ProcessNegative(); break;
            case kSetOptions: {
                const int32_t detector = SelectOption(in_);
                const int32_t formants = SelectOption(in_);
                SetVoiceOptions(session_->machine, detector, formants);
                break;
            }
            case kStartPanned: StartPanned(); break;
            case kProcessPanned: ProcessPanned(); break;
            default: break;
        }
    }

    void Process(bool stereo) {
        const int32_t mode = SelectMode(in_);
        const int32_t count = in_.U16() % (kLargestBlock + 1);
        const int repeats = in_.U8() % 8 + 1;
        SignalMaker& maker = signal_;
        maker.ReadSource(in_);
        const size_t floats = static_cast<size_t>(count) * (stereo ? 2 : 1);
        for (int r = 0; r < repeats && budget_ > 0; ++r) {
            // Exactly the block's size, so that ASan sees any access past it.
            std::unique_ptr<float[]> buffer(new float[floats]);
            for (int32_t i = 0; i < count; ++i) {
                if (stereo) {
                    buffer[2 * i] = maker.Next(i, count);
                    // The second channel is never read: give it the worst values.
                    buffer[2 * i + 1] = SpecialValues()[static_cast<size_t>(i) % SpecialValues().size()];
                } else {
                    buffer[i] = maker.Next(i, count);
                }
            }
            std::unique_ptr<float[]> before(new float[floats]);
            std::copy(buffer.get(), buffer.get() + floats, before.get());
            const bool result = stereo ? session_->ProcessStereo(buffer.get(), count, mode)
                                       : session_->ProcessMono(buffer.get(), count, mode);
            Judge(stereo, mode, count, before.get(), buffer.get(), result);
            // The panned record no longer follows the machine's stream.
            if (HasAdapter() && mode != 0 && mode != 1 && count > 0) rightInStep_ = false;
            budget_ -= std::min<uint64_t>(budget_, static_cast<uint64_t>(count) + 1);
        }
    }

    void Judge(bool stereo, int32_t mode, int32_t count, const float* before, const float* after,
               bool result) {
        const size_t floats = static_cast<size_t>(count) * (stereo ? 2 : 1);
        const bool untouched = std::memcmp(before, after, sizeof(float) * floats) == 0;
        if (!HasAdapter()) {
            // The hand-over has no adapter to give the work to.
            FUZZ_CHECK(!result && untouched, "a machine without adapter processed a block");
            return;
        }
        if (mode == 0 || mode == 1) {
            FUZZ_CHECK(result == (mode == 1), "work mode %d returned %d", mode, result);
            FUZZ_CHECK(untouched, "work mode %d changed the buffer", mode);
            return;
        }
        bool audible = false;
        for (int32_t i = 0; i < count; ++i) {
            const float input = mode == 2 ? 0.0f : before[stereo ? 2 * i : i];
            const float output = after[stereo ? 2 * i : i];
            if (stereo) {
                FUZZ_CHECK(SameBits(output, after[2 * i + 1]),
                           "stereo pair %d differs: %g and %g", i, static_cast<double>(output),
                           static_cast<double>(after[2 * i + 1]));
            }
            audible |= std::fabs(output) > kSilenceThreshold;
            stream_.Step(input, output);
            stats_.Count(input, output);
            rightDirty_ |= IsDirty(input);
        }
        FUZZ_CHECK(result == audible, "a block of %d returned %d, its samples say %d", count, result,
                   audible);
    }

    static bool IsDirty(float input) { return !std::isfinite(input) || std::fabs(input) > kCleanBound; }

    static int32_t SelectOption(Reader& in) {
        const uint8_t s = in.U8();
        return s < kRawSelector ? s % 4 - 1 : in.I32();
    }

    void StartPanned() {
        for (double& pan : pans_) {
            const uint8_t s = in_.U8();
            pan = s < kRawSelector ? Pick(kPans, s) : static_cast<double>(in_.F32());
        }
        StartWith(pans_);
    }

    // A host starts the record with the machine's stream: after Init or a reset.
    void StartWith(const double* pans) {
        panned_.Start(pans);
        rightInStep_ = true;
        rightSinceStart_ = 0;
        rightDirty_ = false;
        startDue_ = false;
    }

    // As Process, through processPanned: left judged as the mono output, right
    // finite while the input is clean and +0.0 for the delay after a start.
    void ProcessPanned() {
        const int32_t mode = SelectMode(in_);
        const int32_t count = in_.U16() % (kLargestBlock + 1);
        const int repeats = in_.U8() % 8 + 1;
        signal_.ReadSource(in_);
        const bool inPlace = (in_.U8() & 1) != 0;
        if (startDue_) StartWith(pans_);
        for (int r = 0; r < repeats && budget_ > 0; ++r) {
            std::unique_ptr<float[]> heard(new float[count]);
            std::unique_ptr<float[]> left(new float[count]);
            std::unique_ptr<float[]> right(new float[count]);
            for (int32_t i = 0; i < count; ++i) {
                heard[i] = signal_.Next(i, count);
                left[i] = 1.0f;
                right[i] = 2.0f;
            }
            std::unique_ptr<float[]> before(new float[count]);
            std::copy(heard.get(), heard.get() + count, before.get());
            float* leftOut = inPlace ? heard.get() : left.get();
            const bool result = panned_.Process(session_->machine, heard.get(), leftOut, right.get(), count, mode);
            JudgePanned(mode, count, before.get(), leftOut, right.get(), result);
            budget_ -= std::min<uint64_t>(budget_, static_cast<uint64_t>(count) + 1);
        }
    }

    void JudgePanned(int32_t mode, int32_t count, const float* before, const float* left, const float* right,
                     bool result) {
        if (mode == 0 || mode == 1) {
            FUZZ_CHECK(result == (mode == 1), "panned work mode %d returned %d", mode, result);
            return;
        }
        bool audible = false;
        for (int32_t i = 0; i < count; ++i) {
            const float input = mode == 2 ? 0.0f : before[i];
            audible |= std::fabs(left[i]) > kSilenceThreshold || std::fabs(right[i]) > kSilenceThreshold;
            stream_.Step(input, left[i]);
            stats_.Count(input, left[i]);
            rightDirty_ |= IsDirty(input);
            const bool clean = !stream_.dirty && !rightDirty_;
            if (rightInStep_ && rightSinceStart_ < static_cast<uint64_t>(kLatencySamples)) {
                FUZZ_CHECK(SameBits(right[i], 0.0f), "right output %llu after a start is %g, not +0.0",
                           static_cast<unsigned long long>(rightSinceStart_), static_cast<double>(right[i]));
            }
            ++rightSinceStart_;
            if (clean) {
                FUZZ_CHECK(std::isfinite(right[i]), "right output %d is %g although the input was clean", i,
                           static_cast<double>(right[i]));
            }
        }
        FUZZ_CHECK(result == audible, "a panned block of %d returned %d, its samples say %d", count, result,
                   audible);
    }

    void ProcessNegative() {
        const bool stereo = (in_.U8() & 1) != 0;
        const int32_t mode = SelectMode(in_);
        int32_t count = in_.I32();
        if (count >= 0) count = -1 - (count & 0x7FFFFFFF);
        float buffer[8] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
        const bool result = stereo ? session_->ProcessStereo(buffer, count, mode)
                                   : session_->ProcessMono(buffer, count, mode);
        for (int i = 0; i < 8; ++i) {
            FUZZ_CHECK(buffer[i] == static_cast<float>(i + 1), "a count of %d changed the buffer", count);
        }
        FUZZ_CHECK(result == (HasAdapter() && mode == 1), "a count of %d in mode %d returned %d",
                   count, mode, result);
    }

    void Describe() {
        const uint8_t s = in_.U8();
        const int32_t index = s < kRawSelector ? s % 12 - 1 : in_.I32();
        const int32_t value = in_.I32();
        const char* text = session_->machine->DescribeParameterValue(index, value);
        std::string expected;
        if (!ExpectedText(index, value, expected)) {
            FUZZ_CHECK(text == nullptr, "parameter %d value %d has a text", index, value);
            return;
        }
        FUZZ_CHECK(text != nullptr, "parameter %d value %d has no text", index, value);
        FUZZ_CHECK(expected == text, "parameter %d value %d reads '%s', not '%s'", index, value,
                   text, expected.c_str());
    }

    void CheckState() {
        ChordMachine& m = *machine_;
        FUZZ_CHECK(m.extension.GetDelay() == kLatencySamples, "GetDelay is %d", m.extension.GetDelay());
        if (session_->Extension() != nullptr) {
            FUZZ_CHECK(session_->Extension() == &m.extension, "another extension was registered");
            FUZZ_CHECK(session_->Extension()->GetDelay() == kLatencySamples, "GetDelay through the host");
        }
        // The frame timing: T < 2048 samples wait until the first frame, then
        // 1792 plus the part of the current hop; the output ring holds the rest of 2048.
        const uint64_t t = stream_.sinceReset;
        const int32_t waiting = t < kLatencySamples
                                    ? static_cast<int32_t>(t)
                                    : kFrameLength - kHopLength + static_cast<int32_t>((t - kLatencySamples) % kHopLength);
        FUZZ_CHECK(m.signalPath.inputRing.Fill() == waiting, "inputRing holds %d, not %d (T = %llu)",
                   m.signalPath.inputRing.Fill(), waiting, static_cast<unsigned long long>(t));
        FUZZ_CHECK(m.signalPath.inputRing.Fill() + m.signalPath.outputRing.Fill() == kLatencySamples,
                   "the rings hold %d + %d samples: the delay is not 2048", m.signalPath.inputRing.Fill(),
                   m.signalPath.outputRing.Fill());
        FUZZ_CHECK(m.signalPath.TrackCount() == expectedTracks_, "trackCount %d, expected %d", m.signalPath.TrackCount(),
                   expectedTracks_);
        FUZZ_CHECK(m.signalPath.CurrentSettings().Scale >= 0 && m.signalPath.CurrentSettings().Scale < kScaleCount, "Scale %d", m.signalPath.CurrentSettings().Scale);
        FUZZ_CHECK(m.signalPath.CurrentSettings().scaleOffsets == ScaleTable[m.signalPath.CurrentSettings().Scale].offsets &&
                       m.signalPath.CurrentSettings().scaleSteps == ScaleTable[m.signalPath.CurrentSettings().Scale].stepCount,
                   "the scale fields disagree with Scale %d", m.signalPath.CurrentSettings().Scale);
        FUZZ_CHECK(std::isfinite(m.signalPath.Tracker().currentHz) && m.signalPath.Tracker().currentHz >= 0.0f &&
                       std::isfinite(m.signalPath.Tracker().previousHz) && std::isfinite(m.signalPath.Tracker().earlierHz),
                   "the tracker holds %g %g %g", static_cast<double>(m.signalPath.Tracker().currentHz),
                   static_cast<double>(m.signalPath.Tracker().previousHz), static_cast<double>(m.signalPath.Tracker().earlierHz));
        for (int v = 0; v < kVoiceCount; ++v) {
            FUZZ_CHECK(std::isfinite(m.signalPath.Voices().voiceFrequency[v]) && m.signalPath.Voices().voiceFrequency[v] >= 0.0f &&
                           std::isfinite(m.signalPath.Voices().voiceAmplitude[v]) && std::isfinite(m.signalPath.Voices().voiceDetune[v]),
                       "voice %d holds a non-finite value", v);
        }
    }

    void CheckRotors() {
        const ChordMachine& m = *machine_;
        for (int v = 0; v < kVoiceCount; ++v) {
            for (int bin = 0; bin < kFrameLength; ++bin) {
                FUZZ_CHECK(std::isfinite(m.signalPath.rotors.rotorRe[v][bin]) && std::isfinite(m.signalPath.rotors.rotorIm[v][bin]),
                           "rotor %d of voice %d is not finite", bin, v);
            }
        }
        for (float sample : m.signalPath.overlapAccumulator) {
            FUZZ_CHECK(std::isfinite(sample), "the overlap accumulator holds %g", static_cast<double>(sample));
        }
    }

    // What one input did, for ZKCHORD_FUZZ_VERBOSE.
    struct Stats {
        uint64_t samples = 0, dirtySamples = 0, outputs = 0, audible = 0, nonFinite = 0;
        void Count(float input, float output) {
            ++samples;
            dirtySamples += !std::isfinite(input) || std::fabs(input) > kCleanBound ? 1 : 0;
            ++outputs;
            audible += std::fabs(output) > kSilenceThreshold ? 1 : 0;
            nonFinite += std::isfinite(output) ? 0 : 1;
        }
    };

    Reader in_;
    std::unique_ptr<HostSession> session_;
    ChordMachine* machine_ = nullptr;
    bool initialised_ = false;
    int32_t expectedTracks_ = 0;
    uint64_t budget_ = kSampleBudget;
    StreamModel stream_;
    SignalMaker signal_;
    Stats stats_;
    int ops_ = 0;
    int resets_ = 0;
    PannedRecord panned_;
    double pans_[kPannedVoiceCount] = {};
    bool startDue_ = true;          // the stream (re)started since the record's last start
    bool rightInStep_ = false;      // the record was started with the stream and has followed it since
    uint64_t rightSinceStart_ = 0;  // right samples since the record's start
    bool rightDirty_ = false;       // a sample taken in since the record's start was not clean
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zk::fuzz::Driver(data, size).Run();
    return 0;
}
