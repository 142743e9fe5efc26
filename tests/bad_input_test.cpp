// What a host or a signal can throw at the machine that it never should:
// odd counts and rates, non-finite and absurd samples.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "audio_signals.h"
#include "machine_fixture.h"

namespace zk {
namespace {

// A machine in Harmonizer mode with the default chord, told `sampleRate`.
struct ChordedMachine {
    explicit ChordedMachine(int32_t sampleRate) : info{0, 0, sampleRate}, machine(test::MakeMachine()) {
        // The machine keeps the address of this object's own info, so a copied or moved
        // ChordedMachine would leave it pointing into the old object.
        machine->hostInfo = &info;
        machine->SetTrackCount(3);
        // The high nibble is the octave and the low one the semitone plus one: 0x55 is 5 * 12 + 4
        // = 64, an E.
        const uint8_t notes[3] = {0x51, 0x55, 0x58};
        for (int t = 0; t < 3; ++t) machine->trackParams[t] = TrackParams{notes[t], 128, 64};
        machine->globalParams = GlobalParams{1, 1, 0, 0, 0, 0, kNoteNoValue};
        machine->ApplyParameters();
    }
    // Declared before machine, so it is built first and destroyed last, and hostInfo stays valid
    // for the machine's whole life.
    HostInfo info;
    test::MachinePtr machine;
};

bool AllFinite(const std::vector<float>& samples) {
    for (float s : samples) {
        if (!std::isfinite(s)) return false;
    }
    return true;
}

TEST(BadInput, CountsOfZeroOrLessDoNothingAndAHugeBlockIsCutIntoChunks) {
    ChordedMachine m(44100);
    std::vector<float> block(16, 123.0f);
    EXPECT_FALSE(m.machine->ProcessMono(block.data(), 0, 3));
    EXPECT_FALSE(m.machine->ProcessMono(block.data(), -5, 2));
    EXPECT_FALSE(m.machine->ProcessStereo(block.data(), INT_MIN, 3));
    EXPECT_EQ(block[0], 123.0f);
    // An empty ring shows that the rejected calls took no samples in, besides leaving the caller's
    // buffer alone.
    EXPECT_EQ(m.machine->signalPath.inputRing.Fill(), 0);
    std::vector<float> huge = test::HarmonicTone(44100, 440.0, 8000.0, 1'000'000);
    EXPECT_TRUE(m.machine->ProcessMono(huge.data(), static_cast<int32_t>(huge.size()), 3));
    EXPECT_TRUE(AllFinite(huge));
    EXPECT_EQ(m.machine->signalPath.Tracker().detectedNote, 57);
}

TEST(BadInput, AnySampleRateGivesFiniteOutputAndAFiniteTracker) {
    for (int32_t rate : {0, -44100, 1, 8000, 384000, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(rate);
        ChordedMachine m(rate);
        // The tone is made at 44100 whatever the machine is told, so only the rate in hostInfo
        // varies between the cases.
        std::vector<float> tone = test::HarmonicTone(44100, 440.0, 8000.0, 20000);
        m.machine->ProcessMono(tone.data(), static_cast<int32_t>(tone.size()), 3);
        EXPECT_TRUE(AllFinite(tone));
        EXPECT_TRUE(std::isfinite(m.machine->signalPath.Tracker().currentHz));
        EXPECT_GE(m.machine->signalPath.Tracker().currentHz, 0.0f);
    }
}

TEST(BadInput, NonFiniteAndAbsurdSamplesNeverReachTheOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct { const char* name; float value; } bursts[] = {
        {"nan", nan}, {"+inf", inf}, {"-inf", -inf}, {"+max", FLT_MAX}, {"-max", -FLT_MAX},
        {"huge", 1.0e30f}, {"denormal", 1.0e-40f},
    };
    for (const auto& burst : bursts) {
        SCOPED_TRACE(burst.name);
        ChordedMachine m(44100);
        std::vector<float> signal = test::HarmonicTone(44100, 440.0, 8000.0, 30000);
        // Signs are mixed within the burst: sample 5000 gets the negated value, 5001 the value
        // itself, 5002 the negated one. An infinite burst thus holds both infinities, whose sum is
        // NaN.
        for (size_t i = 5000; i < 6000; ++i) signal[i] = (i % 3 == 0) ? burst.value : -burst.value;
        m.machine->ProcessMono(signal.data(), static_cast<int32_t>(signal.size()), 3);
        EXPECT_TRUE(AllFinite(signal));
        // Once the burst is over the voices sound again.
        EXPECT_GT(std::fabs(signal[29000]) + std::fabs(signal[29500]) + std::fabs(signal[29900]), 1.0f);
        // Finite output alone would not reveal a bad value held in the rotors, so they are read
        // directly. ASSERT leaves the test at the first one, instead of reporting up to 3 * 2048 =
        // 6144 failures.
        for (int v = 0; v < 3; ++v) {
            for (int bin = 0; bin < 2048; ++bin) {
                ASSERT_TRUE(std::isfinite(m.machine->signalPath.rotors.rotorRe[v][bin]));
            }
        }
    }
}

TEST(BadInput, FiniteInRangeInputIsUntouchedByTheIntakeBounds) {
    // Every finite sample a real signal can hold passes the intake bit for bit.
    for (float sample : {32767.0f, -32768.0f, 1.0e6f, -1.0e6f, 1.0e-40f}) {
        EXPECT_EQ(intake::Sanitize(sample), sample);
    }
    EXPECT_EQ(intake::Sanitize(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // FLT_MAX is finite but is still cut to the bound, which the loop above shows to be at least
    // 1.0e6.
    EXPECT_EQ(intake::Sanitize(FLT_MAX), intake::kLargestSample);
}

}  // namespace
}  // namespace zk
