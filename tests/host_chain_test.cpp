// The host chain around a stand-in machine whose output is its input delayed
// by a fixed number of samples (its voices panned by their gains), and whose
// live voices are a second delay that follows the lowest pitch: where the wet
// and the dry signal come out in each layout and engine, what a native-rate
// or engine switch does to the latency and the machine, and that pans reach
// it only when they change.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "allocation_counter.h"
#include "chain/host_chain.h"

namespace zk {
namespace {

constexpr int32_t kDelay = 64;
constexpr int32_t kLongestLiveDelay = 80;

// The stand-in's live latency: 4000 / lowest pitch samples (50 at 80 Hz, 20 at 200 Hz).
int32_t LiveDelayFor(double lowestPitchHz) { return static_cast<int32_t>(4000.0 / lowestPitchHz); }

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
    bool ProcessLive(const float* heard, float* left, float* right, int32_t count, int32_t) override {
        ++liveCalls;
        for (int32_t i = 0; i < count; ++i) {
            const float wet = liveLine[liveAt];
            liveLine[liveAt] = heard[i];
            liveAt = (liveAt + 1) % liveDelay;
            left[i] = static_cast<float>(wet * (right != nullptr ? leftGain : 1.0));
            if (right != nullptr) right[i] = static_cast<float>(wet * rightGain);
        }
        return true;
    }
    void ConfigureLive(double lowestPitchHz) override {
        ++configures;
        liveDelay = LiveDelayFor(lowestPitchHz);
        liveAt = 0;
        for (float& s : liveLine) s = 0.0f;
    }
    int32_t LiveLatencySamples() const override { return liveDelay; }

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
    float liveLine[kLongestLiveDelay] = {};
    int32_t liveAt = 0;
    int32_t liveDelay = LiveDelayFor(80.0);
    int pansSent = 0;
    int restarts = 0;
    int configures = 0;
    int liveCalls = 0;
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

ChainOptions LiveOptions(double lowestPitchHz) {
    ChainOptions options;
    options.engine = VoiceEngine::kLive;
    options.lowestPitchHz = lowestPitchHz;
    return options;
}

// At 96 kHz, where the spectral engine runs between converters: the live one
// runs at the session's rate, and wet and dry meet at its latency in every layout.
TEST(HostChain, TheLiveEngineRunsUnconvertedAndWetAndDryLineUpAtItsLatency) {
    for (const ChainLayout layout : {ChainLayout::kMono, ChainLayout::kStereo, ChainLayout::kPanned}) {
        SCOPED_TRACE(static_cast<int>(layout));
        DelayMachine machine;
        ChainSetup setup;
        setup.hostRate = 96000;
        setup.layout = layout;
        setup.channels = 2;
        setup.longestPiece = 300;
        setup.machineLatency = kDelay;
        auto chain = HostChain::Create(setup, LiveOptions(200.0), machine);
        const int32_t delay = LiveDelayFor(200.0);
        ASSERT_TRUE(chain->Live());
        EXPECT_FALSE(chain->Converting());
        EXPECT_EQ(chain->MachineRate(), 96000);
        EXPECT_EQ(machine.configures, 1);
        ASSERT_EQ(chain->LatencySamples(), delay);
        if (layout == ChainLayout::kPanned) chain->SetPanPercent(0, 0.0f);
        for (const bool dry : {false, true}) {
            HostLevels levels;
            levels.outputGain = dry ? 0.0f : 1.0f;
            levels.dry = dry;
            levels.dryGain = 1.0f;
            chain->SetLevels(levels);
            std::vector<float> in[2] = {Impulse(1000, 0.25f), Impulse(1000, 0.5f)};
            std::vector<float> out[2] = {std::vector<float>(1000), std::vector<float>(1000)};
            const float* inputs[2] = {in[0].data(), in[1].data()};
            float* outputs[2] = {out[0].data(), out[1].data()};
            chain->Process(inputs, outputs, 1000, kModeWork);
            for (int32_t ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(PeakAt(out[ch]), static_cast<size_t>(100 + delay)) << "channel " << ch << " dry " << dry;
            }
            if (!dry && layout != ChainLayout::kPanned) {
                // The first channel heard, its voices in both channels alike.
                EXPECT_FLOAT_EQ(out[0][100 + delay], 0.25f);
                EXPECT_FLOAT_EQ(out[1][100 + delay], 0.25f);
            }
            if (dry) {
                EXPECT_FLOAT_EQ(out[1][100 + delay], 0.5f);
            }
        }
        EXPECT_EQ(machine.restarts, 0);
        EXPECT_GT(machine.liveCalls, 0);
    }
}

TEST(HostChain, EngineAndLowestPitchChangesTakeEffectAtTheNextBlockAllocatingNothing) {
    DelayMachine machine;
    ChainSetup setup;
    setup.hostRate = 96000;
    setup.machineLatency = kDelay;
    auto chain = HostChain::Create(setup, ChainOptions{}, machine);
    ASSERT_TRUE(chain->Converting());
    const int32_t converted = chain->LatencySamples();
    std::vector<float> block(512, 0.0f);
    const float* inputs[2] = {block.data(), block.data()};
    float* outputs[2] = {block.data(), block.data()};
    chain->Process(inputs, outputs, 512, kModeWork);
    EXPECT_EQ(machine.configures, 0);  // a spectral chain leaves the live engine alone

    const long before = test::ThreadAllocationCount();
    struct Step {
        ChainOptions options;
        bool live;
        int32_t latency;
        int configures;  // so far
        int restarts;    // so far
    };
    ChainOptions liveNative = LiveOptions(200.0);
    liveNative.nativeRate = true;
    const Step steps[] = {
        {LiveOptions(80.0), true, LiveDelayFor(80.0), 1, 0},
        {LiveOptions(80.0), true, LiveDelayFor(80.0), 1, 0},     // unchanged: nothing restarts
        {LiveOptions(200.0), true, LiveDelayFor(200.0), 2, 0},   // a new lowest pitch: a new latency
        {liveNative, true, LiveDelayFor(200.0), 2, 0},           // the native rate means nothing to it
        {ChainOptions{}, false, converted, 2, 1},                // back: the machine's stream restarts
        {LiveOptions(50.0), true, LiveDelayFor(50.0), 3, 1},
    };
    for (const Step& step : steps) {
        chain->SetOptions(step.options);
        EXPECT_EQ(chain->Live(), step.live);
        EXPECT_EQ(chain->Converting(), !step.live);
        EXPECT_EQ(chain->LatencySamples(), step.latency);
        EXPECT_EQ(machine.configures, step.configures);
        EXPECT_EQ(machine.restarts, step.restarts);
        chain->Process(inputs, outputs, 512, kModeWork);
    }
    EXPECT_EQ(machine.rate, 48000);
    EXPECT_EQ(test::ThreadAllocationCount(), before);
}

// A machine without live voices, or a session faster than the live engine's
// 384 kHz, keeps the spectral engine whatever is asked.
TEST(HostChain, WithoutLiveVoicesTheLiveOptionKeepsTheSpectralEngine) {
    struct Case {
        int32_t liveDelay;  // 0: the machine has no live engine
        double rate;
    };
    for (const Case c : {Case{0, 48000.0}, Case{LiveDelayFor(80.0), 768000.0}}) {
        SCOPED_TRACE(c.rate);
        DelayMachine machine;
        machine.liveDelay = c.liveDelay;
        ChainSetup setup;
        setup.hostRate = c.rate;
        setup.machineLatency = kDelay;
        auto chain = HostChain::Create(setup, LiveOptions(100.0), machine);
        const int32_t spectral = chain->LatencySamples();
        EXPECT_FALSE(chain->Live());
        EXPECT_GE(spectral, kDelay);
        chain->SetOptions(LiveOptions(300.0));
        EXPECT_FALSE(chain->Live());
        EXPECT_EQ(chain->LatencySamples(), spectral);
        EXPECT_EQ(machine.configures, 0);
        EXPECT_EQ(machine.restarts, 0);
    }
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
