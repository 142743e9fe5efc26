/*
 * Checks which playback ratio ChooseVoiceRatio picks for a voice in its two modes, 0 for
 * PitchShift and 1 for Harmonizer, and when it gives none. Each test walks a table of cases,
 * builds fresh settings through SettingsFor and passes a voice request, the first track's note and
 * the detected input pitch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "harmony/pitch.h"
#include "harmony/scales.h"
#include "harmony/voice_ratio.h"

namespace zk {
namespace {

// Settings on the diatonic scale; only the mode and the root, in semitones above C (9 is A), vary
// between cases.
Settings SettingsFor(int32_t mode, int32_t root) {
    Settings settings{1, mode, root, 0, 0, 0, nullptr, 0};
    SelectScale(settings, 0);  // diatonic
    return settings;
}

TEST(ChooseVoiceRatio, SilentVoicesHaveNoRatio) {
    const struct {
        const char* name;
        int32_t mode;
        VoiceRequest request;
        int32_t firstTrackNote;
    } cases[] = {
        {"PitchShift, no frequency", 0, {0.0f, 64, 1.0f}, 60},
        {"Harmonizer, no frequency", 1, {0.0f, 64, 1.0f}, 60},
        {"Harmonizer while the first track has no note", 1, {330.0f, 64, 1.0f}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The input pitch is valid in each case, so an empty result can only come from the zero
        // frequency or the missing first note.
        EXPECT_FALSE(ChooseVoiceRatio(SettingsFor(c.mode, 0), 2, c.request, c.firstTrackNote,
                                      InputPitch{262.0f, 60})
                         .has_value());
    }
}

TEST(ChooseVoiceRatio, PitchShiftMovesTheInputOntoTheVoiceFrequencyTimesTheDetune) {
    const struct {
        float frequency, inputHz, detune;
        double ratio;
    } cases[] = {{440.0f, 440.0f, 1.0f, 1.0}, {880.0f, 440.0f, 1.0f, 2.0}, {330.0f, 440.0f, 2.0f, 1.5}};
    for (const auto& c : cases) {
        // In PitchShift mode the first track's note gates nothing.
        const std::optional<double> ratio = ChooseVoiceRatio(
            SettingsFor(0, 0), 1, VoiceRequest{c.frequency, 0, c.detune}, 0, InputPitch{c.inputHz, 57});
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(ratio.has_value());
        // Exact comparison works because these ratios have exact binary values: 330 / 440 * 2 =
        // 0.75 * 2 = 1.5.
        EXPECT_EQ(*ratio, c.ratio) << c.frequency << " Hz from " << c.inputHz << " Hz";
    }
}

TEST(ChooseVoiceRatio, HarmonizerMovesTheDetectedNoteOntoTheScaleDegree) {
    const struct {
        const char* name;
        int32_t root, detected, trackNote;
        float detune;
        double semitones;
    } cases[] = {
        {"a third up in C major from C", 0, 60, 64, 1.0f, 4.0},
        {"a third up in C major from D is minor", 0, 62, 64, 1.0f, 3.0},
        {"the track's own degree is the input's note", 0, 62, 60, 1.0f, 0.0},
        {"a third up in A major", 9, 57, 64, 1.0f, 4.0},
        {"detune multiplies", 0, 60, 64, static_cast<float>(std::pow(2.0, 1.0 / 12.0)), 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first track's note 60 is the reference: track note 64 lies two scale steps above it,
        // so a detected D (62) moves to F (65), 3 semitones. The 500 Hz matches none of the
        // targets, so a ratio taken from it would fail.
        const std::optional<double> ratio =
            ChooseVoiceRatio(SettingsFor(1, c.root), 1, VoiceRequest{500.0f, c.trackNote, c.detune}, 60,
                             InputPitch{static_cast<float>(NoteToFrequency(c.detected)), c.detected});
        ASSERT_TRUE(ratio.has_value());
        // Equal temperament, to the rounding of the frequencies and the float detune.
        EXPECT_NEAR(*ratio, std::pow(2.0, c.semitones / 12.0), 1e-7);
    }
}

}  // namespace
}  // namespace zk
