/*
 * Turns a snapshot into the five lines of text. BuildStatusTexts empties the slots, limits the
 * track count and derives one Settings that all the formatters share; the formatters that walk
 * steps or tracks add one entry at a time through Append. A line points either into its slot or at
 * a fixed text, so a copied StatusTexts would still point into the first one's slots.
 */
#include "ui/status_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "harmony/harmony_target.h"
#include "harmony/note_names.h"
#include "harmony/pitch.h"
#include "harmony/scales.h"
#include "ui/status_dialog_layout.h"

namespace zk {

const char* const kStatusLineLabels[kStatusLineCount] = {
    ZK_LABEL_SCALE_DEGREES, ZK_LABEL_SCALE_NOTES, ZK_LABEL_CHORD_DEGREES, ZK_LABEL_INPUT_PITCH,
    ZK_LABEL_GENERATED_CHORD,
};

namespace {

const char kNoValueText[] = "-";
const char kPitchDetectOffText[] = "PD disabled";

// The major scale's steps, against which the degree texts place their accidentals.
constexpr int32_t kReferenceStepCount = 7;
const int32_t kReferenceSteps[kReferenceStepCount] = {0, 2, 4, 5, 7, 9, 11};

// Truncates toward zero; NaN gives 0 and out-of-range values saturate.
int32_t ToInt(double x) {
    if (std::isnan(x)) return 0;
    // The bounds are tested before the cast, because converting a double that does not fit an
    // int32_t is undefined.
    if (x <= -2147483648.0) return INT32_MIN;
    if (x >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(x);
}

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
int32_t RoundHalfUp(double x) { return ToInt(std::floor(x + 0.5)); }

// The status lines name notes in lower case: "c", "c#".
struct LowerCaseName {
    char text[3];
};

// Copies at most two characters into a zeroed array of three, so the name is always terminated. It
// is returned by value, and callers use its text within the same expression.
LowerCaseName NoteName(int32_t note) {
    LowerCaseName name{};
    const char* upper = PitchClassName(note);
    for (int i = 0; i < 2 && upper[i] != '\0'; ++i) {
        name.text[i] = upper[i] >= 'A' && upper[i] <= 'Z' ? static_cast<char>(upper[i] - 'A' + 'a') : upper[i];
    }
    return name;
}

// Rounds down below zero as well: notes 0 to 11 give 2, -1 gives 1 and -24 gives 0.
int32_t OctaveNumber(int32_t note) { return FloorDiv(note, 12) + 2; }

// Appends an entry, cutting it off where the slot would overflow.
void Append(char* slot, const char* entry) {
    const std::size_t used = std::strlen(slot);
    // One byte is kept for the terminator, so a slot holds 127 characters; once it is full, room
    // is 0 and further entries vanish without error.
    const std::size_t room = kStatusSlotSize - 1 - used;
    std::size_t length = std::strlen(entry);
    if (length > room) length = room;
    std::memcpy(slot + used, entry, length);
    slot[used + length] = '\0';
}

// Tells only the direction, not the distance: an offset of 3 or 3.5 against 4 is "b" alike.
const char* Accidental(float offset, int32_t reference) {
    const float ref = static_cast<float>(reference);
    if (offset == ref) return "";
    return offset < ref ? "b" : "#";
}

}  // namespace

int32_t ScaleNoteClass(const Settings& settings, int32_t k) {
    const float step = ScaleDegreeSemitone(settings.scaleOffsets, k, settings.scaleSteps, settings.ScaleShift);
    // The step is rounded before the root is added, then wrapped into 0..11: step 11 on root 2 is
    // 13, so class 1.
    return ((RoundHalfUp(step) + settings.Root) % 12 + 12) % 12;
}

int32_t GeneratedChordNote(const Settings& settings, int32_t track, int32_t note, int32_t detectedNote) {
    return RoundHalfUp(VoiceTargetNote(track, note, detectedNote, settings));
}

// Two counters run here: i numbers the scale's steps and is what gets printed, while cursor walks
// the major scale and moves on only after an entry. Offsets 0 2 3 5 7 8 10 give "1 2 b3 4 5 b6 b7
// ". After a skipped step, the next one is compared with the same reference.
const char* FormatScaleDegrees(char* slot, const Settings& settings) {
    char entry[kStatusSlotSize];
    int32_t cursor = 0;
    for (int32_t i = 1; i <= settings.scaleSteps && cursor < kReferenceStepCount; ++i) {
        const int32_t v = ToInt(ScaleDegreeSemitone(settings.scaleOffsets, i - 1,
                                                    settings.scaleSteps, settings.ScaleShift));
        const int32_t ref = kReferenceSteps[cursor];
        const char* mark = v == ref ? "" : v == ref - 1 ? "b" : v == ref + 1 ? "#" : nullptr;
        if (mark == nullptr) continue;  // too far from the reference: no entry, cursor stays
        std::snprintf(entry, sizeof entry, "%s%d ", mark, static_cast<int>(i));
        Append(slot, entry);
        ++cursor;
    }
    return slot;
}

const char* FormatScaleNotes(char* slot, const Settings& settings) {
    char entry[kStatusSlotSize];
    for (int32_t k = 0; k < settings.scaleSteps; ++k) {
        std::snprintf(entry, sizeof entry, "%s ", NoteName(ScaleNoteClass(settings, k)).text);
        Append(slot, entry);
    }
    return slot;
}

// Splits each note into an octave q and a remainder r of 0..11 above kFirstDegreeNote, then names
// the highest step not above r, which relies on ascending offsets. In a major scale, 16 above that
// note is q 1, r 4, so "3+1 ". The offsets are read directly, without ScaleShift.
const char* FormatChordDegrees(char* slot, const Settings& settings, const int32_t* notes,
                               int32_t trackCount) {
    // The first track decides for the whole line: if its note is 0, the others are not shown. It
    // is read before trackCount is looked at, so notes needs at least one element.
    if (notes[0] == 0) return kNoValueText;
    char entry[kStatusSlotSize];
    const float* offsets = settings.scaleOffsets;
    // Capped at seven because k also indexes kReferenceSteps.
    const int32_t degreeCount =
        settings.scaleSteps < kReferenceStepCount ? settings.scaleSteps : kReferenceStepCount;
    for (int32_t t = 0; t < trackCount; ++t) {
        const int32_t n = notes[t];
        if (n == 0) continue;
        const int32_t q = FloorDiv(n - kFirstDegreeNote, 12);
        const float r = static_cast<float>(n - kFirstDegreeNote - 12 * q);
        int32_t k = 0;
        while (k + 1 < degreeCount && offsets[k + 1] <= r) ++k;
        const char* mark = Accidental(offsets[k], kReferenceSteps[k]);
        const int degree = static_cast<int>(k + 1);
        const int octave = static_cast<int>(q);
        if (q == 0) {
            std::snprintf(entry, sizeof entry, "%s%d ", mark, degree);
        } else if (q > 0) {
            std::snprintf(entry, sizeof entry, "%s%d+%d ", mark, degree, octave);
        } else {
            // A negative octave brings its own minus sign: one below kFirstDegreeNote in a major
            // scale is q -1, r 11, so "7-1 ".
            std::snprintf(entry, sizeof entry, "%s%d%d ", mark, degree, octave);
        }
        Append(slot, entry);
    }
    return slot;
}

const char* FormatInputPitch(char* slot, int32_t pitchDetect, int32_t detectedNote, float currentHz) {
    if (pitchDetect == 0) return kPitchDetectOffText;
    // Must come before the logarithm, which has no finite value for 0.
    if (currentHz == 0.0f) return kNoValueText;
    const double hz = static_cast<double>(currentHz);
    const double cents = 1200.0 * std::log2(hz / NoteToFrequency(static_cast<double>(detectedNote)));
    char entry[kStatusSlotSize];
    // The first "-" separates name and octave and is no sign, whereas the cents always carry one:
    // 445 Hz against a note of 440 Hz reads "+19.6 (445.00 Hz)".
    std::snprintf(entry, sizeof entry, "%s-%d%+1.1f (%1.2f Hz)", NoteName(detectedNote).text,
                  static_cast<int>(OctaveNumber(detectedNote)), cents, hz);
    Append(slot, entry);
    return slot;
}

const char* FormatGeneratedChord(char* slot, const Settings& settings, int32_t detectedNote,
                                 const int32_t* notes, int32_t trackCount) {
    if (detectedNote == 0 || notes[0] == 0) return kNoValueText;
    char entry[kStatusSlotSize];
    for (int32_t t = 0; t < trackCount; ++t) {
        const int32_t n = notes[t];
        if (n == 0) continue;
        const int32_t f = GeneratedChordNote(settings, t, n, detectedNote);
        const int32_t o = OctaveNumber(f);
        // Octave 0 gets no suffix: a generated note of 0 ends in "+2", -24 in nothing and -36 in
        // "-1".
        if (o > 0) {
            std::snprintf(entry, sizeof entry, "%s+%d ", NoteName(f).text, static_cast<int>(o));
        } else if (o < 0) {
            std::snprintf(entry, sizeof entry, "%s%d ", NoteName(f).text, static_cast<int>(o));
        } else {
            std::snprintf(entry, sizeof entry, "%s ", NoteName(f).text);
        }
        Append(slot, entry);
    }
    return slot;
}

Settings SettingsOf(const StatusSnapshot& snapshot) {
    Settings settings{};
    settings.PitchDtct = snapshot.pitchDetect;
    settings.Mode = snapshot.mode;
    settings.Root = snapshot.root;
    SelectScale(settings, snapshot.scale >= 0 && snapshot.scale < kScaleCount ? snapshot.scale : 0);
    settings.ScaleShift = snapshot.scaleShift;
    settings.VonkHack = snapshot.vonkHack;
    return settings;
}

void BuildStatusTexts(const StatusSnapshot& snapshot, StatusTexts& texts) {
    // Append looks for the end of the existing text, so without this a second build would continue
    // the previous lines.
    for (auto& slot : texts.slots) slot[0] = '\0';
    // Bounds the formatters' walk through notes: -1 becomes 0 and 20 becomes 16.
    const int32_t trackCount =
        snapshot.trackCount < 0 ? 0 : (snapshot.trackCount > 16 ? 16 : snapshot.trackCount);
    const Settings settings = SettingsOf(snapshot);
    texts.lines[0] = FormatScaleDegrees(texts.slots[0], settings);
    texts.lines[1] = FormatScaleNotes(texts.slots[1], settings);
    texts.lines[2] = FormatChordDegrees(texts.slots[2], settings, snapshot.notes, trackCount);
    texts.lines[3] = FormatInputPitch(texts.slots[3], settings.PitchDtct, snapshot.detectedNote,
                                      snapshot.currentHz);
    texts.lines[4] = FormatGeneratedChord(texts.slots[4], settings, snapshot.detectedNote,
                                          snapshot.notes, trackCount);
}

}  // namespace zk
