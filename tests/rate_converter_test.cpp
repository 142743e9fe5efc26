// The rate converter around a machine: which machine rate a host rate gets,
// the whole path's latency against an impulse, what the conversion does to a
// tone, and that processing allocates nothing.

#include "chain/rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "allocation_counter.h"
#include "dsp/frame_constants.h"

namespace zk {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The delay of 2048 machine samples must be a whole number of host samples, if need be after
// adding some machine samples. For 64000 Hz at 48000 the factor is 4/3: 2048 gives 2730.67, 2049
// gives 2732, so one extra is enough. At 44100 the factor is 640/441, and 2205 = 2048 + 157 is the
// next multiple of 441. For 110250 Hz both rates come out whole, 5120 and 4704, and 48000 wins.
TEST(RateConverter, EachHostRateGetsTheMachineRateThatKeepsTheLatencyWhole) {
    struct Case {
        double host;
        int32_t machine;
    };
    const Case cases[] = {
        {22050, 22050}, {44100, 44100}, {48000, 48000},   // no conversion
        {88200, 44100}, {176400, 44100}, {352800, 44100},  // the 44.1 kHz family
        {96000, 48000}, {192000, 48000}, {384000, 48000},  // the 48 kHz family
        {64000, 48000},                                    // 4/3: 1 extra sample, against 157 at 44.1
        {50000, 48000},                                    // 16 extra samples, against 157
        {110250, 48000},                                   // both whole at once: 48 kHz
        {96000.5, 48000},                                  // not a whole rate
    };
    for (const Case& c : cases) EXPECT_EQ(MachineRateFor(c.host), c.machine) << c.host;
}

// The machine as a delay line of 2048 samples at its own rate.
class DelayLine {
public:
    // Works in place: the old sample is read before the new one takes its slot, so each input
    // comes back kLatencySamples calls of the loop later.
    void operator()(float* samples, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const float out = line_[position_];
            line_[position_] = samples[i];
            samples[i] = out;
            position_ = (position_ + 1) % kLatencySamples;
        }
    }

private:
    std::vector<float> line_ = std::vector<float>(kLatencySamples, 0.0f);
    // Kept between calls, so the delay does not depend on how the converter cuts its blocks.
    size_t position_ = 0;
};

// Feeds the input through in blocks whose sizes repeat in a cycle, the last one cut to what is
// left. The delay line is new for each run, but the converter keeps its state, so callers Reset()
// it between runs. Block sizes must be positive or the loop would not advance.
std::vector<float> RunThrough(RateConverter& converter, const std::vector<float>& input,
                              const std::vector<int32_t>& blocks) {
    DelayLine machine;
    std::vector<float> output(input.size());
    size_t done = 0;
    for (size_t b = 0; done < input.size(); ++b) {
        const auto n = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(blocks[b % blocks.size()]), input.size() - done));
        converter.Process(input.data() + done, output.data() + done, n, machine);
        done += static_cast<size_t>(n);
    }
    return output;
}

// The strict comparison keeps the first of equal peaks.
size_t PeakIndex(const std::vector<float>& x) {
    size_t best = 0;
    for (size_t n = 1; n < x.size(); ++n) {
        if (std::fabs(x[n]) > std::fabs(x[best])) best = n;
    }
    return best;
}

// Mixes single samples, odd sizes and blocks longer than the machine's latency, so that block
// edges fall at changing places.
const std::vector<int32_t> kVaryingBlocks = {512, 1, 37, 4096, 300, 64, 2000};

// The parameter is the host rate; the tests derive the machine rate with MachineRateFor().
class RateConverterAtRate : public testing::TestWithParam<double> {};

TEST_P(RateConverterAtRate, AnImpulsesPeakLandsExactlyAtTheReportedLatency) {
    const double rate = GetParam();
    const int32_t machineRate = MachineRateFor(rate);
    auto converter = RateConverter::Create(rate, machineRate, kLatencySamples);
    ASSERT_NE(converter, nullptr);
    const int32_t latency = converter->LatencySamples();
    // The machine's share of the latency in host samples: at 96000 Hz it is 2048 * 2 = 4096. What
    // LatencySamples() reports beyond this is the conversion's own delay.
    const double scaled = (kLatencySamples + converter->ExtraMachineDelay()) * rate / machineRate;
    EXPECT_EQ(scaled, std::floor(scaled)) << "the scaled machine latency is whole";
    EXPECT_GE(latency, static_cast<int32_t>(scaled));
    EXPECT_LT(latency - scaled, 0.001 * rate) << "a conversion delay under a millisecond";
    // Impulses at several phases against the conversion's sample grid.
    for (const size_t at : {size_t{1000}, size_t{1001}, size_t{1003}}) {
        // Long enough for the delayed peak, with 4096 samples after it for the tail.
        std::vector<float> input(static_cast<size_t>(latency) + at + 4096, 0.0f);
        input[at] = 1.0f;
        // Clears what the previous impulse left behind, which would otherwise mix into this run.
        converter->Reset();
        const std::vector<float> output = RunThrough(*converter, input, kVaryingBlocks);
        const size_t peak = PeakIndex(output);
        EXPECT_EQ(peak, at + static_cast<size_t>(latency)) << rate << " Hz, impulse at " << at;
        // The band the machine keeps, and no more: the peak's height is about its share.
        EXPECT_NEAR(output[peak], 0.9 * machineRate / rate, 0.1 * machineRate / rate) << rate;
    }
    EXPECT_EQ(converter->Shortfalls(), 0);
}

TEST_P(RateConverterAtRate, AToneComesOutAsTheDelayedToneWhateverTheBlocks) {
    const double rate = GetParam();
    auto converter = RateConverter::Create(rate, MachineRateFor(rate), kLatencySamples);
    ASSERT_NE(converter, nullptr);
    const auto latency = static_cast<size_t>(converter->LatencySamples());
    std::vector<float> input(static_cast<size_t>(rate * 0.5));
    for (size_t n = 0; n < input.size(); ++n) {
        input[n] = 0.5f * static_cast<float>(std::sin(2.0 * kPi * 1234.5 * static_cast<double>(n) / rate));
    }
    // One block of 2^20 samples exceeds the longest input, 192000 samples at 384 kHz, so the whole
    // signal goes through in one call.
    const std::vector<float> whole = RunThrough(*converter, input, {1 << 20});
    converter->Reset();
    const std::vector<float> pieces = RunThrough(*converter, input, kVaryingBlocks);
    EXPECT_EQ(whole, pieces) << "the blocks change nothing, and Reset restarts exactly";
    double worst = 0.0;
    // Skips the latency and another 4096 samples, where the tone's abrupt start still shows.
    for (size_t n = latency + 4096; n < input.size(); ++n) {
        worst = std::max(worst, std::fabs(static_cast<double>(whole[n]) - input[n - latency]));
    }
    // 5e-5 against the tone's amplitude of 0.5 is a ratio of 1e-4, or -80 dB.
    EXPECT_LT(worst, 5e-5) << rate << " Hz: " << 20.0 * std::log10(worst / 0.5) << " dB";
    EXPECT_EQ(converter->Shortfalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(AboveTheMachinesRates, RateConverterAtRate,
                         testing::Values(88200.0, 96000.0, 176400.0, 192000.0, 64000.0, 384000.0));

TEST(RateConverter, ProcessingAllocatesNothing) {
    auto converter = RateConverter::Create(192000, 48000, kLatencySamples);
    ASSERT_NE(converter, nullptr);
    std::vector<float> samples(8192, 0.25f);
    DelayLine machine;
    // A first call before the count is taken, so the check covers steady running only. Input and
    // output are the same buffer here and below.
    converter->Process(samples.data(), samples.data(), 4096, machine);
    const long before = test::AllocationCount();
#if defined(__GLIBC__)
    // Bytes in use on the heap, a second measure beside the counter where glibc offers it.
    const size_t heapBefore = mallinfo2().uordblks;
#endif
    // Goes up to twice the block size of the first call, so a larger block must not make a buffer
    // grow.
    for (int32_t count : {1, 37, 256, 4096, 8192}) {
        converter->Process(samples.data(), samples.data(), count, machine);
    }
    converter->Reset();
    converter->Process(samples.data(), samples.data(), 1000, machine);
    EXPECT_EQ(test::AllocationCount(), before);
#if defined(__GLIBC__)
    EXPECT_EQ(mallinfo2().uordblks, heapBefore);
#endif
}

// Refused are a host rate equal to or below the machine's, a ratio of 17, a NaN host rate and a
// machine rate of 0. A ratio of exactly 16 is still served.
TEST(RateConverter, RatesItCannotServeAreRefused) {
    EXPECT_EQ(RateConverter::Create(48000, 48000, kLatencySamples), nullptr);
    EXPECT_EQ(RateConverter::Create(44100, 48000, kLatencySamples), nullptr);
    EXPECT_EQ(RateConverter::Create(48000.0 * 17, 48000, kLatencySamples), nullptr);
    EXPECT_EQ(RateConverter::Create(std::nan(""), 48000, kLatencySamples), nullptr);
    EXPECT_EQ(RateConverter::Create(96000, 0, kLatencySamples), nullptr);
    EXPECT_NE(RateConverter::Create(48000.0 * 16, 48000, kLatencySamples), nullptr);
}

}  // namespace
}  // namespace zk
