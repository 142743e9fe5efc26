/*
 * Checks the strings and dimming flags a view gets from a StatusSnapshot, with no window or audio
 * involved. Snapshot() builds the machine state, BuildViewTexts() turns it and a remembered
 * VoicedPitch into lines, and the tests compare these with literal strings. The remembered pitch
 * is what lets a silent snapshot still show a note, so FollowVoicedPitch() is tested apart over a
 * run of snapshots. Another test sets the view's lines beside those of BuildStatusTexts(), which
 * must keep a different wording for pitch and chord.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ui/plugin_view_text.h"

namespace zk {
namespace {

// The values go into StatusSnapshot::scale as plain integers, so the order counts: 0 is the
// diatonic scale, 1 harmonic minor.
enum ScaleIndex { kDiatonic, kHarmMinor };
constexpr int32_t kPitchShift = 0;
constexpr int32_t kHarmonizer = 1;

// A snapshot of the machine: mode, input pitch (0 Hz: silent) and track notes.
StatusSnapshot Snapshot(int32_t mode, int32_t detected, float hz, std::initializer_list<int32_t> notes,
                        int32_t pitchDetect = 1, int scale = kDiatonic, int32_t root = 0, int32_t vonk = 0) {
    // Value-initialised, so trackCount starts at 0 for the loop below, and note slots past the
    // given list read 0, which means no note.
    StatusSnapshot s{};
    s.pitchDetect = pitchDetect;
    s.mode = mode;
    s.root = root;
    s.scale = scale;
    s.vonkHack = vonk;
    s.currentHz = hz;
    s.detectedNote = detected;
    // trackCount is both the write index and the final count; the list must not be longer than
    // s.notes.
    for (int32_t n : notes) s.notes[s.trackCount++] = n;
    return s;
}

constexpr VoicedPitch kHeldA4{true, 57, 440.0f};

TEST(PluginViewText, NamesNotesWithTheOctaveMusiciansCount) {
    // The octave is the note divided by 12, rounded down: 57 = 4 * 12 + 9 gives A4. Below zero
    // plain truncation would fail: -1 must become B-1 and -12 C-1, not octave 0.
    const struct { int32_t note; const char* name; } cases[] = {
        {57, "A4"}, {48, "C4"}, {60, "C5"}, {58, "A#4"}, {0, "C0"}, {-1, "B-1"}, {-12, "C-1"}, {119, "B9"},
    };
    for (const auto& c : cases) {
        char slot[kMusicalNoteNameSize];
        EXPECT_STREQ(FormatMusicalNoteName(slot, c.note), c.name) << c.note;
    }
}

// The scale, the input pitch and the chord as a view shows them, in both modes.
TEST(PluginViewText, ShowsWhatTheVoicesSoundAndHoldsTheLastVoicedPitch) {
    // In pitch shift the chord is the track notes themselves. In harmonizer each note counts as
    // scale steps from C5 (60), applied to the input pitch: 60, 64, 67 are 0, +2, +4 steps, so
    // over A4 they sound A4 C5 E5. Keys 48, 52, 55 are -7, -5, -3 steps, so over D4 they sound D3
    // F3 A3. A track with note 0 is left out in pitch shift, but as the first track it silences
    // the whole harmonizer chord.
    const struct {
        const char* what;
        StatusSnapshot snapshot;
        // The pitch remembered from earlier snapshots; it matters only when the snapshot is silent
        // and the detector is on.
        VoicedPitch last;
        const char* scaleNotes;
        const char* pitch;
        // True only when the pitch shown is the remembered one. A "-" or "detector off" is not
        // dimmed, as nothing held is on show.
        bool pitchDimmed;
        const char* chord;
        // Follows the pitch in harmonizer, where the chord is built on the held note; in pitch
        // shift the chord does not depend on the input, so it stays bright in silence.
        bool chordDimmed;
    } cases[] = {
        {"harmonizer over a held A4", Snapshot(kHarmonizer, 57, 440.0f, {60, 64, 67}), kNoVoicedPitch,
         "C D E F G A B", "A4 +0.0 cents (440.00 Hz)", false, "A4 C5 E5", false},
        {"pitch shift: C4 E4 G4 over a sung D4", Snapshot(kPitchShift, 50, 293.0f, {48, 52, 55}), kNoVoicedPitch,
         "C D E F G A B", "D4 -3.9 cents (293.00 Hz)", false, "C4 E4 G4", false},
        {"harmonizer: the same keys over D4", Snapshot(kHarmonizer, 50, 293.0f, {48, 52, 55}), kNoVoicedPitch,
         "C D E F G A B", "D4 -3.9 cents (293.00 Hz)", false, "D3 F3 A3", false},
        {"harmonizer, silent after an A4", Snapshot(kHarmonizer, 0, 0.0f, {60, 64, 67}), kHeldA4,
         "C D E F G A B", "A4 +0.0 cents (440.00 Hz)", true, "A4 C5 E5", true},
        {"pitch shift, silent after an A4", Snapshot(kPitchShift, 0, 0.0f, {48, 52, 55}), kHeldA4,
         "C D E F G A B", "A4 +0.0 cents (440.00 Hz)", true, "C4 E4 G4", false},
        {"harmonizer, nothing voiced yet", Snapshot(kHarmonizer, 0, 0.0f, {60, 64, 67}), kNoVoicedPitch,
         "C D E F G A B", "-", false, "-", false},
        {"pitch shift, nothing voiced yet", Snapshot(kPitchShift, 0, 0.0f, {60, 64, 67}), kNoVoicedPitch,
         "C D E F G A B", "-", false, "C5 E5 G5", false},
        {"harmonizer: no first track, no voice", Snapshot(kHarmonizer, 57, 440.0f, {0, 64, 67}), kNoVoicedPitch,
         "C D E F G A B", "A4 +0.0 cents (440.00 Hz)", false, "-", false},
        {"pitch shift: every track with a note", Snapshot(kPitchShift, 57, 440.0f, {0, 64, 67}), kNoVoicedPitch,
         "C D E F G A B", "A4 +0.0 cents (440.00 Hz)", false, "E5 G5", false},
        {"no tracks", Snapshot(kPitchShift, 57, 440.0f, {}), kNoVoicedPitch, "C D E F G A B",
         "A4 +0.0 cents (440.00 Hz)", false, "-", false},
        {"detector off: the base note's chord", Snapshot(kHarmonizer, 57, 440.0f, {60, 64, 67}, 0), kHeldA4,
         "C D E F G A B", "detector off", false, "A4 C5 E5", false},
        {"detector off, no pitch: nothing held", Snapshot(kHarmonizer, 0, 0.0f, {60, 64, 67}, 0), kHeldA4,
         "C D E F G A B", "detector off", false, "-", false},
        {"a flat A4 in A harmonic minor", Snapshot(kHarmonizer, 57, 430.0f, {60, 64, 67, 72, 48}, 1, kHarmMinor, 9),
         kNoVoicedPitch, "A B C D E F G#", "A4 -39.8 cents (430.00 Hz)", false, "A4 C5 E5 A5 A3", false},
        {"the first voice follows an A#4 (Vonk's hack)", Snapshot(kHarmonizer, 58, 466.0f, {60, 64, 67}, 1,
         kDiatonic, 0, 1), kNoVoicedPitch, "C D E F G A B", "A#4 -0.6 cents (466.00 Hz)", false, "A#4 C5 E5",
         false},
        {"below C0", Snapshot(kHarmonizer, -1, 15.5f, {60}), kNoVoicedPitch, "C D E F G A B",
         "B-1 +7.4 cents (15.50 Hz)", false, "B-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewTexts texts;
        BuildViewTexts(c.snapshot, c.last, texts);
        // The scale is listed from its root: root 9 in harmonic minor starts at A and ends at G#.
        EXPECT_STREQ(texts.lines[1], c.scaleNotes);
        EXPECT_STREQ(texts.lines[kInputPitchLine], c.pitch);
        EXPECT_EQ(texts.dimmed[kInputPitchLine], c.pitchDimmed);
        EXPECT_STREQ(texts.lines[kChordLine], c.chord);
        EXPECT_EQ(texts.dimmed[kChordLine], c.chordDimmed);
        for (int i : {0, 1, 2}) EXPECT_FALSE(texts.dimmed[i]) << i;
    }
}

// The degrees are the status window's, and the window keeps the machine's texts.
TEST(PluginViewText, DegreeLinesAreTheWindowsAndTheWindowKeepsItsOwnTexts) {
    const StatusSnapshot sung = Snapshot(kPitchShift, 50, 293.0f, {48, 52, 55});
    ViewTexts view;
    BuildViewTexts(sung, kNoVoicedPitch, view);
    StatusTexts window;
    BuildStatusTexts(sung, window);
    EXPECT_STREQ(view.lines[0], window.lines[0]);
    EXPECT_STREQ(view.lines[2], window.lines[2]);
    // The view shows this same input as "D4 -3.9 cents (293.00 Hz)"; the two builders must not
    // come to share their pitch and chord lines.
    EXPECT_STREQ(window.lines[kInputPitchLine], "d-6-3.9 (293.00 Hz)");
    EXPECT_STREQ(window.lines[kChordLine], "d+5 f+5 a+5 ");
    EXPECT_STREQ(view.lines[kChordLine], "C4 E4 G4");
}

// A view's memory over a run of snapshots: voiced, silent, detector off, voiced again.
TEST(PluginViewText, TheHeldPitchIsTheLastVoicedOne) {
    // Each row holds a snapshot and the memory expected after it, so the rows depend on their
    // order.
    const struct { StatusSnapshot snapshot; bool known; int32_t note; float hz; } steps[] = {
        {Snapshot(kHarmonizer, 0, 0.0f, {60}), false, 0, 0.0f},
        {Snapshot(kHarmonizer, 57, 440.0f, {60}), true, 57, 440.0f},
        {Snapshot(kHarmonizer, 0, 0.0f, {60}), true, 57, 440.0f},
        {Snapshot(kPitchShift, 0, 0.0f, {60}), true, 57, 440.0f},
        {Snapshot(kHarmonizer, 62, 587.0f, {60}, 0), true, 57, 440.0f},  // the base note, not a voiced input
        {Snapshot(kHarmonizer, 55, 392.0f, {60}), true, 55, 392.0f},
    };
    VoicedPitch held = kNoVoicedPitch;
    int step = 0;
    for (const auto& s : steps) {
        // The result feeds the next step. With the detector off, 587 Hz at note 62 must leave 57
        // and 440 Hz in place; the next voiced input replaces both together.
        held = FollowVoicedPitch(held, s.snapshot);
        EXPECT_EQ(held.known, s.known) << step;
        EXPECT_EQ(held.detectedNote, s.note) << step;
        EXPECT_EQ(held.currentHz, s.hz) << step;
        ++step;
    }
}

TEST(PluginViewText, SixteenHighNotesFitTheSlot) {
    // The track list starts empty because count and notes are set directly below, filling every
    // slot of the array.
    StatusSnapshot s = Snapshot(kPitchShift, 57, 440.0f, {});
    s.trackCount = 16;
    for (int32_t& n : s.notes) n = 118;  // A#9
    ViewTexts texts;
    BuildViewTexts(s, kNoVoicedPitch, texts);
    // The longest chord here: 16 names of 3 characters and 15 spaces make 63 characters, 64 with
    // the terminator. 118 = 9 * 12 + 10 is A#9.
    std::string expected = "A#9";
    for (int i = 1; i < 16; ++i) expected += " A#9";
    EXPECT_EQ(texts.lines[kChordLine], expected);
    s.trackCount = 99;  // out of range: the sixteen tracks there are
    // The same texts object is used again, so the second build must overwrite the line rather than
    // append to it.
    BuildViewTexts(s, kNoVoicedPitch, texts);
    EXPECT_EQ(texts.lines[kChordLine], expected);
}

}  // namespace
}  // namespace zk
