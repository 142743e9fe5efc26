// The frame step, block scheduling and Reset of the signal path, driven
// directly: synthetic spectra in the frame arrays and a recording FrameHost
// that counts the lock and the refresh requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "audio_signals.h"
#include "dsp/frame_host.h"
#include "dsp/parameter_update.h"
#include "dsp/signal_path.h"
#include "harmony/pitch.h"
#include "machine_fixture.h"
#include "tests/signal_path_access.h"
#include "tests/reference/plain_frame.h"

namespace zk {
namespace {

class RecordingHost final : public FrameHost {
public:
    explicit RecordingHost(int32_t rate) : rate_(rate) {}
    void LockState() override {
        EXPECT_FALSE(locked) << "the state lock is never nested";
        locked = true;
        ++locks;
    }
    void UnlockState() override {
        EXPECT_TRUE(locked);
        locked = false;
        ++unlocks;
    }
    void RequestStatusRefresh() override {
        ++refreshes;
        if (locked) ++refreshesLocked;
    }
    int32_t SampleRate() override { return rate_; }

    bool locked = false;
    int locks = 0;
    int unlocks = 0;
    int refreshes = 0;
    int refreshesLocked = 0;

private:
    int32_t rate_;
};

// A signal path as a reset leaves it, in PitchShift mode with the given detector
// setting and one voice at `voiceHz`.
std::unique_ptr<SignalPath> MakePath(bool detector, float voiceHz) {
    auto path = std::make_unique<SignalPath>();
    path->ResetStream();
    path->ResetSharedState();
    SignalPathTestAccess::SettingsOf(*path) = Settings{detector ? 1 : 0, 0, 0, 0, 0, 0, nullptr, 0};
    SelectScale(SignalPathTestAccess::SettingsOf(*path), 0);
    path->SetTrackCount(1);
    SignalPathTestAccess::VoicesOf(*path).voiceFrequency[0] = voiceHz;
    return path;
}

// ---- The frame step over synthetic spectra ----

enum class Spectrum {
    kRising,  // rises strictly from bin 1 to bin 1023: no peaks, but magnitude in every bin
    kStrong,  // a steady peak at bin 100 (region magnitude far above 100) on a floor of 1
    kWeak,    // the same shape, too weak for the pitch (region magnitude below 100)
};

// Magnitudes and matching spectra: the real part is the magnitude, the imaginary part 0, and
// the ramp spectrum 0, so that every region's energy sits at the frame centre (not an onset).
void FillSpectrum(SignalPath& path, Spectrum kind) {
    std::fill(std::begin(path.magnitudes), std::end(path.magnitudes), 0.0f);
    std::fill(std::begin(path.frameSpectrum), std::end(path.frameSpectrum), 0.0f);
    std::fill(std::begin(path.rampSpectrum), std::end(path.rampSpectrum), 0.0f);
    std::fill(std::begin(path.outputSpectrum), std::end(path.outputSpectrum), 0.0f);
    const float scale = kind == Spectrum::kWeak ? 0.1f : 1.0f;
    for (int k = 1; k <= 1023; ++k) {
        float m = kind == Spectrum::kRising ? static_cast<float>(k) : 1.0f;
        if (kind != Spectrum::kRising) {
            if (k == 100) m = 200.0f;
            if (k == 99 || k == 101) m = 50.0f;
            m *= scale;
        }
        path.magnitudes[k] = m;
        path.frameSpectrum[k] = m;
    }
}

// Marks on bins 10..12 from an earlier frame, gains of 0.5 and a turned rotor at bin 10,
// so that any onset reset and any gain reset shows.
void MarkEarlierOnset(SignalPath& path) {
    for (int j = 10; j <= 12; ++j) path.bins.binMarks[j] = 1;
    path.bins.marksPresent = 1;
    std::fill(std::begin(path.bins.binGains), std::end(path.bins.binGains), 0.5f);
    path.rotors.rotorRe[0][10] = 0.6f;
    path.rotors.rotorIm[0][10] = 0.8f;
}

bool OutputIsSilent(const SignalPath& path) {
    return std::all_of(std::begin(path.outputSpectrum), std::end(path.outputSpectrum),
                       [](float bin) { return bin == 0.0f; });
}

TEST(FrameStep, EachRuleOfTheStepOnSyntheticSpectra) {
    const float steady = 100.0f;  // bin 100 at a rate of 2048 Hz is 100 Hz
    const int32_t steadyNote = static_cast<int32_t>(std::floor(FrequencyToNote(100.0) + 0.5));
    const PitchTracker steadyHistory{steady, steady, steady, 7};
    const PitchTracker noHistory{0.0f, 0.0f, 0.0f, 7};
    enum class Marks { kKept, kReset };
    enum class Gains { kKept, kOnsetOnly, kAllOne };
    struct Case {
        const char* name;
        Spectrum spectrum;
        bool detector;
        PitchTracker before;
        PitchTracker after;
        Marks marks;          // the earlier onset's marks: kept, or reset by onset marking
        Gains gains;          // kept at 0.5; 2.0 on the reset bins only; 1.0 on bins 0..1023
        bool voicesSound;     // outputSpectrum gets the voice
        int refreshes;        // requests in the frame
        int refreshesLocked;  // of those, made while holding the lock
    };
    const Case cases[] = {
        // No peaks: with the detector on the three frequencies are cleared and detectedNote
        // keeps its value; no onset marking, no voices, gains kept.
        {"no peaks, detector on", Spectrum::kRising, true, steadyHistory, {0.0f, 0.0f, 0.0f, 7},
         Marks::kKept, Gains::kKept, false, 1, 1},
        {"no peaks, detector off", Spectrum::kRising, false, steadyHistory, steadyHistory,
         Marks::kKept, Gains::kKept, false, 0, 0},
        // A steady strong peak with a steady history: the pitch holds, the voice sounds.
        {"strong, detector on", Spectrum::kStrong, true, steadyHistory,
         {steady, steady, steady, steadyNote}, Marks::kReset, Gains::kAllOne, true, 1, 1},
        // The detector off leaves the tracker (a base note) as it is; marking still runs.
        {"strong, detector off", Spectrum::kStrong, false, steadyHistory, steadyHistory,
         Marks::kReset, Gains::kAllOne, true, 0, 0},
        // No pitch: marking runs, the voices do not, so the 2.0 gains stay; one refresh after
        // the lock is released.
        {"strong, detector off, no pitch", Spectrum::kStrong, false, noHistory, noHistory,
         Marks::kReset, Gains::kOnsetOnly, false, 1, 0},
        // From silence the first strong frame only fills the history: two refreshes, the
        // tracker's under the lock and the no-pitch one after it.
        {"strong, detector on, from silence", Spectrum::kStrong, true, noHistory,
         {0.0f, steady, 0.0f, 0}, Marks::kReset, Gains::kOnsetOnly, false, 2, 1},
        // Peaks, but none strong enough: the estimate is 0 and the history moves on.
        {"weak, detector on", Spectrum::kWeak, true, steadyHistory, {0.0f, 0.0f, steady, 0},
         Marks::kReset, Gains::kOnsetOnly, false, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = MakePath(c.detector, 2.0f * steady);
        FillSpectrum(*path, c.spectrum);
        MarkEarlierOnset(*path);
        SignalPathTestAccess::TrackerOf(*path) = c.before;
        RecordingHost host(2048);

        ProcessPeaks(*path, host);

        EXPECT_EQ(host.locks, 1) << "the lock is taken once per frame";
        EXPECT_EQ(host.unlocks, 1);
        EXPECT_EQ(host.refreshes, c.refreshes);
        EXPECT_EQ(host.refreshesLocked, c.refreshesLocked);
        EXPECT_EQ(SignalPathTestAccess::TrackerOf(*path).currentHz, c.after.currentHz);
        EXPECT_EQ(SignalPathTestAccess::TrackerOf(*path).previousHz, c.after.previousHz);
        EXPECT_EQ(SignalPathTestAccess::TrackerOf(*path).earlierHz, c.after.earlierHz);
        EXPECT_EQ(SignalPathTestAccess::TrackerOf(*path).detectedNote, c.after.detectedNote);
        EXPECT_EQ(!OutputIsSilent(*path), c.voicesSound);

        const bool reset = c.marks == Marks::kReset;
        EXPECT_EQ(path->bins.marksPresent, reset ? 0 : 1);
        for (int j = 10; j <= 12; ++j) EXPECT_EQ(path->bins.binMarks[j], reset ? 0 : 1) << j;
        if (!c.voicesSound) {
            // Rotors are left alone by the voice stage when it does not run.
            EXPECT_EQ(path->rotors.rotorRe[0][10], reset ? 1.0f : 0.6f);
            EXPECT_EQ(path->rotors.rotorIm[0][10], reset ? 0.0f : 0.8f);
        }
        for (int j = 0; j < kFrameLength; ++j) {
            float expected = 0.5f;
            if (c.gains == Gains::kOnsetOnly && j >= 10 && j <= 12) expected = 2.0f;
            if (c.gains == Gains::kAllOne && j < 1024) expected = 1.0f;
            ASSERT_EQ(path->bins.binGains[j], expected) << "bin " << j;
        }
    }
}

// The voices follow the pitch of this frame's update, not the one before it.
TEST(FrameStep, TheVoicesUseThePitchTrackedInTheSameFrame) {
    auto path = MakePath(true, 200.0f);
    FillSpectrum(*path, Spectrum::kStrong);
    // A history of 200 Hz two frames back and 100 Hz before: the jump to 100 gives 200.
    SignalPathTestAccess::TrackerOf(*path) = PitchTracker{100.0f, 100.0f, 200.0f, 0};
    std::fill(std::begin(path->bins.binGains), std::end(path->bins.binGains), 1.0f);  // not 0 as after a reset
    RecordingHost host(4096);  // the peak at bin 100 is now 200 Hz
    ProcessPeaks(*path, host);
    ASSERT_EQ(SignalPathTestAccess::TrackerOf(*path).currentHz, 200.0f);
    // At 200 Hz the voice at 200 Hz has ratio 1: the region comes back in its own bins.
    EXPECT_NE(path->outputSpectrum[100], 0.0f);
    EXPECT_EQ(path->outputSpectrum[200], 0.0f);
}

// ---- Block scheduling with sounding voices ----

constexpr int kRate = 44100;

// A path tracking a 220 Hz tone, one voice a fifth above it.
std::unique_ptr<SignalPath> SoundingPath() { return MakePath(true, 330.0f); }

std::vector<float> Tone(size_t length) { return test::HarmonicTone(kRate, 220.0, 8000.0, length); }

struct Stream {
    std::unique_ptr<SignalPath> path = SoundingPath();
    RecordingHost host{kRate};

    bool Mono(float* samples, int32_t count, int32_t mode) {
        return path->ProcessMono(samples, count, mode, host);
    }
    bool Stereo(float* pairs, int32_t count, int32_t mode) {
        return path->ProcessStereo(pairs, count, mode, [this](float* s, int32_t n, int32_t m) {
            return Mono(s, n, m);
        });
    }
};

float Loudest(const std::vector<float>& samples) {
    float loudest = 0.0f;
    for (float s : samples) loudest = std::max(loudest, std::fabs(s));
    return loudest;
}

// Work mode 2 feeds zeros whatever the buffer holds and hands back the output still pending.
TEST(BlockScheduling, WorkModeTwoFeedsZerosAndReturnsThePendingOutput) {
    const std::vector<float> warmUp = Tone(8192);
    const std::vector<float> loud = Tone(8192 + 1024);
    Stream silenced, zeroed, heard;
    for (Stream* s : {&silenced, &zeroed, &heard}) {
        std::vector<float> block(warmUp);
        s->Mono(block.data(), static_cast<int32_t>(block.size()), 3);
    }
    std::vector<float> a(loud.begin() + 8192, loud.end());  // loud input in mode 2
    std::vector<float> b(a.size(), 0.0f);                    // zeros in mode 3
    std::vector<float> c(a);                                 // the loud input in mode 3
    EXPECT_TRUE(silenced.Mono(a.data(), 1024, 2));
    zeroed.Mono(b.data(), 1024, 3);
    heard.Mono(c.data(), 1024, 3);
    EXPECT_GT(Loudest(a), 100.0f) << "the pending output of the tone comes back";
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0);
    // Afterwards the stream carries on from zeros, not from the buffer given in mode 2.
    std::vector<float> after(4096, 0.0f);
    std::vector<float> afterZeroed(after), afterHeard(after);
    silenced.Mono(after.data(), 4096, 3);
    zeroed.Mono(afterZeroed.data(), 4096, 3);
    heard.Mono(afterHeard.data(), 4096, 3);
    EXPECT_EQ(std::memcmp(after.data(), afterZeroed.data(), sizeof(float) * after.size()), 0);
    EXPECT_NE(std::memcmp(after.data(), afterHeard.data(), sizeof(float) * after.size()), 0)
        << "the input given in mode 3 is heard, so the comparison can tell";
}

// Stereo hears the first channel only and writes the result into both.
TEST(BlockScheduling, StereoHearsTheFirstChannelAndWritesItsResultIntoBoth) {
    const std::vector<float> first = Tone(12000);
    const std::vector<float> second = test::HarmonicTone(kRate, 311.0, 9000.0, first.size());
    for (int32_t mode : {3, 2}) {
        SCOPED_TRACE(mode);
        Stream stereo, monoFirst, monoSecond;
        std::vector<float> pairs(2 * first.size());
        for (size_t i = 0; i < first.size(); ++i) {
            pairs[2 * i] = first[i];
            pairs[2 * i + 1] = second[i];
        }
        std::vector<float> a(first), b(second);
        const bool stereoResult = stereo.Stereo(pairs.data(), static_cast<int32_t>(first.size()), mode);
        EXPECT_EQ(monoFirst.Mono(a.data(), static_cast<int32_t>(a.size()), mode), stereoResult);
        monoSecond.Mono(b.data(), static_cast<int32_t>(b.size()), mode);
        for (size_t i = 0; i < first.size(); ++i) {
            ASSERT_EQ(pairs[2 * i], a[i]) << i;
            ASSERT_EQ(pairs[2 * i + 1], a[i]) << i;
        }
        if (mode == 3) {
            EXPECT_GT(Loudest(a), 100.0f) << "the voice sounds";
            EXPECT_NE(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0)
                << "the channels sound different";
        } else {
            EXPECT_EQ(Loudest(a), 0.0f);
        }
    }
}

// What stereo hands to the mono processing: chunks of at most 256, the first channel (zeros
// in work mode 2), and what comes back goes into both channels of each pair.
TEST(BlockScheduling, StereoHandsTheFirstChannelInChunksAndCopiesTheResultIntoBoth) {
    auto path = MakePath(false, 0.0f);
    for (int32_t mode : {3, 2, 7}) {
        SCOPED_TRACE(mode);
        constexpr int32_t kPairs = 600;
        std::vector<float> pairs(2 * kPairs);
        for (int32_t i = 0; i < kPairs; ++i) {
            pairs[2 * i] = static_cast<float>(i + 1);
            pairs[2 * i + 1] = -static_cast<float>(i + 1);
        }
        std::vector<int32_t> lengths;
        std::vector<float> heard;
        const bool result = path->ProcessStereo(pairs.data(), kPairs, mode, [&](float* s, int32_t n, int32_t m) {
            EXPECT_EQ(m, mode);
            lengths.push_back(n);
            for (int32_t i = 0; i < n; ++i) {
                heard.push_back(s[i]);
                s[i] = 1000.0f + static_cast<float>(heard.size());
            }
            return n == 88;  // only the last chunk reports sound
        });
        EXPECT_TRUE(result);
        EXPECT_EQ(lengths, (std::vector<int32_t>{256, 256, 88}));
        ASSERT_EQ(heard.size(), static_cast<size_t>(kPairs));
        for (int32_t i = 0; i < kPairs; ++i) {
            ASSERT_EQ(heard[i], mode == 2 ? 0.0f : static_cast<float>(i + 1)) << i;
            ASSERT_EQ(pairs[2 * i], 1000.0f + static_cast<float>(i + 1)) << i;
            ASSERT_EQ(pairs[2 * i + 1], pairs[2 * i]) << i;
        }
    }
}

// ---- Reset ----

// Every field Reset sets, to its value; the fields it leaves, left.
TEST(Reset, SetsTheSignalPathsStartingStateAndLeavesTheRest) {
    auto machine = test::MakeMachine();
    SignalPath& p = machine->signalPath;
    machine->SetTrackCount(3);
    SignalPathTestAccess::SettingsOf(p) = Settings{0, 0, 5, 3, 6, 0, SignalPathTestAccess::SettingsOf(p).scaleOffsets, SignalPathTestAccess::SettingsOf(p).scaleSteps};
    std::vector<float> noise = test::Noise(3, 5000.0, 3000);
    machine->ProcessMono(noise.data(), 3000, 3);  // rings, accumulator and frame arrays in use
    std::fill(std::begin(p.overlapAccumulator), std::end(p.overlapAccumulator), 3.0f);
    std::fill(std::begin(p.window), std::end(p.window), 3.0f);
    std::fill(std::begin(p.analysisFrame), std::end(p.analysisFrame), 4.0f);
    for (int v = 0; v < kVoiceCount; ++v) {
        std::fill(std::begin(p.rotors.rotorRe[v]), std::end(p.rotors.rotorRe[v]), 0.5f);
        std::fill(std::begin(p.rotors.rotorIm[v]), std::end(p.rotors.rotorIm[v]), 0.5f);
        SignalPathTestAccess::VoicesOf(p).voiceNote[v] = 50;
        SignalPathTestAccess::VoicesOf(p).voiceFrequency[v] = 300.0f;
        SignalPathTestAccess::VoicesOf(p).voiceAmplitude[v] = 0.25f;
        SignalPathTestAccess::VoicesOf(p).voiceDetune[v] = 1.5f;
    }
    std::fill(std::begin(p.bins.binMarks), std::end(p.bins.binMarks), 1);
    std::fill(std::begin(p.bins.binGains), std::end(p.bins.binGains), 2.0f);
    p.bins.marksPresent = 1;
    SignalPathTestAccess::TrackerOf(p) = PitchTracker{1.0f, 2.0f, 3.0f, 4};
    ASSERT_GT(p.inputRing.Fill(), 0);

    machine->Reset(12345);

    for (float value : p.overlapAccumulator) ASSERT_EQ(value, 0.0f);
    EXPECT_EQ(p.inputRing.Fill(), 0);
    ASSERT_EQ(p.outputRing.Fill(), 2048);
    std::vector<float> pending(2048, 1.0f);
    p.outputRing.Peek(pending.data(), 2048);
    for (float value : pending) ASSERT_EQ(value, 0.0f);
    std::vector<float> window(kFrameLength);
    reference::PlainWindow(window.data());
    EXPECT_EQ(std::memcmp(window.data(), p.window, sizeof p.window), 0);
    for (int v = 0; v < kVoiceCount; ++v) {
        for (int n = 0; n < kFrameLength; ++n) {
            ASSERT_EQ(p.rotors.rotorRe[v][n], 1.0f);
            ASSERT_EQ(p.rotors.rotorIm[v][n], 0.0f);
        }
        // All 16 voices, whatever the track count.
        EXPECT_EQ(SignalPathTestAccess::VoicesOf(p).voiceNote[v], 0);
        EXPECT_EQ(SignalPathTestAccess::VoicesOf(p).voiceFrequency[v], 0.0f);
        EXPECT_EQ(SignalPathTestAccess::VoicesOf(p).voiceAmplitude[v], 1.0f);
        EXPECT_EQ(SignalPathTestAccess::VoicesOf(p).voiceDetune[v], 1.0f);
    }
    for (int n = 0; n < kFrameLength; ++n) {
        ASSERT_EQ(p.bins.binMarks[n], 0);
        ASSERT_EQ(p.bins.binGains[n], 0.0f);
    }
    EXPECT_EQ(p.bins.marksPresent, 0);
    EXPECT_EQ(SignalPathTestAccess::TrackerOf(p).currentHz, 0.0f);
    EXPECT_EQ(SignalPathTestAccess::TrackerOf(p).previousHz, 0.0f);
    EXPECT_EQ(SignalPathTestAccess::TrackerOf(p).earlierHz, 0.0f);
    EXPECT_EQ(SignalPathTestAccess::TrackerOf(p).detectedNote, 0);
    // ScaleShift is the one setting Reset clears.
    EXPECT_EQ(SignalPathTestAccess::SettingsOf(p).ScaleShift, 0);
    EXPECT_EQ(SignalPathTestAccess::SettingsOf(p).PitchDtct, 0);
    EXPECT_EQ(SignalPathTestAccess::SettingsOf(p).Mode, 0);
    EXPECT_EQ(SignalPathTestAccess::SettingsOf(p).Root, 5);
    EXPECT_EQ(SignalPathTestAccess::SettingsOf(p).Scale, 3);
    EXPECT_EQ(p.TrackCount(), 3);
    EXPECT_EQ(p.analysisFrame[100], 4.0f);
}

}  // namespace
}  // namespace zk
