// The host chain around a stand-in machine whose output is its input delayed
// by a fixed number of samples (its voices panned by their gains): where the
// wet and the dry signal come out in each layout, what a native-rate switch
// does to the latency and the machine, and that pans reach it only when they
// change.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "allocation_counter.h"
#include "chain/host_chain.h"

namespace zk {
namespace {

constexpr int32_t kDelay = 64;

// Output = input `kDelay` machine samples earlier; panned, each side times its gain.
class DelayMachine final : public MachineProcessor {
public:
    bool ProcessMono(float* samples, int32_t count, int32_t) override {
        for (int32_t i = 0; i < count; ++i) samples[i] = Delay(samples[i]);
        return true;
    }
    bool ProcessStereo(float* pairs, int32_t count, int32_t) override {
        for (int32_t i = 0; i < count; ++i) pairs[2 * i] = pairs[2 * i + 1] = Delay(pairs[2 * i]);
        return true;
    }
    bool ProcessPanned(const float* heard, float* left, float* right, int32_t count, int32_t) override {
        for (int32_t i = 0; i < count; ++i) {
            const float wet = Delay(heard[i]);
            left[i] = static_cast<float>(wet * leftGain);
            right[i] = static_cast<float>(wet * rightGain);
        }
        return true;
    }
    void SetPan(int32_t, double pan) override {
        ++pansSent;
        leftGain = std::cos((pan + 1.0) * 0.78539816339744830962);
        rightGain = std::sin((pan + 1.0) * 0.78539816339744830962);
    }
    void SetVoiceOptions(const VoiceOptions& options) override { voice = options; }
    void RestartStream(int32_t machineRate) override {
        ++restarts;
        rate = machineRate;
        for (float& s : line) s = 0.0f;
    }

    float Delay(float in) {
        const float out = line[at];
        line[at] = in;
        at = (at + 1) % kDelay;
        return out;
    }

    float line[kDelay] = {};
    int32_t at = 0;
    double leftGain = 1.0;
    double rightGain = 1.0;
    int pansSent = 0;
    int restarts = 0;
    int32_t rate = 0;
    VoiceOptions voice{};
};

// An impulse of `height` at sample 100.
std::vector<float> Impulse(size_t length, float height) {
    std::vector<float> x(length, 0.0f);
    x[100] = height;
    return x;
}

size_t PeakAt(const std::vector<float>& x) {
    size_t best = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        if (std::fabs(x[n]) > std::fabs(x[best])) best = n;
    }
    return best;
}

TEST(HostChain, WetAndDryLineUpAtTheLatencyInEveryLayout) {
    struct Case {
        ChainLayout layout;
        int32_t channels;
        int32_t piece;
    };
    const Case cases[] = {{ChainLayout::kMono, 1, 256},   {ChainLayout::kMono, 2, 7},
                          {ChainLayout::kStereo, 2, 1000}, {ChainLayout::kStereo, 1, 3},
                          {ChainLayout::kPanned, 2, 256},  {ChainLayout::kPanned, 1, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout) * 100 + c.channels * 10);
        DelayMachine machine;
        ChainSetup setup;
        setup.hostRate = 44100;
        setup.layout = c.layout;
        setup.channels = c.channels;
        setup.longestPiece = c.piece;
        setup.machineLatency = kDelay;
        auto chain = HostChain::Create(setup, ChainOptions{}, machine);
        ASSERT_EQ(chain->LatencySamples(), kDelay);
        ASSERT_FALSE(chain->Converting());
        if (c.layout == ChainLayout::kPanned) chain->SetPanPercent(0, 0.0f);
        // The wet path alone, then the dry one alone: both peak at 100 + latency.
        for (const bool dry : {false, true}) {
            HostLevels levels;
            levels.outputGain = dry ? 0.0f : 1.0f;
            levels.dry = dry;
            levels.dryGain = 1.0f;
            chain->SetLevels(levels);
            chain->Restart();
            machine.RestartStream(chain->MachineRate());
            std::vector<float> in[2] = {Impulse(1000, 0.25f), Impulse(1000, 0.5f)};
            std::vector<float> out[2] = {std::vector<float>(1000), std::vector<float>(1000)};
            const float* inputs[2] = {in[0].data(), in[c.channels - 1].data()};
            float* outputs[2] = {out[0].data(), out[chain->OutputChannels() - 1].data()};
            chain->Process(inputs, outputs, 1000, kModeWork);
            for (int32_t ch = 0; ch < chain->OutputChannels(); ++ch) {
                EXPECT_EQ(PeakAt(out[ch]), static_cast<size_t>(100 + kDelay)) << "channel " << ch << " dry " << dry;
            }
            // The machine hears the first channel (panned with its mean only when asked).
            const float wetPeak = out[0][100 + kDelay];
            if (!dry && c.layout != ChainLayout::kPanned) {
                EXPECT_FLOAT_EQ(wetPeak, 0.25f);
            }
            if (dry) {
                EXPECT_FLOAT_EQ(out[chain->OutputChannels() - 1][100 + kDelay], c.channels == 2 ? 0.5f : 0.25f);
            }
        }
    }
}

TEST(HostChain, TheNativeRateSwitchesAtTheNextBlockRestartingTheMachineAndAllocatingNothing) {
    DelayMachine machine;
    ChainSetup setup;
    setup.hostRate = 96000;
    setup.machineLatency = kDelay;
    auto chain = HostChain::Create(setup, ChainOptions{}, machine);
    ASSERT_TRUE(chain->Converting());
    EXPECT_EQ(chain->MachineRate(), 48000);
    const int32_t converted = chain->LatencySamples();
    EXPECT_GT(converted, 2 * kDelay);  // the machine's delay in host samples, plus the converters'
    std::vector<float> block(512, 0.0f);
    const float* inputs[2] = {block.data(), block.data()};
    float* outputs[2] = {block.data(), block.data()};
    chain->Process(inputs, outputs, 512, kModeWork);

    const long before = test::ThreadAllocationCount();
    ChainOptions native;
    native.nativeRate = true;
    chain->SetOptions(native);
    EXPECT_EQ(machine.restarts, 1);
    EXPECT_EQ(machine.rate, 96000);
    EXPECT_EQ(chain->LatencySamples(), kDelay);
    EXPECT_FALSE(chain->Converting());
    chain->SetOptions(native);  // unchanged: nothing restarts
    EXPECT_EQ(machine.restarts, 1);
    chain->Process(inputs, outputs, 512, kModeWork);
    chain->SetOptions(ChainOptions{});
    EXPECT_EQ(machine.restarts, 2);
    EXPECT_EQ(machine.rate, 48000);
    EXPECT_EQ(chain->LatencySamples(), converted);
    chain->Process(inputs, outputs, 512, kModeWork);
    EXPECT_EQ(test::ThreadAllocationCount(), before);

    // The voice options reach the machine without a restart.
    ChainOptions periodic;
    periodic.voice = VoiceOptionsFrom(1, 0);
    chain->SetOptions(periodic);
    EXPECT_EQ(machine.voice.detector, PitchDetector::kPeriodicity);
    EXPECT_EQ(machine.restarts, 2);
}

TEST(HostChain, PansReachTheMachineOnlyWhenTheyChange) {
    DelayMachine machine;
    ChainSetup setup;
    setup.layout = ChainLayout::kPanned;
    setup.channels = 2;
    auto chain = HostChain::Create(setup, ChainOptions{}, machine);
    for (int round = 0; round < 3; ++round) {
        for (int32_t v = 0; v < kVoiceCount; ++v) chain->SetPanPercent(v, v == 2 ? 50.0f : 0.0f);
    }
    EXPECT_EQ(machine.pansSent, kVoiceCount);
    chain->SetPanPercent(2, -50.0f);
    chain->SetPanPercent(kVoiceCount, 10.0f);  // no such voice
    EXPECT_EQ(machine.pansSent, kVoiceCount + 1);
}

}  // namespace
}  // namespace zk
