#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "audio_signals.h"
#include "dsp/frame_transform.h"
#include "dsp/periodicity_detector.h"
#include "tests/frame_analysis.h"

namespace zk {
namespace {

constexpr double kFullScale = 32768.0;

double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
double Amplitude(double dbfs) { return kFullScale * std::pow(10.0, dbfs / 20.0); }

// A tone of partials with the given amplitudes (partial 1 first), with phases
// that differ per partial so the waveform has no special symmetry.
std::vector<float> Partials(int rate, double hz, const std::vector<double>& amplitudes,
                            size_t length) {
    std::vector<float> samples(length, 0.0f);
    for (size_t p = 0; p < amplitudes.size(); ++p) {
        const double partialHz = hz * static_cast<double>(p + 1);
        if (amplitudes[p] == 0.0 || partialHz >= rate / 2.0) continue;
        const double phase = 0.7 * static_cast<double>(p * p);
        for (size_t n = 0; n < length; ++n) {
            samples[n] += static_cast<float>(
                amplitudes[p] * std::sin(test::kTwoPi * partialHz * static_cast<double>(n) / rate + phase));
        }
    }
    return samples;
}

// A voice-like tone: ten partials falling 6 dB an octave.
std::vector<double> VoiceLike() {
    std::vector<double> amplitudes;
    for (int p = 1; p <= 10; ++p) amplitudes.push_back(1.0 / p);
    return amplitudes;
}

// Scales `samples` to the given peak level in dBFS.
void ToPeak(std::vector<float>& samples, double dbfs) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    const double gain = Amplitude(dbfs) / peak;
    for (float& s : samples) s = static_cast<float>(s * gain);
}

void Add(std::vector<float>& to, const std::vector<float>& what) {
    for (size_t n = 0; n < to.size(); ++n) to[n] += what[n];
}

// The detector on consecutive frames of a signal, hop by hop.
class Detector {
public:
    explicit Detector(int rate) : rate_(rate), work_(std::make_unique<PeriodicityWork>()) {
        ResetPeriodicity(state_);
    }
    PeriodicityResult Frame(const std::vector<float>& signal, size_t frame) {
        return DetectFromFrame(state_, signal.data() + frame * kHopLength, rate_, *work_);
    }
    PeriodicityResult FrameOf(const float* samples) {
        return DetectFromFrame(state_, samples, rate_, *work_);
    }
    const PeriodicityState& State() const { return state_; }

private:
    int rate_;
    PeriodicityState state_;
    std::unique_ptr<PeriodicityWork> work_;
};

constexpr size_t kFrames = 6;
constexpr size_t kSignalLength = kFrameLength + (kFrames - 1) * kHopLength;

struct LevelCase {
    int rate;
    double hz;
    double toleranceCents;  // wider for periods past a quarter of the frame
};

// Named, so that the test's name is not made from the record's padding bytes.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.hz << " Hz at " << c.rate << " Hz"; }

class LevelSweep : public testing::TestWithParam<LevelCase> {};

// The same tone from full scale down to -60 dBFS over a noise floor at -90 dBFS:
// voiced from the first frame at every level, on its pitch.
TEST_P(LevelSweep, VoicedAtEveryLevelAboveTheNoiseFloor) {
    const LevelCase c = GetParam();
    const std::vector<float> floor = test::Noise(7, Amplitude(-90.0), kSignalLength);
    for (double level : {0.0, -12.0, -24.0, -36.0, -48.0, -60.0}) {
        std::vector<float> signal = Partials(c.rate, c.hz, VoiceLike(), kSignalLength);
        ToPeak(signal, level);
        Add(signal, floor);
        Detector detector(c.rate);
        for (size_t f = 0; f < kFrames; ++f) {
            const PeriodicityResult result = detector.Frame(signal, f);
            ASSERT_TRUE(result.voiced) << c.hz << " Hz at " << level << " dBFS, frame " << f
                                       << ", aperiodicity " << result.aperiodicity;
            EXPECT_FALSE(result.held);
            EXPECT_NEAR(Cents(result.hz, c.hz), 0.0, c.toleranceCents) << c.hz << " Hz at " << level << " dBFS";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LevelSweep,
                         testing::Values(LevelCase{44100, 82.4, 12.0}, LevelCase{44100, 220.0, 5.0},
                                         LevelCase{44100, 659.3, 5.0}, LevelCase{44100, 1318.5, 5.0},
                                         LevelCase{48000, 98.0, 12.0}, LevelCase{48000, 440.0, 5.0},
                                         LevelCase{96000, 130.8, 12.0}, LevelCase{96000, 523.3, 5.0}));

struct HumCase {
    int rate;
    double voiceHz;
    double humHz;
};

void PrintTo(const HumCase& c, std::ostream* out) {
    *out << c.voiceHz << " Hz over " << c.humHz << " Hz hum at " << c.rate << " Hz";
}

class Hum : public testing::TestWithParam<HumCase> {};

// Mains hum (the fundamental and four harmonics, together 25 dB under the
// voice) leaves the voice's pitch in place.
TEST_P(Hum, UnderTheVoiceLeavesItsPitch) {
    const HumCase c = GetParam();
    std::vector<float> voice = Partials(c.rate, c.voiceHz, VoiceLike(), kSignalLength);
    ToPeak(voice, -6.0);
    std::vector<float> hum = Partials(c.rate, c.humHz, {1.0, 0.7, 0.5, 0.35, 0.25}, kSignalLength);
    double voicePower = 0.0;
    double humPower = 0.0;
    for (size_t n = 0; n < kSignalLength; ++n) {
        voicePower += static_cast<double>(voice[n]) * voice[n];
        humPower += static_cast<double>(hum[n]) * hum[n];
    }
    const double humGain = std::sqrt(voicePower / humPower) * std::pow(10.0, -25.0 / 20.0);
    for (size_t n = 0; n < kSignalLength; ++n) voice[n] += static_cast<float>(hum[n] * humGain);
    Detector detector(c.rate);
    for (size_t f = 0; f < kFrames; ++f) {
        const PeriodicityResult result = detector.Frame(voice, f);
        ASSERT_TRUE(result.voiced) << "frame " << f;
        EXPECT_NEAR(Cents(result.hz, c.voiceHz), 0.0, 10.0) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Mains, Hum,
                         testing::Values(HumCase{44100, 110.0, 60.0}, HumCase{44100, 196.0, 60.0},
                                         HumCase{44100, 329.6, 60.0}, HumCase{48000, 146.8, 50.0},
                                         HumCase{48000, 261.6, 60.0}));

struct SpectrumCase {
    std::string name;
    double hz;
    std::vector<double> partials;
};

void PrintTo(const SpectrumCase& c, std::ostream* out) { *out << c.name; }

class OctaveAmbiguous : public testing::TestWithParam<SpectrumCase> {};

// Spectra whose lowest strong partial is not the fundamental still give the
// fundamental, from a fresh state.
TEST_P(OctaveAmbiguous, GivesTheFundamental) {
    const SpectrumCase& c = GetParam();
    for (int rate : {44100, 48000}) {
        std::vector<float> signal = Partials(rate, c.hz, c.partials, kSignalLength);
        ToPeak(signal, -12.0);
        Detector detector(rate);
        for (size_t f = 0; f < kFrames; ++f) {
            const PeriodicityResult result = detector.Frame(signal, f);
            ASSERT_TRUE(result.voiced) << c.name << " at " << rate << ", frame " << f;
            EXPECT_NEAR(Cents(result.hz, c.hz), 0.0, 5.0) << c.name << " at " << rate;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spectra, OctaveAmbiguous,
    testing::Values(SpectrumCase{"missing_fundamental", 150.0, {0.0, 1.0, 0.8, 0.6, 0.5, 0.4}},
                    SpectrumCase{"strong_second", 200.0, {0.15, 1.0, 0.2, 0.3, 0.1}},
                    SpectrumCase{"strong_third", 130.0, {0.2, 0.3, 1.0, 0.2, 0.2}},
                    SpectrumCase{"weak_fundamental_high", 440.0, {0.1, 1.0, 0.5, 0.3}}),
    [](const testing::TestParamInfo<SpectrumCase>& c) { return c.param.name; });

// A tone whose odd partials are faint reads an octave up on its own; after the
// full tone at its pitch, the detector stays on the established octave. A real
// leap of an octave either way is followed at once.
TEST(PeriodicityDetector, GuardsTheOctaveButFollowsRealLeaps) {
    constexpr int kRate = 44100;
    constexpr double kHz = 196.0;
    std::vector<double> faintOdd = VoiceLike();
    for (size_t p = 0; p < faintOdd.size(); p += 2) faintOdd[p] *= 0.1;
    std::vector<float> ambiguous = Partials(kRate, kHz, faintOdd, kSignalLength);
    ToPeak(ambiguous, -12.0);
    {
        Detector fresh(kRate);
        const PeriodicityResult alone = fresh.Frame(ambiguous, 0);
        ASSERT_TRUE(alone.voiced);
        ASSERT_NEAR(Cents(alone.hz, 2.0 * kHz), 0.0, 10.0) << "the frame must be ambiguous";
    }
    std::vector<float> full = Partials(kRate, kHz, VoiceLike(), kSignalLength);
    ToPeak(full, -12.0);
    Detector detector(kRate);
    for (size_t f = 0; f < 3; ++f) ASSERT_NEAR(Cents(detector.Frame(full, f).hz, kHz), 0.0, 5.0);
    for (size_t f = 0; f < kFrames; ++f) {
        EXPECT_NEAR(Cents(detector.Frame(ambiguous, f).hz, kHz), 0.0, 10.0) << "frame " << f;
    }

    for (double leap : {2.0, 0.5}) {
        std::vector<float> leapt = Partials(kRate, kHz * leap, VoiceLike(), kSignalLength);
        ToPeak(leapt, -12.0);
        Detector follower(kRate);
        for (size_t f = 0; f < 3; ++f) follower.Frame(full, f);
        const PeriodicityResult result = follower.Frame(leapt, 0);
        ASSERT_TRUE(result.voiced);
        EXPECT_NEAR(Cents(result.hz, kHz * leap), 0.0, 5.0) << "leap " << leap;
    }
}

// A frame that holds the release of one note under the attack of the next,
// over bow or breath noise, is most periodic at the notes' common period (a
// multiple of both) while neither note's own dip goes under the threshold:
// the detector gives one of the two notes, not a pitch far under both.
TEST(PeriodicityDetector, TwoNotesInOneNoisyFrameGiveOneOfThem) {
    constexpr int kRate = 44100;
    constexpr double kNewShare = 0.35;  // the new note's level against the old one's, mid-frame
    constexpr double kNoiseRms = 0.3;   // against a partial amplitude of 1
    const std::pair<double, double> pairs[] = {
        {196.0, 261.6}, {261.6, 196.0}, {130.8, 196.0}, {196.0, 220.0}};
    for (const auto& [from, to] : pairs) {
        const std::vector<float> old = Partials(kRate, from, VoiceLike(), kFrameLength);
        const std::vector<float> next = Partials(kRate, to, VoiceLike(), kFrameLength);
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            std::vector<float> frame = test::Noise(seed, kNoiseRms * std::sqrt(3.0), kFrameLength);
            for (size_t n = 0; n < frame.size(); ++n) {
                const double rising = 0.5 + static_cast<double>(n) / kFrameLength;
                frame[n] += static_cast<float>(old[n] + kNewShare * rising * next[n]);
            }
            ToPeak(frame, -12.0);
            Detector detector(kRate);
            const PeriodicityResult result = detector.FrameOf(frame.data());
            ASSERT_TRUE(result.voiced) << from << " -> " << to << ", aperiodicity " << result.aperiodicity;
            const double off = std::min(std::fabs(Cents(result.hz, from)), std::fabs(Cents(result.hz, to)));
            EXPECT_LT(off, 50.0) << from << " -> " << to << ", seed " << seed << ": " << result.hz << " Hz";
        }
    }
}

// White noise and rumble (noise through a one-pole low-pass, whose lowest d'
// comes nearest the voicing thresholds) at any level, and digital silence,
// are never voiced: not from a fresh state, nor right after a tone, where the
// looser threshold of a voiced frame applies (those frames may only be held).
TEST(PeriodicityDetector, NoiseAndSilenceAreUnvoiced) {
    for (int rate : {44100, 48000, 96000}) {
        const std::vector<float> tone = Partials(rate, 220.0, VoiceLike(), kFrameLength);
        for (double pole : {0.0, 0.97}) {
            for (double level : {0.0, -30.0, -60.0, -90.0}) {
                Detector detector(rate);
                for (uint32_t seed = 1; seed <= 12; ++seed) {
                    std::vector<float> noise = test::Noise(seed, Amplitude(level), kFrameLength);
                    for (size_t n = 1; n < noise.size(); ++n) {
                        noise[n] += static_cast<float>(pole * noise[n - 1]);
                    }
                    if (seed == 7) {
                        for (int f = 0; f < 3; ++f) ASSERT_TRUE(detector.FrameOf(tone.data()).voiced);
                    }
                    const PeriodicityResult result = detector.FrameOf(noise.data());
                    if (result.held) continue;  // the frames just after the tone
                    EXPECT_FALSE(result.voiced) << rate << " Hz, pole " << pole << ", " << level
                                                << " dBFS, seed " << seed << ", aperiodicity "
                                                << result.aperiodicity;
                    EXPECT_EQ(result.hz, 0.0f);
                }
            }
        }
        const std::vector<float> silence(kFrameLength, 0.0f);
        Detector detector(rate);
        const PeriodicityResult result = detector.FrameOf(silence.data());
        EXPECT_FALSE(result.voiced);
        EXPECT_EQ(result.aperiodicity, 1.0f);
    }
}

class GapHold : public testing::TestWithParam<int> {};

// Unvoiced frames after a voiced one keep its pitch for HoldFrames frames, then
// the gate closes; the pitch is measured again as soon as the tone returns.
TEST_P(GapHold, KeepsThePitchOverShortGapsOnly) {
    const int rate = GetParam();
    const int hold = HoldFrames(rate);
    ASSERT_GE(hold, 1);
    const double holdSeconds = static_cast<double>(hold) * kHopLength / rate;
    EXPECT_NEAR(holdSeconds, periodicity::kHoldSeconds, 0.5 * kHopLength / rate);
    std::vector<float> tone = Partials(rate, 247.0, VoiceLike(), kFrameLength);
    ToPeak(tone, -20.0);
    const std::vector<float> silence(kFrameLength, 0.0f);
    for (int gap : {1, hold, hold + 1, hold + 5}) {
        Detector detector(rate);
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(detector.FrameOf(tone.data()).voiced);
        const float measured = detector.State().lastHz;
        for (int g = 1; g <= gap; ++g) {
            const PeriodicityResult result = detector.FrameOf(silence.data());
            if (g <= hold) {
                EXPECT_TRUE(result.voiced && result.held) << "gap " << gap << ", frame " << g;
                EXPECT_EQ(result.hz, measured);
            } else {
                EXPECT_FALSE(result.voiced) << "gap " << gap << ", frame " << g;
                EXPECT_EQ(result.hz, 0.0f);
            }
        }
        const PeriodicityResult back = detector.FrameOf(tone.data());
        EXPECT_TRUE(back.voiced && !back.held) << "gap " << gap;
        EXPECT_NEAR(Cents(back.hz, 247.0), 0.0, 5.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, GapHold, testing::Values(22050, 44100, 48000, 96000));

TEST(PeriodicityDetector, VoicingHasHysteresis) {
    struct Case {
        bool wasVoiced;
        float aperiodicity;
        bool voiced;
    };
    const Case cases[] = {
        {false, 0.05f, true},  {false, 0.29f, true},  {false, 0.31f, false}, {false, 0.9f, false},
        {true, 0.05f, true},   {true, 0.31f, true},   {true, 0.39f, true},   {true, 0.41f, false},
        {true, 1.0f, false},   {false, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VoicingDecision(c.wasVoiced, c.aperiodicity), c.voiced)
            << c.wasVoiced << " " << c.aperiodicity;
    }
}

// The signal path's magnitudes give the same pitch as the raw frame: the
// detector can run on the spectrum the frame step already has.
TEST(PeriodicityDetector, MagnitudesOfTheSignalPathGiveTheFramesPitch) {
    auto path = std::make_unique<test::FrameAnalysis>();
    auto work = std::make_unique<PeriodicityWork>();
    for (double hz : {87.3, 233.1, 587.3, 1174.7}) {
        std::vector<float> tone = Partials(44100, hz, VoiceLike(), kFrameLength);
        ToPeak(tone, -18.0);
        Detector fromFrame(44100);
        const PeriodicityResult expected = fromFrame.FrameOf(tone.data());
        std::copy(tone.begin(), tone.end(), path->frame);  // AnalyseFrame works in place
        path->Analyse();
        PeriodicityState state;
        ResetPeriodicity(state);
        const PeriodicityResult result = DetectFromMagnitudes(state, path->magnitudes, 44100, *work);
        ASSERT_TRUE(expected.voiced && result.voiced) << hz;
        EXPECT_NEAR(Cents(result.hz, expected.hz), 0.0, 0.5) << hz;
        EXPECT_NEAR(Cents(result.hz, hz), 0.0, 5.0) << hz;
    }
}

// Any rate is safe: rates that leave no period range give unvoiced frames, and
// nothing non-finite comes out; nor from magnitudes that are not finite.
TEST(PeriodicityDetector, OddRatesAndValuesAreSafe) {
    std::vector<float> tone = Partials(44100, 220.0, VoiceLike(), kFrameLength);
    ToPeak(tone, -6.0);
    for (int rate : {-44100, 0, 1, 100, 4000, 8000, 192000, 1000000, std::numeric_limits<int>::max()}) {
        Detector detector(rate);
        for (int f = 0; f < 3; ++f) {
            const PeriodicityResult result = detector.FrameOf(tone.data());
            EXPECT_TRUE(std::isfinite(result.hz) && result.hz >= 0.0f) << rate;
            EXPECT_TRUE(std::isfinite(result.aperiodicity)) << rate;
            if (rate <= 100 || rate == std::numeric_limits<int>::max()) {
                EXPECT_FALSE(result.voiced) << rate;
            }
        }
    }
    std::vector<float> magnitudes(kBinCount, 1.0f);
    auto work = std::make_unique<PeriodicityWork>();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        magnitudes[40] = bad;
        PeriodicityState state;
        ResetPeriodicity(state);
        const PeriodicityResult result = DetectFromMagnitudes(state, magnitudes.data(), 44100, *work);
        EXPECT_FALSE(result.voiced);
        EXPECT_EQ(result.hz, 0.0f);
    }
}

}  // namespace
}  // namespace zk
