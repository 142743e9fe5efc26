/*
 * Checks the note arithmetic in layers: conversion between notes, frequencies and note codes, then
 * the scale table and its rotated modes, then the harmony note chosen for a voice. Each layer
 * feeds the next, since a harmony target is built from scale degrees and the degrees from the
 * table's offsets. The calls use only their arguments and constant tables, so the tests share no
 * state and can run in any order. Fixed tables pin exact results, and sweeps over scales, roots
 * and notes check the properties that must hold between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "harmony/harmony_target.h"
#include "harmony/pitch.h"
#include "harmony/scales.h"

namespace zk {
namespace {

// Indexes ScaleTable, so the order must match the table's rows.
enum ScaleIndex { kDiatonic, kHarmMinor, kHarmMajor, kMelMinor, kMelMajor, kDblHarmMajor, kDblHarmMinor, kBlues };

TEST(Pitch, NoteToFrequencyAsFloat) {
    const struct { double note; float hz; } cases[] = {
        {0, 16.3516f}, {48, 261.62561f}, {57, 440.00006f}, {69, 880.00012f}, {-12, 16.3516f / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(static_cast<float>(NoteToFrequency(c.note)), c.hz);
    }
}

TEST(Pitch, FrequencyToNote) {
    const struct { double hz; double note; } cases[] = {
        {440.0, 57.0}, {880.0, 69.0}, {261.6256, 48.0000023}, {100.0, 31.349958}, {1000.0, 71.213095},
    };
    for (const auto& c : cases) EXPECT_NEAR(FrequencyToNote(c.hz), c.note, 5e-7) << c.hz;
}

// Adding 0.5 and taking the floor rounds to the nearest note: 20 Hz is note 3.49 and becomes 3.
TEST(Pitch, DetectedNoteRoundsHalfUp) {
    const struct { double hz; double note; } cases[] = {{440.0, 57}, {20.0, 3}, {1000.0, 71}};
    for (const auto& c : cases) EXPECT_EQ(std::floor(FrequencyToNote(c.hz) + 0.5), c.note) << c.hz;
}

// The two directions use slightly different references: 440 Hz maps to 57, while note 57 maps to
// 440.00006 Hz. That is about 0.000002 notes, so the tolerance cannot be zero.
TEST(Pitch, RoundTripStaysWithinAHundredThousandth) {
    for (int n = -24; n <= 143; ++n) {
        EXPECT_NEAR(FrequencyToNote(NoteToFrequency(n)), n, 1e-5) << n;
    }
}

// A code less one holds the octave in its high four bits and the semitone in its low four. 0x4A
// becomes 0x49, which is 4 * 12 + 9 = 57.
TEST(Pitch, NoteCodes) {
    const struct { uint8_t code; NoteNumber note; } cases[] = {
        {0x4A, 57}, {0x0C, 11}, {0x11, 12}, {1, 0}, {156, 119}, {0x45, 52},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteCodeToNumber(c.code), c.note) << int(c.code);
}

TEST(Scales, TableHoldsTheEightScales) {
    const struct { int32_t steps; std::vector<float> offsets; } expected[kScaleCount] = {
        {7, {0, 2, 4, 5, 7, 9, 11}}, {7, {0, 2, 3, 5, 7, 8, 11}}, {7, {0, 2, 4, 5, 7, 8, 11}},
        {7, {0, 2, 3, 5, 7, 9, 11}}, {7, {0, 2, 4, 5, 7, 8, 10}}, {7, {0, 1, 4, 5, 7, 8, 11}},
        {7, {0, 2, 3, 6, 7, 8, 11}}, {6, {0, 3, 5, 6, 7, 10}},
    };
    for (int s = 0; s < kScaleCount; ++s) {
        SCOPED_TRACE(s);
        ASSERT_EQ(ScaleTable[s].stepCount, expected[s].steps);
        // Slots past the step count must be zero, so all 12 are compared even for the six-step
        // scale.
        for (int k = 0; k < 12; ++k) {
            EXPECT_EQ(ScaleTable[s].offsets[k], k < expected[s].steps ? expected[s].offsets[k] : 0.0f);
        }
    }
}

float Degree(int scale, int32_t degree, int32_t shift) {
    return ScaleDegreeSemitone(ScaleTable[scale].offsets, degree, ScaleTable[scale].stepCount, shift);
}

// A shift starts the scale on a later step and measures from there. Diatonic with shift 1 starts
// at 2, so the next steps 4 and 5 become 2 and 3. Shifts past the step count wrap: shift 7 on the
// six-step scale acts as shift 1.
TEST(Scales, DegreesOfModes) {
    const struct { int scale; int32_t shift; std::vector<float> degrees; } cases[] = {
        {kDiatonic, 0, {0, 2, 4, 5, 7, 9, 11, 12}},     {kDiatonic, 1, {0, 2, 3, 5, 7, 9, 10, 12}},
        {kDiatonic, 6, {0, 1, 3, 5, 6, 8, 10, 12}},     {kHarmMinor, 4, {0, 1, 4, 5, 7, 8, 10, 12}},
        {kDblHarmMajor, 1, {0, 3, 4, 6, 7, 10, 11, 12}}, {kBlues, 0, {0, 3, 5, 6, 7, 10, 12}},
        {kBlues, 2, {0, 1, 2, 5, 7, 10, 12}},           {kBlues, 7, {0, 2, 3, 4, 7, 9, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " shift " << c.shift);
        // One entry more than the steps, so that the octave at 12 is covered too.
        ASSERT_EQ(c.degrees.size(), static_cast<size_t>(ScaleTable[c.scale].stepCount + 1));
        for (size_t d = 0; d < c.degrees.size(); ++d) {
            EXPECT_EQ(Degree(c.scale, static_cast<int32_t>(d), c.shift), c.degrees[d]) << "degree " << d;
        }
    }
}

// Each full turn through the steps adds 12: degree 9 of a seven-step scale is 12 plus degree 2,
// hence 16.
TEST(Scales, DegreesBeyondTheOctave) {
    const struct { int scale; int32_t degree, shift; float semitones; } cases[] = {
        {kDiatonic, 9, 0, 16}, {kDiatonic, 14, 0, 24}, {kDiatonic, 2, 1, 3}, {kBlues, 5, 7, 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Degree(c.scale, c.degree, c.shift), c.semitones) << c.scale << " " << c.degree;
    }
}

TEST(Scales, ShiftOfStepCountEqualsNoShift) {
    for (int s = 0; s < kScaleCount; ++s) {
        const int32_t steps = ScaleTable[s].stepCount;
        for (int32_t d = 0; d <= 2 * steps; ++d) {
            EXPECT_EQ(Degree(s, d, steps), Degree(s, d, 0)) << s << " " << d;
        }
    }
}

// The detected note and the voice are both int32_t, so swapping them would compile silently; this
// helper keeps one order for the tests.
float Target(int scale, int32_t voice, int32_t detected, int32_t root, int32_t shift) {
    return HarmonyTargetNote(voice, ScaleTable[scale].offsets, ScaleTable[scale].stepCount, detected,
                             root, shift);
}

// Results agree with snapping the detected note down to the scale, then climbing by the degree the
// voice reaches above 60. In the first row 57 is degree 5 above 48; voice 64 adds two degrees, and
// degree 7 is the octave, giving 60. Voice 61 falls between steps and counts as degree 0. In the
// last row -5 lies between steps and snaps down to -6, so negative notes must round downwards, not
// towards zero.
TEST(HarmonyTarget, ResultsTable) {
    struct Row {
        int scale;
        int32_t root, shift, detected;
        std::vector<std::pair<int32_t, float>> voiceToResult;
    };
    const Row rows[] = {
        {kDiatonic, 0, 0, 57,
         {{60, 57}, {61, 57}, {62, 59}, {63, 59}, {64, 60}, {65, 62}, {67, 64}, {71, 67}, {72, 69},
          {55, 52}, {48, 45}}},
        {kHarmMinor, 9, 0, 58, {{60, 57}, {62, 59}, {64, 60}, {67, 64}, {72, 69}}},
        {kDiatonic, 2, 1, 62, {{60, 62}, {62, 64}, {63, 65}, {64, 65}, {67, 69}}},
        {kBlues, 7, 2, 50, {{60, 50}, {61, 53}, {63, 55}, {64, 55}, {67, 57}}},
        {kDblHarmMajor, 4, 0, 71, {{60, 71}, {64, 75}, {67, 77}, {84, 95}, {36, 47}}},
        {kDiatonic, 0, 0, 0, {{60, 0}, {64, 4}, {48, -12}}},
        {kDiatonic, 11, 0, 119, {{60, 119}, {72, 131}, {84, 143}}},
        {kDiatonic, 11, 0, -5, {{60, -6}}},
    };
    for (const auto& row : rows) {
        for (const auto& [voice, result] : row.voiceToResult) {
            EXPECT_EQ(Target(row.scale, voice, row.detected, row.root, row.shift), result)
                << "scale " << row.scale << " root " << row.root << " shift " << row.shift
                << " detected " << row.detected << " voice " << voice;
        }
    }
}

// Properties the voice stage relies on, over every scale, root and a wide range of notes.
TEST(HarmonyTarget, OctavesAndShiftWrap) {
    // Stepping detected by 7, which shares no factor with 12, visits each of the 12 pitch classes,
    // and the voices span four octaves.
    for (int s = 0; s < kScaleCount; ++s) {
        const int32_t steps = ScaleTable[s].stepCount;
        for (int32_t root = 0; root < 12; ++root) {
            for (int32_t detected = -30; detected <= 130; detected += 7) {
                for (int32_t voice = 36; voice < 84; ++voice) {
                    SCOPED_TRACE(testing::Message() << s << " " << root << " " << detected << " " << voice);
                    const float target = Target(s, voice, detected, root, 0);
                    EXPECT_EQ(Target(s, voice + 12, detected, root, 0), target + 12);
                    EXPECT_EQ(Target(s, voice, detected, root, steps), target);
                    EXPECT_EQ(target, std::floor(target));
                }
                // Voice 60 asks for degree 0, so this is the detected note snapped down to the
                // scale and can never lie above it.
                const float base = Target(s, 60, detected, root, 0);
                EXPECT_LE(base, static_cast<float>(detected));
                EXPECT_GT(base + 3, static_cast<float>(detected));  // scale steps lie at most 3 apart
            }
        }
    }
}

}  // namespace
}  // namespace zk
