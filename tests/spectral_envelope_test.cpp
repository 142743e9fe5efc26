#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/frame_transform.h"
#include "dsp/log2_approx.h"
#include "dsp/spectral_envelope.h"
#include "tests/frame_analysis.h"

namespace zk {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBinHz = static_cast<double>(kRate) / kFrameLength;

struct Formant {
    double hz;
    double bandwidthHz;
};

struct Vowel {
    std::string name;
    int periodSamples;  // of the pulse train
    std::vector<Formant> formants;
    double shiftToleranceDb;  // RMS; higher voices sample their envelope more sparsely
};

// Two-pole resonators in cascade, as a vowel's formants.
class Resonators {
public:
    explicit Resonators(const std::vector<Formant>& formants) {
        for (const Formant& f : formants) {
            const double radius = std::exp(-kPi * f.bandwidthHz / kRate);
            const double angle = 2.0 * kPi * f.hz / kRate;
            stages_.push_back({2.0 * radius * std::cos(angle), -radius * radius, 0.0, 0.0});
        }
    }
    double Step(double x) {
        for (Stage& s : stages_) {
            const double y = x + s.a1 * s.y1 + s.a2 * s.y2;
            s.y2 = s.y1;
            s.y1 = y;
            x = y;
        }
        return x;
    }
    // log2 of the cascade's magnitude response at `hz`.
    double Log2Response(double hz) const {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / kRate);
        double log2 = 0.0;
        for (const Stage& s : stages_) log2 -= std::log2(std::abs(1.0 - s.a1 * z1 - s.a2 * z1 * z1));
        return log2;
    }

private:
    struct Stage {
        double a1, a2, y1, y2;
    };
    std::vector<Stage> stages_;
};

// The signal path's analysis of a pulse train through the vowel's resonators.
std::unique_ptr<test::FrameAnalysis> Analyse(const Vowel& vowel, const Resonators& prototype) {
    auto a = std::make_unique<test::FrameAnalysis>();
    Resonators filter = prototype;
    constexpr int kWarmUp = 8192;
    for (int n = 0; n < kWarmUp + kFrameLength; ++n) {
        const double y = filter.Step(n % vowel.periodSamples == 0 ? 3000.0 : 0.0);
        if (n >= kWarmUp) a->frame[n - kWarmUp] = static_cast<float>(y);
    }
    a->Analyse();
    return a;
}

// Formants with the bandwidths of a breathy voice, so that the harmonics sample
// each resonance: the level between two harmonics is then known to the ear, too.
std::vector<Vowel> Vowels() {
    return {
        Vowel{"a_low_voice", 294, {{730, 160}, {1090, 180}, {2440, 250}}, 4.0},   // 150 Hz
        Vowel{"i_low_voice", 336, {{270, 130}, {2290, 180}, {3010, 250}}, 4.0},   // 131 Hz
        Vowel{"e_mid_voice", 200, {{530, 160}, {1840, 180}, {2480, 240}}, 4.0},   // 220 Hz
        Vowel{"u_high_voice", 147, {{300, 200}, {870, 220}, {2240, 280}}, 6.0},   // 300 Hz
    };
}

class VowelEnvelope : public testing::TestWithParam<Vowel> {};

// The estimate follows the vowel's response at its harmonics (200 Hz to 4 kHz,
// its level offset removed) within 3 dB RMS and 7 dB at worst; and a region
// moved by -5, +4 or +7 semitones gets, with the formant gain, the level the
// envelope has at its new place (within 4 dB RMS, 6 dB for a high voice), and
// much closer than without the gain.
TEST_P(VowelEnvelope, FollowsTheFormantsAndTheGainMovesRegionsOntoIt) {
    const Vowel& vowel = GetParam();
    const Resonators resonators(vowel.formants);
    const auto analysed = Analyse(vowel, resonators);
    const double pitchHz = static_cast<double>(kRate) / vowel.periodSamples;
    auto envelope = std::make_unique<SpectralEnvelope>();
    auto work = std::make_unique<EnvelopeWork>();
    EstimateEnvelope(analysed->magnitudes, kRate, static_cast<float>(pitchHz), *envelope, *work);

    constexpr double kDbPerLog2 = 6.020599913279624;
    std::vector<double> harmonics;
    for (double hz = pitchHz; hz <= 4000.0; hz += pitchHz) {
        if (hz >= 200.0) harmonics.push_back(hz);
    }
    // The level offset between estimate and response, and between the frame's
    // peaks and the response.
    double estimateOffset = 0.0;
    double peakOffset = 0.0;
    for (double hz : harmonics) {
        const double truth = resonators.Log2Response(hz);
        estimateOffset += EnvelopeLog2At(*envelope, static_cast<float>(hz / kBinHz)) - truth;
        peakOffset += std::log2(analysed->magnitudes[static_cast<int>(std::lround(hz / kBinHz))]) - truth;
    }
    estimateOffset /= static_cast<double>(harmonics.size());
    peakOffset /= static_cast<double>(harmonics.size());

    double squares = 0.0;
    double worst = 0.0;
    for (double hz : harmonics) {
        const double error = (EnvelopeLog2At(*envelope, static_cast<float>(hz / kBinHz)) -
                              estimateOffset - resonators.Log2Response(hz)) * kDbPerLog2;
        squares += error * error;
        worst = std::max(worst, std::fabs(error));
    }
    const double rms = std::sqrt(squares / static_cast<double>(harmonics.size()));
    EXPECT_LT(rms, 3.0) << vowel.name;
    EXPECT_LT(worst, 7.0) << vowel.name;

    for (double semitones : {-5.0, 4.0, 7.0}) {
        const double ratio = std::pow(2.0, semitones / 12.0);
        double shiftedSquares = 0.0;
        double unchangedSquares = 0.0;
        int count = 0;
        for (double hz : harmonics) {
            // Within the band where the voice's energy is and the gain's bound
            // (+12 dB) is not reached.
            if (hz > 3000.0 || hz * ratio > 3000.0 || hz * ratio < 200.0) continue;
            const int bin = static_cast<int>(std::lround(hz / kBinHz));
            const double moved = std::log2(analysed->magnitudes[bin]) +
                                 std::log2(FormantGain(*envelope, static_cast<float>(bin), static_cast<float>(ratio)));
            const double target = resonators.Log2Response(bin * kBinHz * ratio) + peakOffset;
            const double error = (moved - target) * kDbPerLog2;
            shiftedSquares += error * error;
            const double unchanged = (std::log2(analysed->magnitudes[bin]) - target) * kDbPerLog2;
            unchangedSquares += unchanged * unchanged;
            ++count;
        }
        ASSERT_GT(count, 4);
        const double shiftedRms = std::sqrt(shiftedSquares / count);
        EXPECT_LT(shiftedRms, vowel.shiftToleranceDb) << vowel.name << ", " << semitones;
        EXPECT_LT(shiftedRms, 0.6 * std::sqrt(unchangedSquares / count)) << vowel.name << ", " << semitones;
    }
}

INSTANTIATE_TEST_SUITE_P(Vowels, VowelEnvelope, testing::ValuesIn(Vowels()),
                         [](const testing::TestParamInfo<Vowel>& c) { return c.param.name; });

// Whatever the frame and the ratio, the gain stays within its bounds and is
// finite; a silent frame and a ratio of 1 leave every level as it was.
TEST(SpectralEnvelope, GainIsBoundedForAnyInput) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Frame {
        const char* name;
        float (*magnitude)(int bin);
    };
    const Frame frames[] = {
        {"silence", [](int) { return 0.0f; }},
        {"one_spike", [](int bin) { return bin == 300 ? 1.0e9f : 0.0f; }},
        {"cliff", [](int bin) { return bin < 200 ? 1.0e6f : 1.0e-20f; }},
        {"alternating", [](int bin) { return bin % 2 == 0 ? 1.0e8f : 1.0e-8f; }},
        {"not_finite", [](int bin) { return bin == 17 ? kNaN : (bin == 99 ? kInf : 1.0f); }},
    };
    auto envelope = std::make_unique<SpectralEnvelope>();
    auto work = std::make_unique<EnvelopeWork>();
    std::vector<float> magnitudes(kBinCount);
    for (const Frame& frame : frames) {
        for (int k = 0; k < kBinCount; ++k) magnitudes[k] = frame.magnitude(k);
        for (float pitch : {0.0f, 110.0f, 2000.0f, kNaN}) {
            EstimateEnvelope(magnitudes.data(), kRate, pitch, *envelope, *work);
            for (float position : {0.0f, 1.0f, 150.5f, 299.0f, 1023.0f, 5000.0f, -3.0f, kNaN, kInf}) {
                for (float ratio : {0.0f, 1e-30f, 0.25f, 0.749f, 1.0f, 1.5f, 4.0f, 1e30f, -1.0f, kNaN, kInf}) {
                    const float gain = FormantGain(*envelope, position, ratio);
                    ASSERT_TRUE(gain >= 1.0f / 16.0f * 0.9999f && gain <= 4.0f * 1.0001f)
                        << frame.name << " pitch " << pitch << " position " << position
                        << " ratio " << ratio << ": " << gain;
                    if (ratio == 1.0f && std::isfinite(position)) {
                        EXPECT_NEAR(gain, 1.0f, 1e-6f);
                    }
                }
            }
        }
        if (std::string(frame.name) == "silence") {
            EXPECT_EQ(FormantGain(*envelope, 100.0f, 1.5f), 1.0f);
        }
    }
    // The bounds are reached where the envelope falls or rises steeply enough.
    for (int k = 0; k < kBinCount; ++k) magnitudes[k] = k < 200 ? 1.0e6f : 1.0f;
    EstimateEnvelope(magnitudes.data(), kRate, 0.0f, *envelope, *work);
    EXPECT_NEAR(FormantGain(*envelope, 100.0f, 4.0f), 1.0f / 16.0f, 1e-5f);
    EXPECT_NEAR(FormantGain(*envelope, 400.0f, 0.25f), 4.0f, 1e-4f);
}

TEST(SpectralEnvelope, ApproximateLogAndPowerAreClose) {
    for (float x : {1e-30f, 1e-6f, 0.1f, 0.5f, 0.999f, 1.0f, 1.5f, 2.0f, 3.14159f, 1000.0f, 6.5e7f, 1e30f}) {
        EXPECT_NEAR(ApproxLog2(x), std::log2(x), 2e-5f) << x;
    }
    for (float y : {-20.0f, -4.0f, -1.5f, -0.3f, 0.0f, 0.25f, 0.999f, 1.0f, 2.0f, 7.7f}) {
        EXPECT_NEAR(ApproxExp2(y) / std::exp2(y), 1.0f, 3e-5f) << y;
    }
    EXPECT_EQ(ApproxExp2(0.0f), 1.0f);
}

}  // namespace
}  // namespace zk
