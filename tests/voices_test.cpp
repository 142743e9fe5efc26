/*
 * Tests VoiceRatio and ShiftVoices in two ways: bit for bit against a plain reference on generated
 * frames, and against results worked out by hand. A test fills a StageInput with regions,
 * spectrum, voices and settings, and a StageState with rotors, marks and gains; RunStage then
 * changes the state in place. For a comparison the state must be copied after it is filled and
 * before the first run, so that both implementations start from equal values. The rotors are the
 * stage's memory from one frame to the next, so tests look at them as well as at the output
 * spectrum.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dsp/voices.h"
#include "harmony/harmony_target.h"
#include "harmony/pitch.h"
#include "harmony/scales.h"
#include "tests/reference/bit_compare.h"
#include "tests/reference/plain_voice_stage.h"

namespace zk {
namespace {

// ---- Fixture ----

// What the stage writes: rotors, bin state and the output spectrum.
struct StageState {
    // Starts neutral: rotors at 1 + 0i, gains of 1 and no marks, so the first frame's output
    // depends only on the input. The members' initializers have run before this body, so the
    // pointers can already be dereferenced.
    StageState() {
        for (int v = 0; v < kVoiceCount; ++v) {
            for (int j = 0; j < kFrameLength; ++j) {
                rotors->rotorRe[v][j] = 1.0f;
                rotors->rotorIm[v][j] = 0.0f;
            }
        }
        for (int j = 0; j < kFrameLength; ++j) {
            bins->binMarks[j] = 0;
            bins->binGains[j] = 1.0f;
        }
        bins->marksPresent = 0;
    }
    // The unique_ptr members make the struct non-copyable, so the pointed-to contents are copied
    // by hand. The copy shares no storage with its source, and running one leaves the other as it
    // was.
    StageState Copy() const {
        StageState copy;
        *copy.rotors = *rotors;
        *copy.bins = *bins;
        copy.out = out;
        return copy;
    }

    std::unique_ptr<VoiceRotors> rotors = std::make_unique<VoiceRotors>();
    std::unique_ptr<BinState> bins = std::make_unique<BinState>();
    std::vector<float> out = std::vector<float>(kFrameLength, 0.0f);
};

// What the stage reads, with one voice in PitchShift mode at ratio 1 by default.
struct StageInput {
    // Voice 0 at 440 Hz against a tracker at 440 Hz gives ratio 1. The other voices have frequency
    // 0, which means off, so a test that raises trackCount must also give them a frequency.
    StageInput() {
        for (int v = 0; v < kVoiceCount; ++v) {
            voices.voiceFrequency[v] = 0.0f;
            voices.voiceNote[v] = 0;
            voices.voiceAmplitude[v] = 1.0f;
            voices.voiceDetune[v] = 1.0f;
        }
        voices.voiceFrequency[0] = 440.0f;
        voices.voiceNote[0] = 57;
        SelectScale(0);
    }
    // The offsets and the step count describe the same scale and must change together, or the
    // steps would be read with the wrong length.
    void SelectScale(int scale) {
        settings.scaleOffsets = ScaleTable[scale].offsets;
        settings.scaleSteps = ScaleTable[scale].stepCount;
    }
    // The region covers start up to but not including end, so adjoining regions share a number:
    // 1..10 and 10..30 cover bins 1 to 29. The position is not checked against the bounds; the
    // shift tests rely on that to ask for shifts far outside the region.
    void AddRegion(int32_t start, int32_t end, float position) {
        peaks->records[peaks->count++] = SpectralPeak{start, start, end, position, 0.0f, 150.0f};
    }
    // The view points into this object, whose voices, settings and tracker are plain members. It
    // must not outlive the object or be kept across a move, so callers build a new one for each
    // call.
    VoiceStageInput View() const {
        return VoiceStageInput{peaks.get(), spectrum.data(), &voices, &settings, &tracker, trackCount};
    }

    std::unique_ptr<PeakList> peaks = std::make_unique<PeakList>();
    std::vector<float> spectrum = std::vector<float>(kFrameLength, 0.0f);
    VoiceParams voices{};
    Settings settings{0, 0, 0, 0, 0, 0, nullptr, 0};
    // Note 57 is A4 in this numbering, so the detected note agrees with 440 Hz and with voice 0's
    // note.
    PitchTracker tracker{440.0f, 440.0f, 440.0f, 57};
    int32_t trackCount = 1;
};

// The work area is new for each run, so a test passes nothing from one frame to the next except
// what is in state.
void RunStage(const StageInput& input, StageState& state) {
    auto work = std::make_unique<VoiceStageWork>();
    ShiftVoices(input.View(), *state.rotors, *state.bins, state.out.data(), *work);
}

void RunReference(const StageInput& input, StageState& state) {
    reference::PlainShiftVoices(input.View(), *state.rotors, *state.bins, state.out.data());
}

using reference::FirstDifference;

// A FirstDifference of -1 means the arrays agree; otherwise the failure prints the index where
// they part. Whole arrays are compared, so a stray write outside the regions is caught too.
void ExpectBitIdentical(const StageState& fast, const StageState& reference) {
    for (int v = 0; v < kVoiceCount; ++v) {
        EXPECT_EQ(FirstDifference(fast.rotors->rotorRe[v], reference.rotors->rotorRe[v], kFrameLength), -1)
            << "rotorRe of voice " << v;
        EXPECT_EQ(FirstDifference(fast.rotors->rotorIm[v], reference.rotors->rotorIm[v], kFrameLength), -1)
            << "rotorIm of voice " << v;
    }
    EXPECT_EQ(FirstDifference(fast.out.data(), reference.out.data(), kFrameLength), -1) << "outputSpectrum";
    EXPECT_EQ(FirstDifference(fast.bins->binGains, reference.bins->binGains, kFrameLength), -1) << "binGains";
}

// ---- Random comparison against the reference ----

void FillRandom(std::mt19937& rng, int32_t mode, StageInput& input, StageState& state) {
    // One generator feeds everything here, so adding, removing or reordering a draw changes every
    // later value for the same seed.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto uniform = [&](float low, float high) { return low + (high - low) * unit(rng); };
    const auto chance = [&](float p) { return unit(rng) < p; };

    for (float& value : input.spectrum) value = uniform(-1000.0f, 1000.0f);
    for (int v = 0; v < kVoiceCount; ++v) {
        for (int j = 0; j < kFrameLength; ++j) {
            const double phase = uniform(-3.2f, 3.2f);
            // Lengths other than 1 expose a calculation that takes the rotors to be unit length.
            const double size = uniform(0.5f, 1.5f);
            state.rotors->rotorRe[v][j] = static_cast<float>(size * std::cos(phase));
            state.rotors->rotorIm[v][j] = static_cast<float>(size * std::sin(phase));
        }
    }
    for (int j = 1; j <= 1023; ++j) {
        if (chance(0.05f)) {
            state.bins->binMarks[j] = 1;
            state.bins->marksPresent = 1;
        }
    }
    const float gains[] = {0.0f, 1.0f, 2.0f};
    for (float& gain : state.bins->binGains) gain = gains[rng() % 3];

    // Adjoining regions from bin 1, sometimes stopping short of bin 1023.
    const int32_t lastEnd = chance(0.5f) ? 1023 : 300 + static_cast<int32_t>(rng() % 700);
    // Each region is 1 to 40 bins wide and starts where the last one ended, so there are no gaps
    // or overlaps. The minimum cuts the final one short: with lastEnd 300, start 290 and a drawn
    // width of 26, the end is 300 rather than 316. Each step adds at least 1, so the loop ends.
    for (int32_t start = 1; start < lastEnd;) {
        const int32_t end = std::min(lastEnd, start + 1 + static_cast<int32_t>(rng() % 40));
        input.AddRegion(start, end, uniform(static_cast<float>(start), static_cast<float>(end)));
        start = end;
    }

    input.settings.Mode = mode;
    input.settings.Root = static_cast<int32_t>(rng() % 12);
    input.settings.ScaleShift = static_cast<int32_t>(rng() % 8);
    input.settings.VonkHack = static_cast<int32_t>(rng() % 2);
    input.SelectScale(static_cast<int>(rng() % kScaleCount));
    input.tracker.currentHz = uniform(50.0f, 2000.0f);
    // Gives -5 to 124, so notes below zero occur as well. It is drawn independently of currentHz
    // and need not match it.
    input.tracker.detectedNote = static_cast<int32_t>(rng() % 130) - 5;
    input.trackCount = chance(0.1f) ? 0 : 1 + static_cast<int32_t>(rng() % kVoiceCount);

    const float hz = input.tracker.currentHz;
    for (int v = 0; v < kVoiceCount; ++v) {
        float frequency = hz * uniform(0.25f, 4.0f);
        float detune = uniform(0.9f, 1.1f);
        // Seven of the eight equally likely draws replace the frequency, the detune or both with
        // an extreme. The ordinary case keeps a ratio between about 0.225 and 4.4 in PitchShift
        // mode, from 0.25 * 0.9 to 4 * 1.1.
        switch (rng() % 8) {
            case 0: frequency = 0.0f; break;                                        // off
            case 1: frequency = hz; detune = 1.0f; break;                           // ratio 1
            // The next float above 1 is 1 + 2^-23 and the next below is 1 - 2^-24, the smallest
            // steps away from ratio 1 that a float detune can make.
            case 2: frequency = hz; detune = std::nextafter(1.0f, 2.0f); break;     // tiny shifts
            case 3: frequency = hz; detune = std::nextafter(1.0f, 0.0f); break;
            case 4: frequency = hz * (chance(0.5f) ? 1e7f : 1e12f); break;          // beyond the top
            case 5: detune = -1.3f; break;                                          // far below bin 0
            case 6: frequency = hz * 0.001f; break;                                 // near bin 0
            default: break;                                                         // ordinary
        }
        input.voices.voiceFrequency[v] = frequency;
        input.voices.voiceDetune[v] = detune;
        // Note 0 is made more frequent because, on the first track, it silences the whole stage in
        // Harmonizer mode.
        input.voices.voiceNote[v] = chance(0.1f) ? 0 : static_cast<int32_t>(rng() % 120);
        input.voices.voiceAmplitude[v] = uniform(0.0f, 2.0f);
    }
}

TEST(ShiftVoices, MatchesTheBinByBinReferenceOnRandomFrames) {
    for (int32_t mode : {0, 1}) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " seed " << seed);
            std::mt19937 rng(seed);
            StageInput input;
            StageState fast;
            FillRandom(rng, mode, input, fast);
            // Must follow FillRandom and come before RunStage, which overwrites rotors, gains and
            // output.
            StageState reference = fast.Copy();
            RunStage(input, fast);
            RunReference(input, reference);
            ExpectBitIdentical(fast, reference);
            // A second frame continues from the advanced rotors.
            RunStage(input, fast);
            // Neither state is refilled, so an error in the rotors or gains left by the first
            // frame can also show up here in the output.
            RunReference(input, reference);
            ExpectBitIdentical(fast, reference);
        }
    }
}

// With ratio 2 the shift equals the peak position, so one region shows any shift.
TEST(ShiftVoices, MatchesTheReferenceForBoundaryShifts) {
    // The values surround the places where the handling of a target changes: whole and fractional
    // bins, the edges at 0 and 1023, tiny values down to a subnormal, and sizes beyond the int32
    // range such as 3e9. For example, -1024.25 takes bin 2 to -1022.25, which reflects to 1022.25
    // and is kept, while bin 1 lands on 1023.25 and is dropped.
    const float shifts[] = {
        0.0f, 0.5f, -0.5f, 0.25f, -1.75f, -5.5f, 1022.0f, 1023.0f, 1022.999f, -1022.5f, -1023.0f,
        -1024.25f, -2046.5f, 3000.0f, 0x1p-19f, -0x1p-19f, std::nextafter(0x1p-19f, 0.0f),
        0x1.fffffep-21f, -0x1.fffffep-21f, 1e-30f, -1e-30f, 1e-44f, 0x1p30f, -0x1p30f,
        std::nextafter(0x1p30f, 0.0f), 3e9f, -3e9f, 1e30f,
    };
    for (const float shift : shifts) {
        SCOPED_TRACE(shift);
        // Seeded again for each shift, so every shift meets the same spectrum and rotors and only
        // the shift differs.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
        StageInput input;
        input.voices.voiceFrequency[0] = 880.0f;  // ratio 2 at 440 Hz
        input.AddRegion(1, 1023, shift);
        for (float& element : input.spectrum) element = value(rng);
        StageState fast;
        for (int j = 1; j <= 1023; j += 37) fast.bins->binMarks[j] = 1;
        for (int j = 0; j < kFrameLength; ++j) {
            fast.rotors->rotorRe[0][j] = value(rng) / 1000.0f;
            fast.rotors->rotorIm[0][j] = value(rng) / 1000.0f;
        }
        StageState reference = fast.Copy();
        RunStage(input, fast);
        RunReference(input, reference);
        ExpectBitIdentical(fast, reference);
    }
}

// ---- Ratios ----

TEST(VoiceRatio, PitchShiftMovesTheInputPitchOntoTheVoiceFrequency) {
    // The expected ratio is frequency / currentHz * detune, for example 440 / 220 * 1.5 = 3. These
    // values are exact in floating point, so the test can compare for equality. A ratio of 0 marks
    // a silent voice.
    const struct {
        const char* name;
        float frequency, currentHz, detune;
        double ratio;
    } cases[] = {
        {"same frequency without detune", 440.0f, 440.0f, 1.0f, 1.0},
        {"an octave up", 880.0f, 440.0f, 1.0f, 2.0},
        {"detune multiplies", 440.0f, 220.0f, 1.5f, 3.0},
        {"voice off", 0.0f, 440.0f, 1.0f, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageInput input;
        input.voices.voiceFrequency[0] = c.frequency;
        input.voices.voiceDetune[0] = c.detune;
        input.tracker.currentHz = c.currentHz;
        EXPECT_EQ(VoiceRatio(input.View(), 0), c.ratio);
    }
}

TEST(VoiceRatio, HarmonizerMeasuresFromTheDetectedNote) {
    enum { kDiatonic = 0 };
    const struct {
        const char* name;
        int32_t root, vonkHack, detected, voice, note;
        float target;  // what the harmony target gives before any correction
        // The target after any correction, which differs from the one before only in the third
        // row: note 58 is one semitone above step 57, so 60 becomes 61 and the ratio is 2^(3/12),
        // about 1.189. Voice 1 keeps 60 and gets 2^(2/12), about 1.122.
        double targetNote;
    } cases[] = {
        // An A4 input 30 cents sharp: the voice stays 30 cents sharp of its target.
        {"a third up in A major", 9, 0, 57, 0, 64, 61.0f, 61.0},
        {"the correction is zero on a scale step", 9, 1, 57, 0, 64, 61.0f, 61.0},
        // A#4 lies one semitone above the step A4 of C major.
        {"voice 0 is moved by the distance above the step", 0, 1, 58, 0, 64, 60.0f, 61.0},
        {"other voices are not", 0, 1, 58, 1, 64, 60.0f, 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageInput input;
        input.settings.Mode = 1;
        input.settings.Root = c.root;
        input.settings.VonkHack = c.vonkHack;
        input.SelectScale(kDiatonic);
        // About 447.7 Hz. The expected ratio is built from the detected note and not from this
        // frequency, so the input's 30 cents carry over to the voice.
        input.tracker.currentHz = static_cast<float>(440.0 * std::pow(2.0, 30.0 / 1200.0));
        input.tracker.detectedNote = c.detected;
        // Only has to be non-zero to switch the voice on; its value does not enter the expected
        // ratio.
        input.voices.voiceFrequency[c.voice] = 500.0f;
        input.voices.voiceNote[c.voice] = c.note;
        // Checks the harmony target on its own first, so a wrong target stops the test here and is
        // not mistaken for an error in VoiceRatio.
        ASSERT_EQ(HarmonyTargetNote(c.note, input.settings.scaleOffsets, input.settings.scaleSteps,
                                    c.detected, c.root, 0),
                  c.target);
        const double ratio = VoiceRatio(input.View(), c.voice);
        EXPECT_EQ(ratio, NoteToFrequency(c.targetNote) / NoteToFrequency(c.detected));
        // Checks against the equal-tempered formula without NoteToFrequency, so an error there
        // cannot cancel out; the tolerance covers rounding.
        EXPECT_NEAR(ratio, std::pow(2.0, (c.targetNote - c.detected) / 12.0), 1e-12);
    }
}

// ---- Edge cases ----

TEST(ShiftVoices, RatioOneCopiesTheScaledRegionsIntoTheSameBins) {
    StageInput input;
    input.voices.voiceAmplitude[0] = 0.5f;
    input.AddRegion(1, 10, 5.0f);
    input.AddRegion(10, 30, 20.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (float& element : input.spectrum) element = value(rng);
    StageState state;
    for (int j = 0; j < kFrameLength; j += 3) state.bins->binGains[j] = 2.0f;
    // Saved before the run because the stage sets the gains back to 1, and the expected values
    // need the ones it read.
    const std::vector<float> gains(state.bins->binGains, state.bins->binGains + kFrameLength);
    ASSERT_EQ(VoiceRatio(input.View(), 0), 1.0);

    RunStage(input, state);
    // Both parts of a bin take the gain of the bin, not of the element. Bin 9 has gain 2, so its
    // imaginary part at element 2039 is doubled too, although gains[2039] is 1. The product is
    // formed in double and rounded to float once, which exact comparison depends on.
    const auto scaled = [&](int element, int bin) {
        return static_cast<float>(static_cast<double>(input.spectrum[element]) * gains[bin] * 0.5);
    };
    EXPECT_EQ(state.out[0], 0.0f);
    for (int j = 1; j < 30; ++j) {
        EXPECT_EQ(state.out[j], scaled(j, j)) << j;
        EXPECT_EQ(state.out[kFrameLength - j], scaled(kFrameLength - j, j)) << j;
        EXPECT_EQ(state.rotors->rotorRe[0][j], 1.0f) << j;
        EXPECT_EQ(state.rotors->rotorIm[0][j], 0.0f) << j;
    }
    // At 1024 both indices name the same element, so together with the loop above the whole output
    // is covered.
    for (int j = 30; j <= 1024; ++j) {
        EXPECT_EQ(state.out[j], 0.0f) << j;
        EXPECT_EQ(state.out[kFrameLength - j], 0.0f) << j;
    }
}

// One region, bin `bin` alone carrying 2 + 4i, ratio 2 so that the shift is the position.
struct SingleBin {
    // The real part of a bin is stored at its own index and the imaginary part at kFrameLength
    // minus that index.
    SingleBin(int32_t bin, float shift) {
        input.voices.voiceFrequency[0] = 880.0f;
        input.AddRegion(bin, bin + 1, shift);
        input.spectrum[bin] = 2.0f;
        input.spectrum[kFrameLength - bin] = 4.0f;
    }
    StageInput input;
    StageState state;
};

TEST(ShiftVoices, SplitsABinBetweenTheTwoNearestTargetBins) {
    // The fraction of the target position sets the two weights. Bin 3 shifted by -5.5 gives -2.5,
    // reflected to 2.5: bins 2 and 3 each get half of 2 + 4i, and the imaginary part keeps its
    // sign. Bin 2 shifted by -1.75 gives 0.25: bin 0 gets 0.75 of the real part, 1.5, and bin 1
    // gets 0.5 + 1i. Bin 0 has no imaginary element, so that share is dropped.
    const struct {
        const char* name;
        int32_t bin;
        float shift;
        std::vector<std::pair<int, float>> elements;  // every non-zero output element
    } cases[] = {
        {"a half-bin shift", 10, 0.5f, {{10, 1.0f}, {11, 1.0f}, {2038, 2.0f}, {2037, 2.0f}}},
        {"below bin 0 is reflected", 3, -5.5f, {{2, 1.0f}, {3, 1.0f}, {2046, 2.0f}, {2045, 2.0f}}},
        {"n = 0 sends the imaginary part only to bin 1", 2, -1.75f, {{0, 1.5f}, {1, 0.5f}, {2047, 1.0f}}},
        {"n = 0 after reflection", 2, -2.25f, {{0, 1.5f}, {1, 0.5f}, {2047, 1.0f}}},
        {"just below 1023 reaches bin 1023", 1000, 22.5f,
         {{1022, 1.0f}, {1023, 1.0f}, {1026, 2.0f}, {1025, 2.0f}}},
        {"exactly 1023 is dropped", 1000, 23.0f, {}},
        {"reflected to 1023 is dropped", 2, -1025.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SingleBin fixture(c.bin, c.shift);
        RunStage(fixture.input, fixture.state);
        // The expected values contain no rotation although the rotor ends the frame turned: the
        // output must use the rotor as it was before this frame's advance.
        std::vector<float> expected(kFrameLength, 0.0f);
        for (const auto& [element, value] : c.elements) expected[element] = value;
        for (int i = 0; i < kFrameLength; ++i) EXPECT_EQ(fixture.state.out[i], expected[i]) << i;

        // The rotor advances whether or not the bin was added.
        const double angle = 2.0 * c.shift * 0.0015339807880859375 * 256.0;
        // Starting from 1 + 0i, one advance leaves the cosine and sine of the angle. The angle
        // follows the exact shift, not the rounded target bin: a shift of 0.5 gives about 0.3927
        // radians.
        EXPECT_EQ(fixture.state.rotors->rotorRe[0][c.bin], static_cast<float>(std::cos(angle)));
        EXPECT_EQ(fixture.state.rotors->rotorIm[0][c.bin], static_cast<float>(std::sin(angle)));
    }
}

TEST(ShiftVoices, AMarkedBinAddsNothingAndKeepsItsRotors) {
    const int32_t marked = 7;
    StageInput input;
    input.trackCount = 2;
    input.voices.voiceFrequency[0] = 660.0f;
    input.voices.voiceFrequency[1] = 880.0f;
    input.AddRegion(1, 20, 10.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (float& element : input.spectrum) element = value(rng);

    // Marking the bin must give what silencing it gives, except for its rotors.
    StageState withMark;
    withMark.bins->binMarks[marked] = 1;
    withMark.bins->marksPresent = 1;
    for (int v = 0; v < 2; ++v) {
        // A value of length 1 that differs from the initial 1 + 0i, so both an advance and a reset
        // would be noticed.
        withMark.rotors->rotorRe[v][marked] = 0.6f;
        withMark.rotors->rotorIm[v][marked] = 0.8f;
    }
    RunStage(input, withMark);

    // StageInput cannot be copied because of its unique_ptr, so the second input is rebuilt field
    // by field. It must match the first in everything but the two elements of the marked bin.
    StageInput silenced;
    silenced.trackCount = 2;
    silenced.voices = input.voices;
    silenced.AddRegion(1, 20, 10.0f);
    silenced.spectrum = input.spectrum;
    silenced.spectrum[marked] = 0.0f;
    silenced.spectrum[kFrameLength - marked] = 0.0f;
    StageState without;
    RunStage(silenced, without);

    EXPECT_EQ(FirstDifference(withMark.out.data(), without.out.data(), kFrameLength), -1);
    for (int v = 0; v < 2; ++v) {
        EXPECT_EQ(withMark.rotors->rotorRe[v][marked], 0.6f) << v;
        EXPECT_EQ(withMark.rotors->rotorIm[v][marked], 0.8f) << v;
        EXPECT_NE(withMark.rotors->rotorRe[v][marked + 1], 1.0f) << v;  // its neighbour moved
    }
}

// Runs the stage and expects a silent output, unchanged rotors and gains of 1.0 on bins 0..1023.
void ExpectOnlyGainsReset(const StageInput& input) {
    // Gains start at 2 so that the reset can be seen, and those from index 1024 up must stay at 2,
    // which catches a reset that runs too far. Bin 5 lies inside the region the callers use, so
    // its rotor would turn if a voice ran.
    StageState state;
    for (float& gain : state.bins->binGains) gain = 2.0f;
    for (int v = 0; v < kVoiceCount; ++v) state.rotors->rotorRe[v][5] = 0.6f;
    const StageState before = state.Copy();
    RunStage(input, state);
    EXPECT_EQ(FirstDifference(state.out.data(), before.out.data(), kFrameLength), -1);
    for (int v = 0; v < kVoiceCount; ++v) {
        EXPECT_EQ(FirstDifference(state.rotors->rotorRe[v], before.rotors->rotorRe[v], kFrameLength), -1) << v;
        EXPECT_EQ(FirstDifference(state.rotors->rotorIm[v], before.rotors->rotorIm[v], kFrameLength), -1) << v;
    }
    for (int j = 0; j < kFrameLength; ++j) EXPECT_EQ(state.bins->binGains[j], j < 1024 ? 1.0f : 2.0f) << j;
}

// Three voices that would all sound, at 500, 600 and 700 Hz over bins 1 to 39. Each test then
// changes what should silence them, so the silence cannot come from an empty input.
StageInput ThreeVoices() {
    StageInput input;
    input.trackCount = 3;
    for (int v = 0; v < 3; ++v) {
        input.voices.voiceFrequency[v] = 500.0f + 100.0f * static_cast<float>(v);
        input.voices.voiceNote[v] = 60 + 4 * v;
    }
    input.AddRegion(1, 40, 20.0f);
    for (int j = 0; j < kFrameLength; ++j) input.spectrum[j] = static_cast<float>(j % 17) - 8.0f;
    return input;
}

TEST(ShiftVoices, HarmonizerIsSilentWhileTheFirstTrackHasNoteZero) {
    StageInput input = ThreeVoices();
    input.settings.Mode = 1;
    input.voices.voiceNote[0] = 0;
    // Voices 1 and 2 still have notes 64 and 68 and a frequency, yet their ratio is 0 too: the
    // first track's note decides for every voice.
    for (int v = 0; v < 3; ++v) EXPECT_EQ(VoiceRatio(input.View(), v), 0.0) << v;
    ExpectOnlyGainsReset(input);
}

TEST(ShiftVoices, TrackCountZeroOnlyResetsTheGains) {
    StageInput input = ThreeVoices();
    // The gains must be reset even when there is no voice to process, or this frame's values would
    // still apply in the next one.
    input.trackCount = 0;
    ExpectOnlyGainsReset(input);
}

TEST(ShiftVoices, AVoiceWithoutFrequencyAddsNothingAndKeepsItsRotors) {
    StageInput input = ThreeVoices();
    input.trackCount = 1;
    input.voices.voiceFrequency[0] = 0.0f;
    ExpectOnlyGainsReset(input);

    // Beside a sounding voice it still keeps its rotors.
    input.trackCount = 2;
    StageState state;
    const StageState before = state.Copy();
    RunStage(input, state);
    EXPECT_EQ(FirstDifference(state.rotors->rotorRe[0], before.rotors->rotorRe[0], kFrameLength), -1);
    // Shows that the stage really ran, so the unchanged rotors of voice 0 come from that voice
    // being off.
    EXPECT_NE(FirstDifference(state.rotors->rotorRe[1], before.rotors->rotorRe[1], kFrameLength), -1);
}

}  // namespace
}  // namespace zk
