#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft.h"
#include "dsp/frame_constants.h"
#include "dsp/power_autocorrelation.h"

namespace zk {
namespace {

struct Work {
    alignas(32) float power[kBinCount];
    alignas(32) float full[kFrameLength];
    alignas(32) float scratch[fft::kScratchFloats];
    alignas(32) float fast[kFrameLength];
    AutocorrelationWork autocorrelation;
};

struct PowerCase {
    std::string name;
    std::vector<float> power;  // bins 0..1024
};

std::vector<float> RandomPower(uint32_t seed, bool edges) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(0.0f, 1000.0f);
    std::vector<float> power(kBinCount);
    for (float& p : power) p = level(random);
    if (!edges) power.front() = power.back() = 0.0f;
    return power;
}

std::vector<float> SingleBin(int bin) {
    std::vector<float> power(kBinCount, 0.0f);
    power[static_cast<size_t>(bin)] = 5.0f;
    return power;
}

// Harmonics of a 200 Hz tone at 44.1 kHz, falling 6 dB an octave: a voiced frame's spectrum.
std::vector<float> Harmonics() {
    std::vector<float> power(kBinCount, 0.0f);
    for (int p = 1; p * 200.0 * kFrameLength / 44100.0 < kBinCount - 1; ++p) {
        const auto bin = static_cast<size_t>(std::lround(p * 200.0 * kFrameLength / 44100.0));
        power[bin] += 1.0e6f / static_cast<float>(p * p);
    }
    return power;
}

// The half-length route agrees with the full 2048-point inverse at lags 0..1024,
// to float rounding of the largest value (lag 0; the odd lags add up the
// rounding of up to 512 bins), for spectra with and without
// DC and Nyquist bins, single bins at the fold's edges and a voiced spectrum.
TEST(PowerAutocorrelation, MatchesTheFullInverse) {
    const std::vector<PowerCase> cases = {
        {"random", RandomPower(1, false)},
        {"random with DC and Nyquist", RandomPower(2, true)},
        {"DC", SingleBin(0)},
        {"bin 1", SingleBin(1)},
        {"bin 511", SingleBin(511)},
        {"bin 512", SingleBin(512)},
        {"bin 513", SingleBin(513)},
        {"bin 1023", SingleBin(1023)},
        {"Nyquist", SingleBin(1024)},
        {"harmonics", Harmonics()},
    };
    ASSERT_TRUE(fft::PlansReady());
    ASSERT_TRUE(fft::HalfFramePlansReady());
    auto work = std::make_unique<Work>();
    for (const PowerCase& c : cases) {
        std::copy(c.power.begin(), c.power.end(), work->power);
        fft::InverseOfReal(work->power, work->full, work->scratch);
        std::fill(work->fast, work->fast + kFrameLength, -1.0f);
        AutocorrelationFromPower(work->power, kBinCount - 1, work->fast, work->autocorrelation);
        double largest = 0.0;
        for (float v : work->full) largest = std::max(largest, std::abs(static_cast<double>(v)));
        ASSERT_GT(largest, 0.0) << c.name;
        for (int lag = 0; lag < kBinCount; ++lag) {
            ASSERT_NEAR(work->fast[lag], work->full[lag], 2.0e-5 * largest) << c.name << " lag " << lag;
        }
    }
}

// Only lags 0..last are written.
TEST(PowerAutocorrelation, WritesOnlyTheLagsAskedFor) {
    auto work = std::make_unique<Work>();
    const std::vector<float> power = RandomPower(3, true);
    std::copy(power.begin(), power.end(), work->power);
    for (int32_t last : {0, 1, 2, 901, 902, 1023}) {
        std::fill(work->fast, work->fast + kFrameLength, -7.0f);
        AutocorrelationFromPower(work->power, last, work->fast, work->autocorrelation);
        EXPECT_NE(work->fast[last], -7.0f) << last;
        EXPECT_EQ(work->fast[last + 1], -7.0f) << last;
    }
}

}  // namespace
}  // namespace zk
