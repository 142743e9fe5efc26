// The VST3 plug-in under a hostile host, through DPF's VST3 glue (run under
// AddressSanitizer and UndefinedBehaviorSanitizer in the asan stage): samples
// that are not finite or absurdly large, block lengths from 1 to 8192 that
// change every block, floods of parameter changes out of range or not finite,
// 5,000 MIDI events a block, and a thousand instance cycles. The output stays
// finite and bounded, and the heap stays flat.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/dpf/control_symbols.h"
#include "tests/dpf/vst3_host.h"
#include "tests/heap_in_use.h"

namespace zk::test {
namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kMaxBlock = 8192;
constexpr uint32_t kSeed = 20240611;  // reproduces every random run here
// The intake bounds samples to 1e9; the most gain the controls give (+40 dB in
// and out, 16 voices and the dry signal) stays well below this.
constexpr float kBound = 1.0e15f;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

Vst3Module& Module() {
    static Vst3Module module(ZKCHORD_VST3_MODULE);
    return module;
}

// A sung-like tone: what the machine harmonizes once the hostile part is over.
std::vector<float> Tone(size_t frames, double hz) {
    std::vector<float> tone(frames);
    for (size_t i = 0; i < frames; ++i) tone[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
    return tone;
}

// The first sample that is not finite or beyond kBound, or the size.
size_t FirstUnbounded(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!std::isfinite(samples[i]) || std::fabs(samples[i]) > kBound) return i;
    }
    return samples.size();
}

double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Mono input on both channels, in blocks of the given lengths (cycled), each
// block's inputs from `inputsFor(blockIndex, length)`.
template <class InputsFor>
std::vector<float> RenderBlocks(Vst3Instance& instance, const std::vector<float>& in, const std::vector<int32_t>& lengths,
                                InputsFor&& inputsFor, std::vector<float>* right = nullptr) {
    std::vector<float> left(in.size()), other(in.size());
    size_t at = 0;
    for (size_t b = 0; at < in.size(); ++b) {
        const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(lengths[b % lengths.size()]),
                                                              in.size() - at));
        EXPECT_TRUE(instance.Process(&in[at], &in[at], &left[at], &other[at], n, inputsFor(b, n)));
        at += static_cast<size_t>(n);
    }
    if (right != nullptr) *right = other;
    return left;
}

std::vector<Vst3Input> NoInputs(size_t, int32_t) { return {}; }

TEST(Vst3Hostile, NonFiniteAndHugeInputGivesFiniteBoundedOutputAndTheVoicesComeBack) {
    const struct {
        const char* name;
        std::vector<float> pattern;
    } kInputs[] = {
        {"nan", {kNaN}},
        {"infinities", {kInf, -kInf}},
        {"huge", {1e30f, -1e30f, FLT_MAX, -FLT_MAX}},
        {"mixed", {kNaN, 0.5f, kInf, -1e30f, FLT_MIN / 4, -0.0f, 3e38f, -kInf}},
    };
    for (const auto& c : kInputs) {
        SCOPED_TRACE(c.name);
        Vst3Instance instance(Module());
        ASSERT_TRUE(instance.Start(kRate, kMaxBlock));
        // Half a second of the hostile samples, then a second of a tone.
        std::vector<float> in = Tone(static_cast<size_t>(1.5 * kRate), 220.0);
        for (size_t i = 0; i < static_cast<size_t>(0.5 * kRate); ++i) in[i] = c.pattern[i % c.pattern.size()];
        std::vector<float> right;
        const std::vector<float> left = RenderBlocks(instance, in, {512, 97, 1024}, NoInputs, &right);
        EXPECT_EQ(FirstUnbounded(left), left.size());
        EXPECT_EQ(FirstUnbounded(right), right.size());
        EXPECT_GT(Rms(left, in.size() - 12000, in.size()), 0.01);
    }
}

TEST(Vst3Hostile, BlockLengthsFrom1To8192ChangingEveryBlockGiveTheSamplesOfFixedBlocks) {
    std::mt19937 random(kSeed);
    std::vector<int32_t> lengths = {1, 2, 3, 0, 8192, 1, 4095, 0, 7, 8191, 64};
    std::uniform_int_distribution<int32_t> any(1, kMaxBlock);
    for (int i = 0; i < 200; ++i) lengths.push_back(any(random));
    const std::vector<float> in = Tone(static_cast<size_t>(3.0 * kRate), 196.0);
    Vst3Instance varying(Module());
    Vst3Instance fixed(Module());
    ASSERT_TRUE(varying.Start(kRate, kMaxBlock));
    ASSERT_TRUE(fixed.Start(kRate, kMaxBlock));
    const std::vector<float> a = RenderBlocks(varying, in, lengths, NoInputs);
    const std::vector<float> b = RenderBlocks(fixed, in, {512}, NoInputs);
    EXPECT_EQ(FirstUnbounded(a), a.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    EXPECT_GT(Rms(a, in.size() / 2, in.size()), 0.01);
}

TEST(Vst3Hostile, FloodsOfOutOfRangeAndNonFiniteParameterValuesGiveFiniteBoundedOutputAndASaneState) {
    const double kValues[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, -1.0, 2.0, 1e300, -1e300, 0.0, 1.0, 0.5};
    std::mt19937 random(kSeed);
    Vst3Instance instance(Module());
    ASSERT_TRUE(instance.Start(kRate, 1024));
    // Every parameter the controller lists (DPF's hidden ones too), and ids beyond them.
    std::vector<v3_param_id> ids;
    for (const Vst3ParamInfo& p : instance.Params()) ids.push_back(p.id);
    const v3_param_id past = ids.back() + 1;
    for (v3_param_id id : {past, past + 1000, kNoParam - 1}) ids.push_back(id);
    std::uniform_int_distribution<size_t> value(0, std::size(kValues) - 1);
    std::uniform_int_distribution<int32_t> offset(-10, 1100);
    const auto flood = [&](size_t, int32_t) {
        std::vector<Vst3Input> inputs;
        for (v3_param_id id : ids) {
            for (int point = 0; point < 3; ++point) inputs.push_back(ParamInput(offset(random), id, kValues[value(random)]));
        }
        return inputs;
    };
    const std::vector<float> in = Tone(static_cast<size_t>(1.0 * kRate), 220.0);
    std::vector<float> right;
    const std::vector<float> left = RenderBlocks(instance, in, {1024, 333}, flood, &right);
    EXPECT_EQ(FirstUnbounded(left), left.size());
    EXPECT_EQ(FirstUnbounded(right), right.size());
    // A session saved now reloads with every parameter finite and in range.
    Vst3Instance reloaded(Module());
    ASSERT_TRUE(reloaded.LoadState(instance.SaveState()));
    for (const Vst3ParamInfo& p : reloaded.Params()) {
        if ((p.flags & (V3_PARAM_READ_ONLY | V3_PARAM_IS_HIDDEN)) != 0) continue;
        const double normalised = v3_cpp_obj(reloaded.Controller())->get_parameter_normalised(reloaded.Controller(), p.id);
        EXPECT_TRUE(normalised >= 0.0 && normalised <= 1.0) << p.title << ": " << normalised;
    }
}

TEST(Vst3Hostile, FiveThousandMidiEventsABlockGiveFiniteBoundedOutput) {
    std::mt19937 random(kSeed);
    Vst3Instance instance(Module());
    ASSERT_TRUE(instance.Start(kRate, 512));
    const v3_param_id source = instance.ParamId(ControlName("voice_source"));
    ASSERT_NE(source, kNoParam);
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 9);
    std::uniform_int_distribution<int32_t> offset(-5, 520);
    std::uniform_int_distribution<int> pitch(-20, 300);
    const auto storm = [&](size_t block, int32_t) {
        std::vector<Vst3Input> inputs;
        if (block == 0) inputs.push_back(instance.Set(source, 1.0));
        for (int e = 0; e < 5000; ++e) {
            const int k = kind(random);
            const auto channel = static_cast<int16_t>(byte(random) % 20 - 2);
            if (k < 6) {
                // Notes with pitches and channels beyond MIDI's, velocities beyond 0..1.
                inputs.push_back(NoteInput(k < 4, offset(random), channel, static_cast<int16_t>(pitch(random)),
                                           (byte(random) - 20) / 100.0));
                if (k == 5) inputs.back().kind = Vst3Input::Kind::kPolyPressure;
            } else {
                // Controllers, pressure and bend through the MIDI mapping, sustain and all-notes-off among them.
                Vst3Input input{};
                const auto status = static_cast<uint8_t>((k == 6 ? 0xB0 : k == 7 ? 0xD0 : k == 8 ? 0xE0 : 0xB0) |
                                                         (byte(random) & 0x0f));
                const auto data1 = static_cast<uint8_t>(k == 9 ? (byte(random) % 2 ? 64 : 123) : byte(random) & 0x7f);
                if (instance.Midi(offset(random), status, data1, static_cast<uint8_t>(byte(random) & 0x7f), input)) {
                    inputs.push_back(input);
                }
            }
        }
        return inputs;
    };
    const std::vector<float> in = Tone(static_cast<size_t>(1.0 * kRate), 220.0);
    std::vector<float> right;
    const std::vector<float> left = RenderBlocks(instance, in, {512, 100}, storm, &right);
    EXPECT_EQ(FirstUnbounded(left), left.size());
    EXPECT_EQ(FirstUnbounded(right), right.size());
}

TEST(Vst3Hostile, AThousandInstanceCyclesKeepTheHeapFlat) {
    const std::vector<float> in = Tone(512, 220.0);
    std::vector<float> left(512), right(512);
    const auto cycle = [&]() {
        Vst3Instance instance(Module());
        ASSERT_TRUE(instance.Ready());
        ASSERT_TRUE(instance.Start(kRate, 512));
        Vst3Input note{};
        ASSERT_TRUE(instance.Midi(0, 0x90, 60, 100, note));
        ASSERT_TRUE(instance.Process(in.data(), in.data(), left.data(), right.data(), 512, {note}));
        ASSERT_FALSE(instance.SaveState().empty());
    };
    // Warm-up: whatever is made once per process (the shared transform plans, DPF's statics).
    for (int i = 0; i < 20; ++i) cycle();
    const size_t before = HeapInUse();
    for (int i = 0; i < 1000; ++i) cycle();
    const size_t after = HeapInUse();
    // Less than 64 bytes a cycle: one block left behind each time would show.
    EXPECT_LT(after, before + 64 * 1000) << "before " << before << " after " << after;
    EXPECT_EQ(FirstUnbounded(left), left.size());
}

}  // namespace
}  // namespace zk::test
