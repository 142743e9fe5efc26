#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "allocation_counter.h"
#include "audio_signals.h"
#include "envelope_delay.h"
#include "dsp/live_engine.h"
#include "dsp/live_ring.h"
#include "dsp/pitch_marks.h"

namespace zk {
namespace {

constexpr double kFullScale = 32768.0;
constexpr uint32_t kSeed = 2024;  // every randomised signal here derives from it

double Amplitude(double dbfs) { return kFullScale * std::pow(10.0, dbfs / 20.0); }
double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
double Ratio(double semitones) { return std::pow(2.0, semitones / 12.0); }

enum class Shape { kSawtooth, kGlottal, kHarmonic };

const char* ShapeName(Shape shape) {
    switch (shape) {
        case Shape::kSawtooth: return "sawtooth";
        case Shape::kGlottal: return "glottal";
        case Shape::kHarmonic: return "harmonic";
    }
    return "?";
}

// Periodic test tones with a peak near `amplitude`: a band-limited sawtooth
// (partials up to 10 kHz), a glottal-flow-like pulse (a raised-cosine opening
// over 40 % of the period, a faster closing over 16 %, closed for the rest,
// without its mean) and six partials falling 6 dB an octave (phases spread).
std::vector<float> Tone(Shape shape, int rate, double hz, double amplitude, size_t length) {
    std::vector<float> samples(length, 0.0f);
    if (shape == Shape::kGlottal) {
        for (size_t n = 0; n < length; ++n) {
            const double phase = std::fmod(static_cast<double>(n) * hz / rate, 1.0);
            double flow = 0.0;
            if (phase < 0.4) {
                flow = 0.5 - 0.5 * std::cos(test::kTwoPi * phase / 0.8);
            } else if (phase < 0.56) {
                flow = std::cos(test::kTwoPi * (phase - 0.4) / 0.64);
            }
            samples[n] = static_cast<float>(amplitude * (flow - 0.3));
        }
        return samples;
    }
    const int partials = shape == Shape::kHarmonic ? 6 : static_cast<int>(std::min(0.45 * rate, 10000.0) / hz);
    for (int k = 1; k <= partials; ++k) {
        const double phase = shape == Shape::kHarmonic ? 0.7 * k * k : 0.0;
        for (size_t n = 0; n < length; ++n) {
            samples[n] += static_cast<float>(
                amplitude / (2.0 * k) * std::sin(test::kTwoPi * k * hz * static_cast<double>(n) / rate + phase));
        }
    }
    return samples;
}

LiveVoiceControls OneVoice(double ratio) {
    LiveVoiceControls controls;
    controls.count = 1;
    controls.voices[0].ratio = ratio;
    return controls;
}

// The engine over a whole signal in blocks of `block` samples (mono).
std::vector<float> Voices(LiveEngine& engine, const std::vector<float>& input, const LiveVoiceControls& controls,
                       size_t block = 256) {
    std::vector<float> output(input.size());
    for (size_t at = 0; at < input.size(); at += block) {
        const auto count = static_cast<int32_t>(std::min(block, input.size() - at));
        engine.Process(input.data() + at, count, controls, output.data() + at, nullptr);
    }
    return output;
}

// The largest magnitude of a signal.
float LargestMagnitude(const std::vector<float>& y) {
    float largest = 0.0f;
    for (const float sample : y) largest = std::max(largest, std::fabs(sample));
    return largest;
}

// The tracker over a signal in blocks; every mark placed.
std::vector<double> MarksOf(PitchMarkTracker& tracker, const std::vector<float>& input, bool* everVoiced) {
    std::vector<double> marks;
    *everVoiced = false;
    for (size_t at = 0; at < input.size(); at += 300) {
        const auto count = static_cast<int32_t>(std::min<size_t>(300, input.size() - at));
        const int64_t before = tracker.MarkCount();
        tracker.Process(input.data() + at, count);
        *everVoiced = *everVoiced || tracker.Voiced();
        for (int64_t i = before; i < tracker.MarkCount(); ++i) marks.push_back(tracker.Mark(i));
    }
    return marks;
}

// The period of a steady signal, measured independently of the engine: the lag
// of the highest normalised autocorrelation near `guess`, then the same near
// as many whole periods as half the signal holds, parabola-refined and divided
// by that count (a refinement error of a tenth of a sample is then a few
// thousandths of a cent).
double MeasuredPeriod(const std::vector<float>& y, double guess) {
    auto correlation = [&y](long lag) {
        double product = 0.0, early = 0.0, late = 0.0;
        for (size_t n = 0; n + static_cast<size_t>(lag) < y.size(); ++n) {
            product += static_cast<double>(y[n]) * y[n + lag];
            early += static_cast<double>(y[n]) * y[n];
            late += static_cast<double>(y[n + lag]) * y[n + lag];
        }
        return product / std::sqrt(early * late + 1e-30);
    };
    auto peak = [&correlation](long from, long to) { return test::RefinedPeakLag(correlation, from, to); };
    const double single = peak(static_cast<long>(guess * 0.94), static_cast<long>(guess * 1.06) + 1);
    const double periods = std::floor(0.5 * static_cast<double>(y.size()) / single);
    const double many = periods * single;
    return peak(static_cast<long>(many - single / 2), static_cast<long>(many + single / 2)) / periods;
}

// ---------------------------------------------------------------------------
// The tracker

struct MarkCase {
    int rate;
    double hz;
    Shape shape;
};

std::ostream& operator<<(std::ostream& out, const MarkCase& c) {
    return out << c.rate << " Hz rate, " << c.hz << " Hz " << ShapeName(c.shape);
}

class PitchMarksOnTones : public testing::TestWithParam<MarkCase> {};

TEST_P(PitchMarksOnTones, AreOnePeriodApartWithSmallJitter) {
    const MarkCase c = GetParam();
    const double period = c.rate / c.hz;
    const auto input = Tone(c.shape, c.rate, c.hz, Amplitude(-6.0), static_cast<size_t>(c.rate));
    PitchMarkTracker tracker(c.rate);
    bool voiced = false;
    const std::vector<double> marks = MarksOf(tracker, input, &voiced);
    ASSERT_TRUE(tracker.Voiced());
    EXPECT_NEAR(Cents(tracker.PitchHz(), c.hz), 0.0, 0.2);
    // One a period from the first few ms on (the window fills, two analyses agree).
    EXPECT_NEAR(static_cast<double>(marks.size()), c.hz, 0.03 * c.hz);
    // Every interval a period to within a quarter of a sample (on the same
    // point of each period: their mean is the period to within 0.01 %).
    double first = -1.0, last = 0.0;
    int intervals = 0;
    for (size_t i = 1; i < marks.size(); ++i) {
        if (marks[i - 1] < 0.1 * c.rate) continue;  // the first 100 ms settle
        EXPECT_NEAR(marks[i] - marks[i - 1], period, 0.25) << "mark " << i;
        if (first < 0.0) first = marks[i - 1];
        last = marks[i];
        ++intervals;
    }
    ASSERT_GT(intervals, 50);
    EXPECT_NEAR((last - first) / intervals, period, 1.0e-4 * period);
}

INSTANTIATE_TEST_SUITE_P(
    Tones, PitchMarksOnTones,
    testing::Values(MarkCase{44100, 100.0, Shape::kSawtooth}, MarkCase{44100, 220.0, Shape::kSawtooth},
                    MarkCase{44100, 440.0, Shape::kSawtooth}, MarkCase{44100, 100.0, Shape::kGlottal},
                    MarkCase{44100, 220.0, Shape::kGlottal}, MarkCase{44100, 440.0, Shape::kGlottal},
                    MarkCase{96000, 100.0, Shape::kSawtooth}, MarkCase{96000, 220.0, Shape::kSawtooth},
                    MarkCase{96000, 440.0, Shape::kSawtooth}, MarkCase{96000, 100.0, Shape::kGlottal},
                    MarkCase{96000, 220.0, Shape::kGlottal}, MarkCase{96000, 440.0, Shape::kGlottal}));

TEST(PitchMarks, NoneOnWhiteNoise) {
    struct Case {
        int rate;
        double lowest;
        uint32_t seed;
    };
    for (const Case c : {Case{44100, 80.0, kSeed}, Case{44100, 200.0, kSeed + 1}, Case{96000, 80.0, kSeed + 2},
                         Case{48000, 50.0, kSeed + 3}}) {
        PitchMarkTracker tracker(c.rate);
        tracker.Reconfigure(c.lowest);
        const auto noise = test::Noise(c.seed, Amplitude(-6.0), static_cast<size_t>(3 * c.rate));
        bool voiced = true;
        const std::vector<double> marks = MarksOf(tracker, noise, &voiced);
        EXPECT_FALSE(voiced) << c.rate << " Hz, lowest " << c.lowest;
        EXPECT_TRUE(marks.empty()) << c.rate << " Hz, lowest " << c.lowest;
        EXPECT_EQ(tracker.PitchHz(), 0.0);
    }
}

// A constant input (after its step from silence) matches itself at every lag:
// its difference function is 0 throughout (rounding aside), which is no period.
// Every level and lowest pitch: the tracker stays unvoiced and the voices silent.
TEST(PitchMarks, NoneOnAConstantInput) {
    struct Case {
        int rate;
        double lowest;
    };
    for (const Case c : {Case{44100, 50.0}, Case{44100, 80.0}, Case{44100, 200.0}, Case{48000, 50.0},
                         Case{48000, 80.0}, Case{96000, 50.0}, Case{96000, 200.0}}) {
        for (const double dbfs : {0.0, -6.0, -20.0, -40.0, -60.0, -90.0}) {
            for (const double sign : {1.0, -1.0}) {
                const std::vector<float> constant(static_cast<size_t>(2 * c.rate),
                                                  static_cast<float>(sign * Amplitude(dbfs)));
                PitchMarkTracker tracker(c.rate);
                tracker.Reconfigure(c.lowest);
                bool voiced = true;
                const std::vector<double> marks = MarksOf(tracker, constant, &voiced);
                EXPECT_FALSE(voiced) << c.rate << " Hz, lowest " << c.lowest << ", " << sign * Amplitude(dbfs);
                EXPECT_TRUE(marks.empty()) << c.rate << " Hz, lowest " << c.lowest << ", " << sign * Amplitude(dbfs);
                LiveEngine engine(c.rate, c.lowest);
                const std::vector<float> output = Voices(engine, constant, OneVoice(Ratio(4.0)));
                EXPECT_EQ(LargestMagnitude(output), 0.0f)
                    << c.rate << " Hz, lowest " << c.lowest << ", " << sign * Amplitude(dbfs);
            }
        }
    }
}

// The analysis does not see a constant offset: a tone over one, however much
// larger, is tracked at its own pitch with one mark a period.
TEST(PitchMarks, AToneOverAConstantOffsetIsTrackedAsWithout) {
    const int rate = 48000;
    const double hz = 220.0, period = rate / hz;
    const auto tone = Tone(Shape::kSawtooth, rate, hz, Amplitude(-60.0), static_cast<size_t>(rate));
    for (const double lowest : {50.0, 80.0}) {
        for (const double offset : {0.0, Amplitude(-40.0), -Amplitude(-20.0), Amplitude(-6.0)}) {
            std::vector<float> input(tone.size());
            for (size_t n = 0; n < input.size(); ++n) input[n] = static_cast<float>(offset + tone[n]);
            PitchMarkTracker tracker(rate);
            tracker.Reconfigure(lowest);
            bool voiced = false;
            const std::vector<double> marks = MarksOf(tracker, input, &voiced);
            ASSERT_TRUE(tracker.Voiced()) << "offset " << offset << ", lowest " << lowest;
            EXPECT_NEAR(Cents(tracker.PitchHz(), hz), 0.0, 0.2) << "offset " << offset << ", lowest " << lowest;
            // One a period once the window has filled (and has lost the offset's step from silence).
            EXPECT_NEAR(static_cast<double>(marks.size()), hz, 0.05 * hz) << "offset " << offset;
            for (size_t i = 1; i < marks.size(); ++i) {
                if (marks[i - 1] < 0.1 * rate) continue;  // the first 100 ms settle
                ASSERT_NEAR(marks[i] - marks[i - 1], period, 0.25) << "offset " << offset << ", mark " << i;
            }
        }
    }
}

TEST(LiveRing, SpansReadTheLastCapacityOfPositionsSideBySide) {
    LiveRing ring(20);  // 32 slots
    const int32_t capacity = ring.Capacity();
    for (int32_t written : {5, capacity, 3 * capacity + 7}) {
        ring.Clear();
        for (int32_t n = 0; n < written; ++n) ring.Push(static_cast<float>(n + 1));
        // From any retained position, a capacity's samples: those written, then what the slots still hold.
        for (int64_t from = std::max(0, written - capacity); from < written; ++from) {
            const float* span = ring.Span(from);
            for (int32_t i = 0; i < capacity; ++i) {
                ASSERT_EQ(span[i], ring.At(from + i)) << written << " written, from " << from << ", at " << i;
                if (from + i < written) {
                    ASSERT_EQ(span[i], static_cast<float>(from + i + 1)) << written << " written, from " << from;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The voices

struct ShiftCase {
    int rate;
    double hz;
    Shape shape;
    double semitones;
};

std::ostream& operator<<(std::ostream& out, const ShiftCase& c) {
    return out << c.rate << " Hz rate, " << c.hz << " Hz " << ShapeName(c.shape) << ", " << c.semitones
               << " semitones";
}

class ShiftedTone : public testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftedTone, SoundsWithinOneCentOfItsTarget) {
    const ShiftCase c = GetParam();
    const auto input = Tone(c.shape, c.rate, c.hz, Amplitude(-6.0), static_cast<size_t>(1.5 * c.rate));
    LiveEngine engine(c.rate);
    const std::vector<float> output = Voices(engine, input, OneVoice(Ratio(c.semitones)));
    // One second, from 0.5 s on (the voice faded in long before).
    const std::vector<float> steady(output.begin() + c.rate / 2, output.begin() + c.rate / 2 + c.rate);
    const double target = c.hz * Ratio(c.semitones);
    const double measured = c.rate / MeasuredPeriod(steady, c.rate / target);
    EXPECT_NEAR(Cents(measured, target), 0.0, 1.0) << measured << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Shifts, ShiftedTone,
                         testing::Values(ShiftCase{44100, 220.0, Shape::kGlottal, 4.0},
                                         ShiftCase{44100, 220.0, Shape::kGlottal, -5.0},
                                         ShiftCase{48000, 330.0, Shape::kSawtooth, 4.0},
                                         ShiftCase{48000, 330.0, Shape::kSawtooth, -5.0},
                                         ShiftCase{96000, 110.0, Shape::kHarmonic, 4.0},
                                         ShiftCase{96000, 110.0, Shape::kHarmonic, -5.0}));

struct LatencyCase {
    int rate;
    double lowest;
    double tone = 311.1;  // Hz
};

std::ostream& operator<<(std::ostream& out, const LatencyCase& c) {
    return out << c.rate << " Hz rate, lowest pitch " << c.lowest << " Hz, a " << c.tone << " Hz tone";
}

class VoiceLatency : public testing::TestWithParam<LatencyCase> {};

// A tone whose level jumps between 0, -6 and -12 dB every 40 to 120 ms.
std::vector<float> JumpingTone(int rate, double hz, uint32_t seed) {
    std::vector<float> tone = Tone(Shape::kHarmonic, rate, hz, Amplitude(-6.0), static_cast<size_t>(3 * rate));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> duration(0.04, 0.12);
    std::uniform_int_distribution<int> level(0, 2);
    const double gains[3] = {1.0, 0.5, 0.25};
    size_t n = 0;
    while (n < tone.size()) {
        const size_t end = std::min(tone.size(), n + static_cast<size_t>(duration(random) * rate));
        const double gain = gains[level(random)];
        for (; n < end; ++n) tone[n] = static_cast<float>(tone[n] * gain);
    }
    return tone;
}

TEST_P(VoiceLatency, EnvelopeLandsOnTheReportedLatency) {
    const LatencyCase c = GetParam();
    const std::vector<float> input = JumpingTone(c.rate, c.tone, kSeed);
    const std::vector<double> inEnvelope = test::Envelope(input, c.rate);
    LiveEngine engine(c.rate, c.lowest);
    const int latency = engine.LatencySamples();
    // At unison the voice is the input delayed, to the sample. A shifted
    // voice's grains spread each jump over a period either side of the latency
    // (their mean exactly on it): the correlation's peak, which follows how the
    // grains near each jump happen to fall, lands within 0.4 of the tone's period.
    const double period = c.rate / c.tone;
    for (const double semitones : {0.0, 4.0, -5.0}) {
        engine.Reset();
        const std::vector<float> output = Voices(engine, input, OneVoice(Ratio(semitones)), 128);
        const double delay = test::EnvelopeDelay(inEnvelope, test::Envelope(output, c.rate), static_cast<size_t>(c.rate / 2),
                                           input.size() - static_cast<size_t>(c.rate / 10), latency / 2, 2 * latency);
        EXPECT_NEAR(delay, latency, semitones == 0.0 ? 1.5 : 0.4 * period) << semitones << " semitones";
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndLowestPitches, VoiceLatency,
                         testing::Values(LatencyCase{44100, 80.0}, LatencyCase{48000, 80.0}, LatencyCase{96000, 80.0},
                                         LatencyCase{44100, 200.0}, LatencyCase{48000, 200.0},
                                         LatencyCase{96000, 200.0}, LatencyCase{48000, 200.0, 220.0},
                                         LatencyCase{44100, 80.0, 85.0}));

TEST(LiveEngine, LatencyIsOnePeriodOfTheLowestPitchPlusTwoMilliseconds) {
    struct Case {
        int rate;
        double lowest;
        int32_t samples;  // floor(rate / lowest + rate / 500)
    };
    for (const Case c : {Case{44100, 80.0, 639}, Case{48000, 80.0, 696}, Case{96000, 80.0, 1392},
                         Case{44100, 125.0, 441}, Case{8000, 400.0, 36}, Case{384000, 50.0, 8448},
                         Case{48000, 20.0, 1056}, Case{48000, 1000.0, 216}}) {
        LiveEngine engine(c.rate, c.lowest);
        EXPECT_EQ(engine.LatencySamples(), c.samples) << c.rate << " Hz, lowest " << c.lowest;
        // At most 14.5 ms at the default, 10 ms from 125 Hz up, at any rate.
        EXPECT_LE(engine.LatencySamples(), c.rate * (1.0 / engine.LowestPitchHz() + 0.002));
    }
    LiveEngine engine(44100);
    engine.Reconfigure(125.0);
    EXPECT_EQ(engine.LatencySamples(), 441);
}

// The largest step between neighbouring samples.
float LargestStep(const std::vector<float>& y, size_t from, size_t to) {
    float largest = 0.0f;
    for (size_t n = std::max<size_t>(from, 1); n < to; ++n) largest = std::max(largest, std::fabs(y[n] - y[n - 1]));
    return largest;
}

TEST(LiveEngine, VoicesFadeOnUnvoicedInputWithoutClicks) {
    const int rate = 44100;
    const auto second = static_cast<size_t>(rate);
    for (const bool noisy : {false, true}) {
        // 0.6 s of tone, 0.4 s of breath-like noise 40 dB under it (or silence),
        // 0.6 s of tone; the tone stops and starts with 5 ms raised cosines, so
        // that the input itself has no click.
        std::vector<float> input = Tone(Shape::kGlottal, rate, 196.0, Amplitude(-6.0), 16 * second / 10);
        const size_t gapStart = 6 * second / 10, gapEnd = second, edge = 5 * second / 1000;
        for (size_t n = 0; n < edge; ++n) {
            const auto gain = static_cast<float>(0.5 + 0.5 * std::cos(0.5 * test::kTwoPi * static_cast<double>(n + 1) / edge));
            input[gapStart - edge + n] *= gain;
            input[gapEnd + edge - 1 - n] *= gain;
        }
        const auto breath = test::Noise(kSeed, noisy ? Amplitude(-46.0) : 0.0, gapEnd - gapStart);
        std::copy(breath.begin(), breath.end(), input.begin() + static_cast<long>(gapStart));
        LiveEngine engine(rate);
        const std::vector<float> output = Voices(engine, input, OneVoice(Ratio(4.0)));
        const size_t latency = static_cast<size_t>(engine.LatencySamples());
        // Silent from 30 ms after the gap reaches the output until it ends there.
        for (size_t n = gapStart + latency + 3 * second / 100; n < gapEnd + latency; ++n) {
            ASSERT_EQ(output[n], 0.0f) << "sample " << n << (noisy ? " (noise)" : " (silence)");
        }
        // Back at the tone's level 30 ms after the tone returns.
        double power = 0.0;
        for (size_t n = second + latency + 3 * second / 100; n < 16 * second / 10; ++n) power += output[n] * output[n];
        const double rms = std::sqrt(power / static_cast<double>(16 * second / 10 - second - latency - 3 * second / 100));
        EXPECT_GT(rms, 0.25 * Amplitude(-6.0));
        // No step at any fade or grain join larger than the steady voice's own.
        const float steady = LargestStep(output, 3 * second / 10, 6 * second / 10);
        EXPECT_LE(LargestStep(output, 0, output.size()), 1.05f * steady) << (noisy ? "noise" : "silence");
    }
}

TEST(LiveEngine, LevelDoesNotChangeMarksOrVoicesBeyondScale) {
    const int rate = 48000;
    const auto shape = Tone(Shape::kSawtooth, rate, 185.0, 1.0, static_cast<size_t>(rate));
    std::vector<float> reference;
    std::vector<double> referenceMarks;
    for (const double dbfs : {0.0, -20.0, -40.0}) {
        const double amplitude = Amplitude(dbfs) / 2.0;  // the sawtooth's peak is about twice its scale
        std::vector<float> input(shape.size());
        for (size_t n = 0; n < input.size(); ++n) input[n] = static_cast<float>(shape[n] * amplitude);
        LiveEngine engine(rate);
        std::vector<float> output = Voices(engine, input, OneVoice(Ratio(-5.0)));
        for (float& sample : output) sample = static_cast<float>(sample / amplitude);
        std::vector<double> marks;
        for (int64_t i = engine.Tracker().MarkCount() - live::kMarkHistory; i < engine.Tracker().MarkCount(); ++i) {
            marks.push_back(engine.Tracker().Mark(i));
        }
        if (reference.empty()) {
            reference = output;
            referenceMarks = marks;
            continue;
        }
        ASSERT_EQ(marks.size(), referenceMarks.size());
        for (size_t i = 0; i < marks.size(); ++i) EXPECT_NEAR(marks[i], referenceMarks[i], 1.0e-3) << dbfs << " dBFS";
        double difference = 0.0, power = 0.0;
        for (size_t n = 0; n < output.size(); ++n) {
            difference += (output[n] - reference[n]) * (output[n] - reference[n]);
            power += reference[n] * reference[n];
        }
        EXPECT_LT(difference, 1.0e-8 * power) << dbfs << " dBFS";
    }
}

TEST(LiveEngine, StereoGainsPlaceEachVoice) {
    const int rate = 44100;
    const auto input = Tone(Shape::kGlottal, rate, 247.0, Amplitude(-6.0), static_cast<size_t>(rate / 2));
    LiveVoiceControls controls;
    controls.count = 2;
    controls.voices[0] = LiveVoiceControl{Ratio(4.0), 0.5f, 1.0f, 0.0f};
    controls.voices[1] = LiveVoiceControl{Ratio(-5.0), 0.5f, 0.25f, 1.0f};
    LiveEngine stereo(rate);
    std::vector<float> left(input.size()), right(input.size());
    stereo.Process(input.data(), static_cast<int32_t>(input.size()), controls, left.data(), right.data());
    // Each voice alone, in mono at its level.
    std::vector<std::vector<float>> alone;
    for (int v = 0; v < 2; ++v) {
        LiveVoiceControls single = OneVoice(controls.voices[v].ratio);
        single.voices[0].level = controls.voices[v].level;
        LiveEngine mono(rate);
        alone.push_back(Voices(mono, input, single, input.size()));
    }
    for (size_t n = 0; n < input.size(); ++n) {
        ASSERT_NEAR(left[n], alone[0][n] + 0.25f * alone[1][n], 1e-3f) << n;
        ASSERT_NEAR(right[n], alone[1][n], 1e-3f) << n;
    }
}

TEST(LiveEngine, OutputDoesNotDependOnTheBlockSize) {
    const int rate = 48000;
    const auto input = Tone(Shape::kGlottal, rate, 150.0, Amplitude(-6.0), static_cast<size_t>(rate / 2));
    LiveEngine engine(rate);
    const std::vector<float> whole = Voices(engine, input, OneVoice(Ratio(7.0)), input.size());
    for (const size_t block : {1, 37, 512}) {
        engine.Reset();
        EXPECT_EQ(Voices(engine, input, OneVoice(Ratio(7.0)), block), whole) << "blocks of " << block;
    }
}

// The most grains a voice has at once: a high tone shifted two octaves up,
// where each 2 ms of a long call starts a dozen grains while as many still
// sound. Blocks of one sample and of a whole hop give the same samples.
TEST(LiveEngine, AHighToneShiftedTwoOctavesUpDoesNotDependOnTheBlockSize) {
    const int rate = 48000;
    const auto input = Tone(Shape::kHarmonic, rate, 1250.0, Amplitude(-6.0), static_cast<size_t>(rate / 4));
    LiveEngine engine(rate, 400.0);
    const std::vector<float> whole = Voices(engine, input, OneVoice(4.0), 4096);
    EXPECT_GT(LargestStep(whole, 0, whole.size()), 0.0f);  // the voice sounds
    for (const size_t block : {1, 96}) {
        engine.Reset();
        EXPECT_EQ(Voices(engine, input, OneVoice(4.0), block), whole) << "blocks of " << block;
    }
}

// Gains changed at the same stream positions give the same samples whatever
// the calls around them: the ramp to new gains runs its 2 ms on the stream.
TEST(LiveEngine, GainChangesGiveTheSameSamplesWhateverTheBlocks) {
    const int rate = 48000;
    const auto input = Tone(Shape::kGlottal, rate, 150.0, Amplitude(-6.0), static_cast<size_t>(rate / 2));
    constexpr size_t kInterval = 640;  // the controls change at every multiple of it
    const float levels[] = {1.0f, 0.3f, 0.0f, 0.8f};
    const auto controlsAt = [&](size_t position) {
        LiveVoiceControls controls = OneVoice(Ratio(3.0));
        const size_t step = position / kInterval;
        controls.voices[0].level = levels[step % 4];
        controls.voices[0].left = step % 3 == 0 ? 1.0f : 0.5f;
        controls.voices[0].right = step % 2 == 0 ? 0.0f : 0.7f;
        return controls;
    };
    const auto run = [&](size_t block, std::vector<float>& left, std::vector<float>& right) {
        LiveEngine engine(rate);
        left.assign(input.size(), 0.0f);
        right.assign(input.size(), 0.0f);
        for (size_t at = 0; at < input.size();) {
            const size_t count = std::min({block, kInterval - at % kInterval, input.size() - at});
            engine.Process(input.data() + at, static_cast<int32_t>(count), controlsAt(at), left.data() + at,
                           right.data() + at);
            at += count;
        }
    };
    std::vector<float> left, right;
    run(kInterval, left, right);
    for (const size_t block : {1, 37, 300}) {
        std::vector<float> otherLeft, otherRight;
        run(block, otherLeft, otherRight);
        EXPECT_EQ(otherLeft, left) << "blocks of " << block;
        EXPECT_EQ(otherRight, right) << "blocks of " << block;
    }
    // Level 0 from 3 * 640 on: reached 2 ms later and held exactly; on the way the voice still sounds.
    const size_t off = 2 * kInterval, ramp = static_cast<size_t>(rate / 500);
    EXPECT_GT(LargestStep(left, off, off + ramp), 0.0f);
    for (size_t n = off + ramp; n < 3 * kInterval; ++n) ASSERT_EQ(left[n], 0.0f) << n;
}

TEST(LiveEngine, NeitherProcessNorReconfigureAllocates) {
    const int rate = 96000;
    const auto input = Tone(Shape::kGlottal, rate, 220.0, Amplitude(-6.0), static_cast<size_t>(rate / 2));
    auto engine = std::make_unique<LiveEngine>(rate);
    LiveVoiceControls controls;
    controls.count = kLiveVoiceCount;
    for (int v = 0; v < kLiveVoiceCount; ++v) controls.voices[v] = LiveVoiceControl{Ratio(v - 8.0), 0.1f, 0.5f, 0.5f};
    std::vector<float> left(input.size()), right(input.size());
    const long before = test::AllocationCount();
    engine->Process(input.data(), static_cast<int32_t>(input.size()), controls, left.data(), right.data());
    engine->Reconfigure(50.0);
    engine->Process(input.data(), static_cast<int32_t>(input.size()), controls, left.data(), right.data());
    EXPECT_EQ(test::AllocationCount(), before);
    EXPECT_EQ(engine->LatencySamples(), 96000 / 50 + 192);
    EXPECT_GT(LargestStep(left, 0, left.size()), 0.0f);  // the voices did sound
}

}  // namespace
}  // namespace zk
