/*
 * Checks the text lines built from a status snapshot, both through the single formatters and
 * through BuildStatusTexts, which fills one slot per line. The formatter tests run tables of
 * cases: each case gets a fresh empty slot, and ExpectLine compares the returned text and where it
 * is stored. The later tests go through MakeSnapshot and check line order, stale slot contents,
 * independence from the scale shift, and the limits of a slot's length.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <initializer_list>

#include "harmony/scales.h"
#include "ui/status_text.h"

namespace zk {
namespace {

// Used as indices into ScaleTable, so the order here must match the table's.
enum ScaleIndex { kDiatonic, kHarmMinor, kHarmMajor, kMelMinor, kMelMajor, kDblHarmMajor, kDblHarmMinor, kBlues };

// Takes the offsets and step count from the table row of the same index, so the scale number and
// its steps cannot disagree.
Settings Scale(int index, int32_t root = 0, int32_t shift = 0, int32_t vonk = 0) {
    return Settings{1, 1, root, index, shift, vonk, ScaleTable[index].offsets, ScaleTable[index].stepCount};
}

// Up to 16 track notes, zero-filled like the snapshot's.
struct Tracks {
    // Zero marks a track without a note, so unused entries must stay zero.
    int32_t notes[16] = {};
    int32_t count = 0;
    Tracks(std::initializer_list<int32_t> list) {
        for (int32_t n : list) notes[count++] = n;
    }
};

// A builder returns its slot holding the text, or a fixed text and leaves the slot empty.
void ExpectLine(const char* result, const char* slot, const std::string& expected) {
    EXPECT_EQ(std::string(result), expected);
    // The expected text decides which storage rule applies: these two are constants outside the
    // slot, so the pointers must differ.
    if (expected == "-" || expected == "PD disabled") {
        EXPECT_NE(result, slot);
        EXPECT_EQ(slot[0], '\0');
    } else {
        EXPECT_EQ(result, slot);
    }
}

// The shift starts the scale on a later step and spells it against the major scale; a shift of 7
// brings the seven-step diatonic scale back to its start. A line can have fewer entries than the
// scale has steps: blues prints six at shift 0 but three at shift 2.
TEST(StatusText, ScaleDegrees) {
    const struct { int scale; int32_t shift; const char* text; } cases[] = {
        {kDiatonic, 0, "1 2 3 4 5 6 7 "},         {kDiatonic, 1, "1 2 b3 4 5 6 b7 "},
        {kHarmMinor, 0, "1 2 b3 4 5 b6 7 "},      {kHarmMajor, 0, "1 2 3 4 5 b6 7 "},
        {kMelMinor, 0, "1 2 b3 4 5 6 7 "},        {kMelMajor, 0, "1 2 3 4 5 b6 b7 "},
        {kDblHarmMajor, 0, "1 b2 3 4 5 b6 7 "},   {kDblHarmMinor, 0, "1 2 b3 #4 5 b6 7 "},
        {kBlues, 0, "1 #2 #3 #4 5 #6 "},          {kHarmMinor, 6, "1 b2 b3 b4 b5 b6 "},
        {kDblHarmMajor, 6, "1 b2 #4 #5 #6 7 "},   {kBlues, 2, "1 b2 #4 "},
        {kDiatonic, 7, "1 2 3 4 5 6 7 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " shift " << c.shift);
        char slot[kStatusSlotSize] = "";
        ExpectLine(FormatScaleDegrees(slot, Scale(c.scale, 0, c.shift)), slot, c.text);
    }
}

// The root names the first note whatever the shift, which only rotates the intervals. Blues has
// steps 0 3 5 6 7 10; shift 2 starts at 5 and gives 0 1 2 5 7 10, which on root 7 reads g g# a c d
// f. All six are listed here, unlike in the degrees line.
TEST(StatusText, ScaleNotes) {
    const struct { int scale; int32_t root, shift; const char* text; } cases[] = {
        {kDiatonic, 0, 0, "c d e f g a b "},      {kDiatonic, 2, 1, "d e f g a b c "},
        {kHarmMinor, 9, 0, "a b c d e f g# "},    {kBlues, 7, 2, "g g# a c d f "},
        {kDblHarmMajor, 4, 0, "e f g# a b c d# "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " root " << c.root << " shift " << c.shift);
        char slot[kStatusSlotSize] = "";
        ExpectLine(FormatScaleNotes(slot, Scale(c.scale, c.root, c.shift)), slot, c.text);
    }
}

// Notes count from 60, with the octave rounded down: 59 is one below, so it reads 7-1, and 119 is
// 59 above, four octaves and 11 semitones, so 7+4. A note between two steps takes the lower one,
// as 64 does in harmonic minor (b3). A zero note is skipped, but a zero in the first track empties
// the whole line.
TEST(StatusText, ChordDegrees) {
    const struct { int scale; Tracks tracks; const char* text; } cases[] = {
        {kDiatonic, {60, 64, 67, 72, 48}, "1 3 5 1+1 1-1 "},
        {kHarmMinor, {60, 63, 67, 70}, "1 b3 5 b6 "},
        {kHarmMinor, {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71}, "1 1 2 b3 b3 4 4 5 b6 b6 b6 7 "},
        {kBlues, {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71}, "1 1 1 #2 #2 #3 #4 5 5 5 #6 #6 "},
        {kDiatonic, {59, 47, 35, 119}, "7-1 7-2 7-3 7+4 "},
        {kDiatonic, {60, 0, 67}, "1 5 "},
        {kDiatonic, {0, 64, 67}, "-"},
        {kDiatonic, {}, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char slot[kStatusSlotSize] = "";
        ExpectLine(FormatChordDegrees(slot, Scale(c.scale), c.tracks.notes, c.tracks.count), slot, c.text);
    }
}

// Note 57 is 440 Hz, and the printed octave is the note divided by 12, rounded down, plus 2: 57
// gives 6 and -1 gives 1. The signed number is the deviation in cents, so 446 Hz reads +23.4; an
// exact 440 Hz keeps a minus sign on its zero. A disabled detector takes precedence over a missing
// pitch.
TEST(StatusText, InputPitch) {
    const struct { int32_t pitchDetect, detected; float hz; const char* text; } cases[] = {
        {1, 57, 446.0f, "a-6+23.4 (446.00 Hz)"}, {1, 57, 430.0f, "a-6-39.8 (430.00 Hz)"},
        {1, 57, 440.0f, "a-6-0.0 (440.00 Hz)"},  {1, 3, 20.0f, "d#-2+48.7 (20.00 Hz)"},
        {1, -1, 15.5f, "b-1+7.4 (15.50 Hz)"},    {1, 57, 0.0f, "-"},
        {0, 57, 440.0f, "PD disabled"},          {0, 0, 0.0f, "PD disabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char slot[kStatusSlotSize] = "";
        ExpectLine(FormatInputPitch(slot, c.pitchDetect, c.detected, c.hz), slot, c.text);
    }
}

// The detected note is lowered to a scale step, then each track moves it by scale steps, not
// semitones: from 57 (a+6), tracks 60 64 67 give a, c and e. With vonk set, the first entry keeps
// the unsnapped note (58 stays a#) while the others still build on the snapped one. Octave 0
// prints no number, hence the bare "d" for -22. A detected note of 0 or an empty first track gives
// "-".
TEST(StatusText, GeneratedChord) {
    const struct {
        int scale;
        int32_t root, shift, detected, vonk;
        Tracks tracks;
        const char* text;
    } cases[] = {
        {kDiatonic, 0, 0, 57, 0, {60, 64, 67}, "a+6 c+7 e+7 "},
        {kDiatonic, 0, 0, 58, 0, {60, 64, 67}, "a+6 c+7 e+7 "},
        {kDiatonic, 0, 0, 58, 1, {60, 64, 67}, "a#+6 c+7 e+7 "},
        {kDiatonic, 0, 0, 57, 0, {60, 0, 67}, "a+6 e+7 "},
        {kDiatonic, 0, 0, 3, 0, {36, 24, 12, 60}, "d d-1 d-2 d+2 "},
        {kDiatonic, 0, 0, 3, 1, {36, 24, 12, 60}, "d# d-1 d-2 d+2 "},
        {kDiatonic, 11, 0, 119, 0, {60, 72, 84}, "b+11 b+12 b+13 "},
        {kHarmMinor, 9, 0, 57, 0, {60, 64, 67, 72, 48}, "a+6 c+7 e+7 a+7 a+5 "},
        {kDiatonic, 2, 1, 62, 0, {60, 62, 64, 67}, "d+7 e+7 f+7 a+7 "},
        {kDiatonic, 0, 0, -22, 0, {60}, "d "},
        {kDiatonic, 0, 0, 0, 0, {60, 64, 67}, "-"},
        {kDiatonic, 0, 0, 57, 1, {0, 64, 67}, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char slot[kStatusSlotSize] = "";
        ExpectLine(FormatGeneratedChord(slot, Scale(c.scale, c.root, c.shift, c.vonk), c.detected,
                                        c.tracks.notes, c.tracks.count),
                   slot, c.text);
    }
}

// The frequency stays at 440 Hz whatever `detected` is, and vonkHack stays 0.
StatusSnapshot MakeSnapshot(int32_t detected, int scale, int32_t root, int32_t shift, Tracks tracks) {
    StatusSnapshot s{};
    s.currentHz = 440.0f;
    s.detectedNote = detected;
    s.pitchDetect = 1;
    s.mode = 1;
    s.root = root;
    s.scale = scale;
    s.scaleShift = shift;
    s.trackCount = tracks.count;
    // The size comes from the destination, so Tracks must hold at least as many notes as the
    // snapshot.
    std::memcpy(s.notes, tracks.notes, sizeof s.notes);
    return s;
}

TEST(StatusText, BuildsTheFiveLinesInOrder) {
    StatusTexts texts;
    BuildStatusTexts(MakeSnapshot(57, kDiatonic, 0, 0, {60, 64, 67}), texts);
    const char* const expected[kStatusLineCount] = {
        "1 2 3 4 5 6 7 ", "c d e f g a b ", "1 3 5 ", "a-6-0.0 (440.00 Hz)", "a+6 c+7 e+7 ",
    };
    const char* const labels[kStatusLineCount] = {
        "Selected scale:", "Scale as notes:", "Selected chord:", "Input pitch:", "Generated chord:",
    };
    for (int i = 0; i < kStatusLineCount; ++i) {
        // Each line must point into its own slot, not merely hold the right text.
        EXPECT_EQ(texts.lines[i], texts.slots[i]) << i;
        EXPECT_STREQ(texts.lines[i], expected[i]);
        EXPECT_STREQ(kStatusLineLabels[i], labels[i]);
    }
}

TEST(StatusText, BuildEmptiesSlotsAndShowsFixedTexts) {
    StatusTexts texts;
    // Filled with junk so that a slot left untouched by a fixed text would show.
    std::memset(texts.slots, 'x', sizeof texts.slots);
    StatusSnapshot snapshot = MakeSnapshot(0, kBlues, 7, 2, {});
    snapshot.pitchDetect = 0;
    BuildStatusTexts(snapshot, texts);
    EXPECT_STREQ(texts.lines[0], "1 b2 #4 ");
    EXPECT_STREQ(texts.lines[1], "g g# a c d f ");
    for (int i = 2; i < kStatusLineCount; ++i) EXPECT_EQ(texts.slots[i][0], '\0') << i;
    EXPECT_STREQ(texts.lines[2], "-");
    EXPECT_STREQ(texts.lines[3], "PD disabled");
    EXPECT_STREQ(texts.lines[4], "-");
}

// Chord degrees are named from the unshifted scale. The notes include ones between scale steps and
// in other octaves, so rounding is covered too.
TEST(StatusText, ShiftNeverChangesChordDegrees) {
    for (int scale = 0; scale < kScaleCount; ++scale) {
        StatusTexts unshifted;
        BuildStatusTexts(MakeSnapshot(57, scale, 4, 0, {60, 61, 63, 66, 68, 70, 71, 48, 84}), unshifted);
        for (int32_t shift = 1; shift <= 7; ++shift) {
            StatusTexts shifted;
            BuildStatusTexts(MakeSnapshot(57, scale, 4, shift, {60, 61, 63, 66, 68, 70, 71, 48, 84}), shifted);
            EXPECT_STREQ(shifted.lines[2], unshifted.lines[2]) << scale << " " << shift;
        }
    }
}

TEST(StatusText, LongestLinesFitTheSlot) {
    // 16 entries of "b3+1 " (chord degrees, 80 chars) and of "a#+14 " (generated chord, A# major
    // on 154, 96 chars).
    Tracks marked{75, 75, 75, 75, 75, 75, 75, 75, 75, 75, 75, 75, 75, 75, 75, 75};
    Tracks high{60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
    std::string chord, generated;
    for (int i = 0; i < 16; ++i) {
        chord += "b3+1 ";
        generated += "a#+14 ";
    }
    StatusTexts texts;
    BuildStatusTexts(MakeSnapshot(154, kHarmMinor, 10, 0, marked), texts);
    EXPECT_EQ(texts.lines[2], chord);

    // Called directly because this case needs a different scale from the snapshot's, and vonk set.
    char slot[kStatusSlotSize] = "";
    EXPECT_EQ(std::string(FormatGeneratedChord(slot, Scale(kDiatonic, 10, 0, 1), 154, high.notes, 16)),
              generated);
}

// 1000059 is 999999 above 60, which is 83333 octaves and 3 semitones, hence "b3+83333 ". Sixteen
// such entries need 144 characters.
TEST(StatusText, OverlongEntriesAreCutAtTheSlotEnd) {
    // Far-off notes give entries like "b3+83333 ": 16 of them exceed a slot.
    Tracks far{1000059, 1000059, 1000059, 1000059, 1000059, 1000059, 1000059, 1000059,
               1000059, 1000059, 1000059, 1000059, 1000059, 1000059, 1000059, 1000059};
    StatusTexts texts;
    std::memset(texts.slots, 'x', sizeof texts.slots);
    // Only the slot under test is emptied; the others keep their filler.
    texts.slots[0][0] = '\0';
    FormatChordDegrees(texts.slots[0], Scale(kHarmMinor), far.notes, far.count);
    EXPECT_EQ(std::strlen(texts.slots[0]), kStatusSlotSize - 1);
    EXPECT_EQ(std::string(texts.slots[0], 9), "b3+83333 ");
    // The neighbouring slot's first byte shows whether the text or its terminator ran over the
    // end.
    EXPECT_EQ(texts.slots[1][0], 'x');
}

}  // namespace
}  // namespace zk
