/*
 * Checks the spectral stages in the order data passes through them: PickPeaks cuts a magnitude
 * spectrum into regions, each with a peak, TrackPitch turns those records into a smoothed pitch,
 * and MarkOnsetBins uses their time offsets to mark bins and later reset them. The earlier tests
 * build spectra or records by hand so that results can be worked out on paper; the last two send
 * analysed sines through all the steps. The tracker and the bin state carry over between calls, so
 * a test has to seed them before the call it checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "audio_signals.h"
#include "dsp/peaks.h"
#include "harmony/pitch.h"
#include "tests/reference/plain_frame.h"

namespace zk {
namespace {

constexpr int kMagnitudeCount = kBinCount;

// Magnitudes with bins 1..1023 from `value`; bins 0 and 1024 stay 0 as the analysis leaves them.
std::vector<float> Shape(const std::function<float(int)>& value) {
    std::vector<float> magnitudes(kMagnitudeCount, 0.0f);
    for (int k = 1; k <= 1023; ++k) magnitudes[k] = value(k);
    return magnitudes;
}

// Bins that are not listed form a flat floor, so these spectra also test how the scan treats runs
// of equal values.
std::vector<float> FloorWith(float floor, std::initializer_list<std::pair<int, float>> values) {
    std::vector<float> magnitudes = Shape([floor](int) { return floor; });
    for (const auto& [bin, value] : values) magnitudes[bin] = value;
    return magnitudes;
}

// List and scratch are new for each call, so no case can see what an earlier one left behind. The
// scratch ends with the call and only the list is handed out.
std::unique_ptr<PeakList> Pick(const std::vector<float>& magnitudes,
                               const std::vector<float>& frameSpectrum,
                               const std::vector<float>& rampSpectrum) {
    auto peaks = std::make_unique<PeakList>();
    auto work = std::make_unique<PeakWork>();
    PickPeaks(magnitudes.data(), frameSpectrum.data(), rampSpectrum.data(), *peaks, *work);
    return peaks;
}

// Regions and positions follow from the magnitudes alone, so tests of those can leave both spectra
// at zero.
std::unique_ptr<PeakList> Pick(const std::vector<float>& magnitudes) {
    const std::vector<float> zero(kFrameLength, 0.0f);
    return Pick(magnitudes, zero, zero);
}

// The end is exclusive and doubles as the start of the next region: {1, 10, 13} is followed by
// {13, 20, 21}.
struct Region {
    int32_t start;
    int32_t peak;
    int32_t end;
};

TEST(PeakScan, DividesSyntheticSpectraIntoRegions) {
    // A region ends at the first of the lowest bins after its peak, so a lone value at bin 100 on
    // a flat floor gives an end of 101, and bins after the last region belong to none. Equal
    // maxima at 50 and 51 are passed over without closing anything: the region that peaks at 200
    // still starts at bin 1. A spectrum that rises all the way has no peak.
    const struct {
        const char* name;
        std::vector<float> magnitudes;
        std::vector<Region> regions;
    } cases[] = {
        {"all zero", Shape([](int) { return 0.0f; }), {}},
        {"strictly rising", Shape([](int k) { return static_cast<float>(k); }), {}},
        {"strictly falling from bin 1", Shape([](int k) { return static_cast<float>(2000 - k); }),
         {{1, 1, 1022}}},
        {"one value on a floor", FloorWith(1.0f, {{100, 10.0f}}), {{1, 100, 101}}},
        {"equal neighbouring maxima are no peak", FloorWith(1.0f, {{50, 5.0f}, {51, 5.0f}, {200, 3.0f}}),
         {{1, 200, 201}}},
        {"the first of equal lowest bins is the valley",
         FloorWith(1.0f, {{10, 4.0f}, {13, 0.5f}, {17, 0.5f}, {20, 4.0f}}),
         {{1, 10, 13}, {13, 20, 21}}},
        {"bin 1 above its valley is the first peak",
         FloorWith(1.0f, {{1, 5.0f}, {2, 3.0f}, {3, 0.5f}, {4, 4.0f}}), {{1, 1, 3}, {3, 4, 5}}},
        {"a peak at bin 1022 is closed by bin 1023", FloorWith(1.0f, {{1022, 3.0f}}),
         {{1, 1022, 1023}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto peaks = Pick(c.magnitudes);
        // An assertion, not an expectation: the loop below indexes the expected regions by the
        // returned count and would run past them if the two differed.
        ASSERT_EQ(peaks->count, static_cast<int32_t>(c.regions.size()));
        for (int32_t i = 0; i < peaks->count; ++i) {
            EXPECT_EQ(peaks->records[i].startBin, c.regions[i].start) << i;
            EXPECT_EQ(peaks->records[i].peakBin, c.regions[i].peak) << i;
            EXPECT_EQ(peaks->records[i].endBin, c.regions[i].end) << i;
        }
    }
}

// Both neighbours are 1, so the slope term of the parabola is 0.5 * (1 - 1) = 0 and the position
// must be exactly the bin, with no tolerance.
TEST(PeakScan, SymmetricPeakSitsOnItsBin) {
    const auto peaks = Pick(FloorWith(1.0f, {{100, 10.0f}}));
    ASSERT_EQ(peaks->count, 1);
    EXPECT_EQ(peaks->records[0].position, 100.0f);
}

TEST(PeakValues, ParabolaEnergyAndTimeFollowTheRegionBins) {
    // Region 1..101 around peak 100 with magnitudes 3, 4, 2 at bins 99..101.
    std::vector<float> magnitudes(kMagnitudeCount, 0.0f);
    magnitudes[99] = 3.0f;
    magnitudes[100] = 4.0f;
    magnitudes[101] = 2.0f;
    // Both spectra keep the real part of bin k at index k and the imaginary part at kFrameLength -
    // k. The test puts bin 100 in its imaginary part only, so code that skipped the upper half
    // would lose the largest term.
    std::vector<float> frame(kFrameLength, 0.0f);
    std::vector<float> ramp(kFrameLength, 0.0f);
    frame[99] = 3.0f;                  // real part of bin 99
    ramp[99] = 10.0f;
    frame[kFrameLength - 100] = 4.0f;  // imaginary part of bin 100
    ramp[kFrameLength - 100] = -5.0f;
    ramp[100] = 100.0f;                // meets a zero real part: adds nothing
    frame[101] = 2.0f;
    ramp[101] = 1.0f;

    const auto peaks = Pick(magnitudes, frame, ramp);
    ASSERT_EQ(peaks->count, 1);
    const SpectralPeak& record = peaks->records[0];
    EXPECT_EQ(record.startBin, 1);
    // Bin 101 still holds 2; bin 102 is the first of the zero bins and so the valley.
    EXPECT_EQ(record.endBin, 102);
    // a = -0.5, b = -1.5: vertex at 100 - 1/6.
    EXPECT_EQ(record.position, static_cast<float>(100.0 - 1.0 / 6.0));
    // E = 9 + 16 + 4, K = 30 - 20 + 2.
    EXPECT_EQ(record.regionMagnitude, static_cast<float>(std::sqrt(29.0)));
    // K sums frame times ramp index by index: 3 * 10, 4 * -5 and 2 * 1. Dividing by the energy
    // takes the signal level out, and dividing by 2048 turns samples into a fraction of the frame.
    EXPECT_EQ(record.timeOffset, static_cast<float>(12.0 / (2048.0 * 29.0)));
}

// Bin 0 holds 0, so the parabola runs through 0, 4 and 2 and leans towards bin 2. The dip at bin 3
// and the rise at bin 4 close the first region, the only one looked at here.
TEST(PeakValues, PeakAtBinOneUsesZeroBelowIt) {
    const auto peaks = Pick(FloorWith(1.0f, {{1, 4.0f}, {2, 2.0f}, {3, 0.5f}, {4, 3.0f}}));
    ASSERT_GE(peaks->count, 1);
    ASSERT_EQ(peaks->records[0].peakBin, 1);
    // a = 0.5 * (2 - 0) = 1, b = 1 + 0 - 4 = -3.
    EXPECT_EQ(peaks->records[0].position, static_cast<float>(1.0 + 1.0 / 6.0));
}

// ---- Pitch tracking ----

struct StrongRecord {
    float position;
    float regionMagnitude;
};

// The bin numbers are filler: regions 1 to 3, 3 to 5 and so on, each with its peak in the middle.
// They need not agree with the position, because these tests rest on position and region magnitude
// alone.
std::unique_ptr<PeakList> Records(std::initializer_list<StrongRecord> records) {
    auto peaks = std::make_unique<PeakList>();
    int32_t start = 1;
    for (const StrongRecord& r : records) {
        SpectralPeak& record = peaks->records[peaks->count++];
        record = SpectralPeak{start, start + 1, start + 2, r.position, 0.0f, r.regionMagnitude};
        start += 2;
    }
    return peaks;
}

// At this rate an estimate in Hz equals the peak position in bins.
constexpr int32_t kUnitRate = 2048;

// The threshold is strict and order beats strength: 100 is passed over, then 60 with magnitude 101
// is taken although 80 has 500.
TEST(TrackPitch, FirstRecordAboveOneHundredGivesTheEstimate) {
    const struct {
        const char* name;
        std::vector<StrongRecord> records;
        float estimate;
    } cases[] = {
        {"exactly 100 is not enough", {{50.0f, 100.0f}}, 0.0f},
        {"a weaker lower record wins", {{50.0f, 100.0f}, {60.0f, 101.0f}, {80.0f, 500.0f}}, 60.0f},
        {"none strong", {{50.0f, 20.0f}, {70.0f, 99.9f}}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peaks = std::make_unique<PeakList>();
        for (const StrongRecord& r : c.records) {
            peaks->records[peaks->count++] = SpectralPeak{1, 2, 3, r.position, 0.0f, r.regionMagnitude};
        }
        // The fields are current, previous and earlier frequency, then the note. With no history
        // the estimate shows up only in previousHz, while currentHz stays 0.
        PitchTracker tracker{0.0f, 0.0f, 0.0f, 0};
        TrackPitch(tracker, *peaks, kUnitRate);
        EXPECT_EQ(tracker.previousHz, c.estimate);  // an empty history keeps the estimate here
        EXPECT_EQ(tracker.currentHz, 0.0f);
    }
}

// The first frame stores 220 as previous and the second moves it on to earlier, both still silent.
// The third finds both entries filled and close to its estimate, so it is the first to give a
// pitch. The position is about 10.217 bins, rounded to float, hence the small tolerance.
TEST(TrackPitch, FromSilenceA220HzInputSoundsAtTheThirdFrame) {
    const int32_t rate = 44100;
    const auto peaks = Records({{static_cast<float>(220.0 * 2048.0 / rate), 153.0f}});
    PitchTracker tracker{0.0f, 0.0f, 0.0f, 0};
    const float expected[] = {0.0f, 0.0f, 220.0f};
    for (int frame = 0; frame < 3; ++frame) {
        TrackPitch(tracker, *peaks, rate);
        EXPECT_NEAR(tracker.currentHz, expected[frame], 1e-3) << frame;
    }
    EXPECT_EQ(tracker.detectedNote, 45);  // A3
}

TEST(TrackPitch, SmoothsAgainstTheTwoPreviousEstimates) {
    // The limit is a ratio of about 1.0293, or 226.446 Hz above 220. One part in a million is some
    // 0.0002 Hz there, several float steps, so the two values really fall on either side.
    const double halfSemitone = std::pow(2.0, 1.0 / 24.0);
    const float justInside = static_cast<float>(220.0 * halfSemitone * (1.0 - 1e-6));
    const float justOutside = static_cast<float>(220.0 * halfSemitone * (1.0 + 1e-6));
    // Adds and halves in double and rounds to float once, because the results are compared
    // exactly.
    const auto mean = [](float a, float b) {
        return static_cast<float>((static_cast<double>(a) + b) * 0.5);
    };
    // A close estimate is averaged with the previous one, and the mean becomes both output and new
    // previous. After a jump from 220 to 330 the output is the earlier 210 while 330 is stored: a
    // second 330 would then be averaged and heard, whereas a return to 220 would give 220 and the
    // outlier would never sound.
    const struct {
        const char* name;
        float previous, earlier, estimate;  // estimate 0: no record above the threshold
        float current, newPrevious, newEarlier;
    } cases[] = {
        {"within half a semitone is averaged", 220.0f, 220.0f, 225.0f, 222.5f, 222.5f, 220.0f},
        {"just within the limit is averaged", 220.0f, 215.0f, justInside, mean(220.0f, justInside),
         mean(220.0f, justInside), 220.0f},
        {"a jump gives the value from two updates back", 220.0f, 210.0f, 330.0f, 210.0f, 330.0f,
         220.0f},
        {"just beyond the limit is a jump", 220.0f, 215.0f, justOutside, 215.0f, justOutside, 220.0f},
        {"a downward jump too", 440.0f, 445.0f, 220.0f, 445.0f, 220.0f, 440.0f},
        {"no strong record", 220.0f, 220.0f, 0.0f, 0.0f, 0.0f, 220.0f},
        {"empty earlier history", 220.0f, 0.0f, 220.0f, 0.0f, 220.0f, 220.0f},
        {"empty previous history", 0.0f, 220.0f, 220.0f, 0.0f, 220.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An estimate of 0 is given magnitude 50, below the threshold, so the tracker finds no
        // record to use at all.
        const auto peaks = Records({{c.estimate, c.estimate == 0.0f ? 50.0f : 150.0f}});
        // The current frequency 123 and note 7 are leftovers that the call must overwrite; no case
        // expects 123.
        PitchTracker tracker{123.0f, c.previous, c.earlier, 7};
        TrackPitch(tracker, *peaks, kUnitRate);
        EXPECT_EQ(tracker.currentHz, c.current);
        EXPECT_EQ(tracker.previousHz, c.newPrevious);
        EXPECT_EQ(tracker.earlierHz, c.newEarlier);
        if (c.current == 0.0f) {
            EXPECT_EQ(tracker.detectedNote, 0);
        }
    }
}

TEST(TrackPitch, DetectedNoteRoundsHalfUp) {
    // The negative notes tell rounding down from cutting towards zero: -1.2 + 0.5 is -0.7, which
    // must become -1, not 0.
    const struct {
        double note;
        int32_t detected;
    } cases[] = {
        {57.0, 57}, {57.4999, 57}, {57.5001, 58}, {45.0, 45}, {-0.4999, 0}, {-0.5001, -1}, {-1.2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const float hz = static_cast<float>(NoteToFrequency(c.note));
        const auto peaks = Records({{hz, 150.0f}});
        PitchTracker tracker{hz, hz, hz, 0};  // a steady history keeps the estimate itself
        TrackPitch(tracker, *peaks, kUnitRate);
        // Makes sure that smoothing left the frequency untouched, so the note below is judged on
        // the intended input.
        ASSERT_EQ(tracker.currentHz, hz);
        EXPECT_EQ(tracker.detectedNote, c.detected);
    }
    // Anchored on A4 = 440 Hz = note 57 and 2^(1/24) per half semitone, not on the
    // conversion under test: 452.893 Hz lies half way between A4 and A#4, 15.8861 Hz
    // half way between B-1 (-1) and C0 (0).
    const struct {
        float hz;
        int32_t detected;
    } byFrequency[] = {
        {440.0f, 57}, {220.0f, 45}, {880.0f, 69}, {452.8925f, 57}, {452.8935f, 58},
        {15.8870f, 0}, {15.8855f, -1}, {15.0f, -1},
    };
    for (const auto& c : byFrequency) {
        SCOPED_TRACE(c.hz);
        const auto peaks = Records({{c.hz, 150.0f}});
        PitchTracker tracker{c.hz, c.hz, c.hz, 0};
        TrackPitch(tracker, *peaks, kUnitRate);
        ASSERT_EQ(tracker.currentHz, c.hz);
        EXPECT_EQ(tracker.detectedNote, c.detected);
    }
}

TEST(TrackPitch, BadSampleRatesOrPositionsGiveNoPitch) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        int32_t sampleRate;
        float position;
    } cases[] = {
        {"zero rate", 0, 10.0f},
        {"negative rate", -44100, 10.0f},
        {"NaN position", 44100, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto peaks = Records({{c.position, 150.0f}});
        // Starts with note 57 so that the first call has to clear it. Taken as it is, the negative
        // rate would give an estimate of about -215 Hz, and two of those in the history would be
        // averaged into a pitch by the third frame.
        PitchTracker tracker{0.0f, 0.0f, 0.0f, 57};
        for (int frame = 0; frame < 4; ++frame) {  // long enough for a negative history to average
            TrackPitch(tracker, *peaks, c.sampleRate);
            EXPECT_EQ(tracker.currentHz, 0.0f) << frame;
            EXPECT_EQ(tracker.detectedNote, 0) << frame;
            // A NaN kept in the history would spoil later means even while the output still reads
            // 0.
            EXPECT_FALSE(std::isnan(tracker.previousHz)) << frame;
        }
    }
}

// ---- Onset marking ----

constexpr float kOldRotorRe = 0.6f;
// With 0.6 this makes a rotor of length 1 that differs from the reset value (1, 0) in both parts,
// so a reset shows in each of them.
constexpr float kOldRotorIm = 0.8f;

// Holds the state that MarkOnsetBins carries from frame to frame, starting with no marks, gains of
// 1 and rotors at the old value. The members are declared below the constructor, but their
// initialisers run before its body, so the pointers are already valid there.
struct OnsetFixture {
    OnsetFixture() {
        for (int j = 0; j < kFrameLength; ++j) {
            bins->binMarks[j] = 0;
            bins->binGains[j] = 1.0f;
        }
        bins->marksPresent = 0;
        for (int v = 0; v < kVoiceCount; ++v) {
            for (int j = 0; j < kFrameLength; ++j) {
                rotors->rotorRe[v][j] = kOldRotorRe;
                rotors->rotorIm[v][j] = kOldRotorIm;
            }
        }
    }
    // Stands in for an earlier frame's marks. The flag is set along with the bins to keep the two
    // in agreement; last is exclusive.
    void MarkOld(int first, int last) {
        for (int j = first; j < last; ++j) bins->binMarks[j] = 1;
        bins->marksPresent = 1;
    }
    void Run(const PeakList& peaks, int32_t trackCount) {
        MarkOnsetBins(peaks, magnitudes.data(), *bins, *rotors, trackCount, *work);
    }

    // An even level of 5. The marking weighs these magnitudes, so a test that needs others has to
    // change them before Run.
    std::vector<float> magnitudes = std::vector<float>(kMagnitudeCount, 5.0f);
    std::unique_ptr<BinState> bins = std::make_unique<BinState>();
    std::unique_ptr<VoiceRotors> rotors = std::make_unique<VoiceRotors>();
    std::unique_ptr<PeakWork> work = std::make_unique<PeakWork>();
};

// The position is simply the peak bin and the region magnitude a constant; what the marking tests
// vary is the region and its time offset.
std::unique_ptr<PeakList> RegionsWithTimeOffsets(std::initializer_list<std::pair<Region, float>> regions) {
    auto peaks = std::make_unique<PeakList>();
    for (const auto& [region, timeOffset] : regions) {
        peaks->records[peaks->count++] = SpectralPeak{
            region.start, region.peak, region.end, static_cast<float>(region.peak), timeOffset, 150.0f};
    }
    return peaks;
}

TEST(MarkOnsetBins, ALateRegionFromTimeOffset007IsMarked) {
    // The limit itself counts as late: 0.07f marks and the next float below it does not. A
    // negative offset, with the energy early in the frame, does not mark either.
    const struct {
        float timeOffset;
        bool marked;
    } cases[] = {
        {0.07f, true},
        {std::nextafter(0.07f, 0.0f), false},
        {0.5f, true},
        {-0.3f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeOffset);
        OnsetFixture fixture;
        // The second region starts at bin 45, where the first one ends, so marking one bin too
        // many would show.
        fixture.Run(*RegionsWithTimeOffsets({{{40, 42, 45}, c.timeOffset}, {{45, 50, 60}, 0.0f}}), 4);
        for (int j = 1; j <= 1023; ++j) {
            EXPECT_EQ(fixture.bins->binMarks[j], c.marked && j >= 40 && j < 45 ? 1 : 0) << j;
        }
        EXPECT_EQ(fixture.bins->marksPresent, c.marked ? 1 : 0);
        // Only fresh marks: the onset is still arriving, nothing is reset.
        EXPECT_EQ(fixture.bins->binGains[42], 1.0f);
        EXPECT_EQ(fixture.rotors->rotorRe[0][42], kOldRotorRe);
    }
}

TEST(MarkOnsetBins, ResetsOnceLessThanHalfOfTheMarkedMagnitudeIsFresh) {
    const Region oldRegion{10, 11, 13};
    const Region freshRegion{100, 101, 103};
    const Region steadyRegion{200, 201, 203};
    // Old and fresh regions hold three bins each. With magnitude 1 in all six, the fresh share is
    // 3 of 6, exactly half, and the marks stay; at 0.9 it is 2.7 of 5.7, below half, and they are
    // reset. Silent marked bins compare 0 with 0 and stay, since the test is strict.
    const struct {
        const char* name;
        bool oldMarks;
        float oldMagnitude;
        bool freshMarks;
        float freshMagnitude;
        int32_t trackCount;
        bool reset;
    } cases[] = {
        {"only fresh marks stay", false, 0.0f, true, 1.0f, 3, false},
        {"fresh half of the marked magnitude stays", true, 1.0f, true, 1.0f, 3, false},
        {"fresh less than half resets", true, 1.0f, true, 0.9f, 3, true},
        {"no fresh marks and magnitude on marked bins resets", true, 1.0f, false, 1.0f, 3, true},
        {"no fresh marks and silent marked bins stay", true, 0.0f, false, 1.0f, 3, false},
        {"track count 0 resets marks and gains only", true, 1.0f, false, 1.0f, 0, true},
        {"all sixteen voices reset", true, 1.0f, false, 1.0f, 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnsetFixture fixture;
        if (c.oldMarks) fixture.MarkOld(oldRegion.start, oldRegion.end);
        for (int j = oldRegion.start; j < oldRegion.end; ++j) fixture.magnitudes[j] = c.oldMagnitude;
        for (int j = freshRegion.start; j < freshRegion.end; ++j) fixture.magnitudes[j] = c.freshMagnitude;
        // The old region is in no record of this frame, so its marks can only come from before.
        // The steady region is loud, at 5 a bin, but unmarked: were it counted in the total, the
        // case of exactly half would reset.
        fixture.Run(*RegionsWithTimeOffsets({{freshRegion, c.freshMarks ? 0.2f : 0.0f},
                                             {steadyRegion, 0.0f}}),
                    c.trackCount);

        const auto marked = [&](int j) {
            return (c.oldMarks && j >= oldRegion.start && j < oldRegion.end) ||
                   (c.freshMarks && j >= freshRegion.start && j < freshRegion.end);
        };
        // Each case has old or fresh marks, so the flag stays at 1 unless the reset clears it.
        EXPECT_EQ(fixture.bins->marksPresent, c.reset ? 0 : 1);
        for (int j = 1; j <= 1023; ++j) {
            SCOPED_TRACE(j);
            const bool wasMarked = marked(j);
            EXPECT_EQ(fixture.bins->binMarks[j], wasMarked && !c.reset ? 1 : 0);
            // A reset takes the fresh bins along with the old ones and leaves a gain of 2 on them;
            // bins that were not marked keep 1.
            EXPECT_EQ(fixture.bins->binGains[j], wasMarked && c.reset ? 2.0f : 1.0f);
            for (int v = 0; v < kVoiceCount; ++v) {
                // Rotors are reset only for voices below the track count, so a count of 0 leaves
                // all of them alone while marks and gains still change.
                const bool resetRotor = wasMarked && c.reset && v < c.trackCount;
                EXPECT_EQ(fixture.rotors->rotorRe[v][j], resetRotor ? 1.0f : kOldRotorRe) << v;
                EXPECT_EQ(fixture.rotors->rotorIm[v][j], resetRotor ? 0.0f : kOldRotorIm) << v;
            }
        }
    }
}

// ---- Analysed sines ----

const SpectralPeak* FindPeakAt(const PeakList& peaks, int32_t bin) {
    // Gives a pointer into the list, valid only as long as the list is, or null when no region has
    // its peak in exactly this bin.
    for (int32_t i = 0; i < peaks.count; ++i) {
        if (peaks.records[i].peakBin == bin) return &peaks.records[i];
    }
    return nullptr;
}

TEST(AnalysedSine, SteadySineOnABinSetsThePitchAndIsNotMarked) {
    const reference::AnalysedFrame frame = reference::AnalyseSamples(test::SineFrame(1000.0, 100.0));
    const auto peaks = Pick(frame.magnitudes, frame.frameSpectrum, frame.rampSpectrum);
    const SpectralPeak* record = FindPeakAt(*peaks, 100);
    ASSERT_NE(record, nullptr);
    EXPECT_NEAR(record->position, 100.0, 1e-4);
    // 0.125 A in the peak bin and 0.0625 A in each neighbour: 153.1 for A = 1000.
    EXPECT_NEAR(record->regionMagnitude, 153.1, 0.2);
    // The window is centred on 1023.5, half a sample before the ramp's centre.
    EXPECT_NEAR(record->timeOffset, -0.5 / 2048.0, 2e-5);

    // It is the first strong record, so it gives the estimate.
    PitchTracker tracker{0.0f, 0.0f, 0.0f, 0};
    // At this rate Hz equal bins, and with an empty history the raw estimate lands in previousHz.
    // The peak's 153 is above the threshold of 100, so equality shows that no earlier record was
    // strong enough.
    TrackPitch(tracker, *peaks, kUnitRate);
    EXPECT_EQ(tracker.previousHz, record->position);

    OnsetFixture fixture;
    // The marking has to weigh the magnitudes the records were picked from, not the fixture's even
    // level.
    fixture.magnitudes = frame.magnitudes;
    fixture.Run(*peaks, 1);
    // Looks only at the bins of the sine's own region; what other regions do is left open.
    for (int j = record->startBin; j < record->endBin; ++j) EXPECT_EQ(fixture.bins->binMarks[j], 0) << j;
}

TEST(AnalysedSine, SineSwitchedOnAtTheFrameCentreIsMarked) {
    // The last argument starts the sine at sample 1024, so only the second half of the frame
    // sounds. That moves the centre of its energy about 0.115 of a frame, some 235 samples, past
    // the middle and over the 0.07 limit.
    const reference::AnalysedFrame frame = reference::AnalyseSamples(test::SineFrame(1000.0, 100.0, 1024));
    const auto peaks = Pick(frame.magnitudes, frame.frameSpectrum, frame.rampSpectrum);
    const SpectralPeak* record = FindPeakAt(*peaks, 100);
    ASSERT_NE(record, nullptr);
    EXPECT_NEAR(record->timeOffset, 0.115, 0.005);

    OnsetFixture fixture;
    fixture.magnitudes = frame.magnitudes;
    fixture.Run(*peaks, 1);
    // There are no older marks, so all marked magnitude is fresh and the marks must survive this
    // call.
    EXPECT_EQ(fixture.bins->marksPresent, 1);
    for (int j = record->startBin; j < record->endBin; ++j) EXPECT_EQ(fixture.bins->binMarks[j], 1) << j;
}

}  // namespace
}  // namespace zk
