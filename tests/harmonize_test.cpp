// End to end through the loaded library: the machine finds the input's pitch
// and its output's partials lie at the chord's notes.

#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio_signals.h"
#include "harmony/pitch.h"
#include "machine_fixture.h"

namespace zk {
namespace {

constexpr int kRate = 44100;

// Hz of the strongest component within +-60 cents of `hz`, and its level
// relative to the strongest component anywhere, from one long windowed FFT.
struct Partial {
    double hz;
    double relativeLevel;
};

// Holds the magnitudes of a single 65536-point FFT, with bins 44100 / 65536 = 0.673 Hz apart. A
// longer signal is cut to its first 65536 samples and a shorter one is padded with zeros.
class Spectrum {
public:
    explicit Spectrum(const std::vector<float>& signal) : size_(1 << 16), magnitude_(size_ / 2 + 1) {
        // The Hann window spans the samples actually used rather than the padded size, so a short
        // signal still fades to zero at its end.
        const double length = static_cast<double>(std::min(signal.size(), size_));
        float* in = fftwf_alloc_real(size_);
        fftwf_complex* out = fftwf_alloc_complex(size_ / 2 + 1);
        std::fill(in, in + size_, 0.0f);
        const size_t n = std::min(signal.size(), size_);
        for (size_t i = 0; i < n; ++i) {
            in[i] = static_cast<float>(signal[i] * (0.5 - 0.5 * std::cos(test::kTwoPi * static_cast<double>(i) / length)));
        }
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size_), in, out, FFTW_ESTIMATE);
        fftwf_execute(plan);
        for (size_t k = 0; k < magnitude_.size(); ++k) magnitude_[k] = std::hypot(out[k][0], out[k][1]);
        fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
        strongest_ = *std::max_element(magnitude_.begin(), magnitude_.end());
    }

    // Searches the bins within 60 cents of hz; for 440 Hz these are bins 631 to 676. The range
    // must stay at least one bin inside the array at both ends, because the neighbours of the best
    // bin are read too.
    Partial Near(double hz) const {
        const double binHz = static_cast<double>(kRate) / static_cast<double>(size_);
        const auto low = static_cast<size_t>(hz * std::pow(2.0, -60 / 1200.0) / binHz);
        const auto high = static_cast<size_t>(hz * std::pow(2.0, 60 / 1200.0) / binHz);
        size_t best = low;
        for (size_t k = low; k <= high; ++k) {
            if (magnitude_[k] > magnitude_[best]) best = k;
        }
        // A parabola through the strongest bin and its neighbours places the peak between bins.
        // With magnitudes 0.5, 1 and 0.8 the offset is 0.5 * (-0.3) / (-0.7), about 0.21 bins
        // upwards.
        const double a = magnitude_[best - 1], b = magnitude_[best], c = magnitude_[best + 1];
        const double offset = 0.5 * (a - c) / (a - 2 * b + c);
        return {(static_cast<double>(best) + offset) * binHz, b / strongest_};
    }

private:
    // Must stay declared before magnitude_, whose size is computed from it in the initialiser
    // list.
    size_t size_;
    std::vector<double> magnitude_;
    double strongest_ = 0.0;
};

// Positive when hz is sharp of the reference; a semitone is 100 cents.
double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

struct ChordCase {
    const char* name;
    uint8_t mode;
    std::vector<uint8_t> notes;
    std::vector<double> expectedNotes;  // NoteNumbers the output must sound
};

// Named by its case, so that the test framework never prints its raw bytes.
void PrintTo(const ChordCase& c, std::ostream* out) { *out << c.name; }

class Harmonize : public testing::TestWithParam<ChordCase> {};

// Runs one chord through the library in place, block by block, then looks for each expected note
// in the output. The tone is 512 * 260 samples, a whole number of blocks, so the last block ends
// exactly at the end of the buffer.
TEST_P(Harmonize, OutputPartialsLieAtTheChordNotes) {
    const ChordCase& c = GetParam();
    HostSession session(test::BuiltLibrary(), kRate);
    ASSERT_TRUE(session.Create());
    session.Init();
    session.SetTrackCount(static_cast<int32_t>(c.notes.size()));
    ParameterUpdate update;
    update.global = GlobalParams{1, c.mode, 0, 0, 0, 0, kNoteNoValue};
    for (size_t t = 0; t < c.notes.size(); ++t) update.tracks[t] = TrackParams{c.notes[t], 128, 64};
    session.Apply(update);

    std::vector<float> signal = test::HarmonicTone(kRate, 440.0, 8000.0, 512 * 260);
    for (size_t done = 0; done < signal.size(); done += 512) {
        session.ProcessMono(signal.data() + done, 512);
    }
    // Skip the latency and the warm-up; analyse the steady part.
    const std::vector<float> steady(signal.begin() + kRate, signal.end());
    // About 89000 samples remain after the first second, and Spectrum uses the first 65536 of
    // them, roughly 1.5 seconds.
    const Spectrum spectrum(steady);
    for (double note : c.expectedNotes) {
        SCOPED_TRACE(note);
        const double hz = NoteToFrequency(note);
        const Partial partial = spectrum.Near(hz);
        // The peak estimator reads a few cents sharp; a wrong note is 100 cents off.
        EXPECT_LT(std::fabs(Cents(partial.hz, hz)), 12.0) << partial.hz;
        EXPECT_GT(partial.relativeLevel, 0.2);
    }
}

// The codes 0x51, 0x55 and 0x58 are notes 60, 64 and 67. In mode 1 they act as scale degrees above
// the detected note 57, giving 57, 60 and 64; in mode 0 they sound as written. The names become
// test name suffixes, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Chords, Harmonize,
    testing::Values(ChordCase{"harmonizer_c5_e5_g5", 1, {0x51, 0x55, 0x58}, {57, 60, 64}},
                    ChordCase{"pitchshift_c5_g5", 0, {0x51, 0x58}, {60, 67}}),
    [](const testing::TestParamInfo<ChordCase>& param) { return std::string(param.param.name); });

// The first 2048 samples complete one frame and each further 256 complete another. The tracker
// needs a history before it reports a pitch, so currentHz stays 0 for two frames and is set by the
// third.
TEST(Harmonize, DetectedNoteTakesEffectFromTheThirdStrongFrame) {
    auto machine = test::MakeMachine();
    HostInfo info{0, 0, kRate};
    // The machine holds a pointer to this local, so info has to outlive the ProcessMono calls
    // below.
    machine->hostInfo = &info;
    machine->SetTrackCount(1);
    std::vector<float> tone = test::HarmonicTone(kRate, 440.0, 8000.0, 2048 + 3 * 256);
    machine->ProcessMono(tone.data(), 2048, 3);
    EXPECT_EQ(machine->signalPath.Tracker().currentHz, 0.0f);
    machine->ProcessMono(tone.data() + 2048, 256, 3);
    EXPECT_EQ(machine->signalPath.Tracker().currentHz, 0.0f);
    machine->ProcessMono(tone.data() + 2048 + 256, 256, 3);
    EXPECT_EQ(machine->signalPath.Tracker().detectedNote, 57);
    EXPECT_NEAR(machine->signalPath.Tracker().currentHz, 440.0, 5.0);
}

// The voices are set up as in the harmonizer chord, but the sine's level is 300 instead of 8000.
// Without a detected pitch the voices do not run, so the buffer comes back as zeros.
TEST(Harmonize, AnInputBelowThePitchThresholdGivesSilence) {
    HostSession session(test::BuiltLibrary(), kRate);
    ASSERT_TRUE(session.Create());
    session.Init();
    session.SetTrackCount(3);
    ParameterUpdate update;
    update.global = GlobalParams{1, 1, 0, 0, 0, 0, kNoteNoValue};
    update.tracks[0] = TrackParams{0x51, 128, 64};
    update.tracks[1] = TrackParams{0x55, 128, 64};
    update.tracks[2] = TrackParams{0x58, 128, 64};
    session.Apply(update);
    std::vector<float> quiet = test::Sine(kRate, 440.0, 300.0, 256 * 200);
    bool audible = false;
    // The |= evaluates its right side even once audible is true, so no block is skipped; a
    // short-circuiting || would leave later blocks holding the raw input.
    for (size_t done = 0; done < quiet.size(); done += 256) audible |= session.ProcessMono(quiet.data() + done, 256);
    EXPECT_FALSE(audible);
    EXPECT_EQ(*std::max_element(quiet.begin(), quiet.end()), 0.0f);
}

}  // namespace
}  // namespace zk
