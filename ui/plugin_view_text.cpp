/*
 * Turns one status snapshot, plus the last voiced pitch kept by the caller, into lines of text.
 * BuildViewTexts drives it: ShownPitchOf picks the live or the held pitch, SoundingChordOf derives
 * the notes from the same choice, and small formatters write each result into its own slot.
 * Nothing is remembered here between calls, so a view has to carry the result of FollowVoicedPitch
 * from snapshot to snapshot for holding to work.
 */
#include "ui/plugin_view_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "harmony/note_names.h"
#include "harmony/pitch.h"

namespace zk {
namespace {

const char kNoValueText[] = "-";
const char kDetectorOffText[] = "detector off";

// Writes entries one after another into a slot, cutting off what would overflow it.
class SlotWriter {
public:
    explicit SlotWriter(char* slot) : slot_(slot) { slot_[0] = '\0'; }

    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // Only the terminator still fits, so later entries are dropped whole.
        if (used_ + 1 >= kStatusSlotSize) return;
        std::va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(slot_ + used_, kStatusSlotSize - used_, format, args);
        va_end(args);
        if (written < 0) return;
        used_ += static_cast<std::size_t>(written);
        // vsnprintf returns the length the full text would have had. Without this clamp, used_
        // would pass the end after a cut and the next size subtraction would wrap around.
        if (used_ >= kStatusSlotSize) used_ = kStatusSlotSize - 1;
    }
    // An entry of a list: a space before every entry but the first.
    void AddNote(int32_t note) {
        char name[kMusicalNoteNameSize];
        Add(used_ == 0 ? "%s" : " %s", FormatMusicalNoteName(name, note));
    }
    const char* Text() const { return slot_; }

private:
    char* slot_;
    std::size_t used_ = 0;
};

int32_t TrackCountOf(const StatusSnapshot& snapshot) {
    // The count bounds loops over snapshot.notes, so it is held to 0..kSnapshotNoteCount here.
    if (snapshot.trackCount < 0) return 0;
    return snapshot.trackCount > kSnapshotNoteCount ? kSnapshotNoteCount : snapshot.trackCount;
}

// The pitch classes of the shifted scale on its root: "C D E F G A B".
const char* FormatScaleNames(char* slot, const Settings& settings) {
    SlotWriter writer(slot);
    for (int32_t k = 0; k < settings.scaleSteps; ++k) {
        writer.Add(k == 0 ? "%s" : " %s", PitchClassName(ScaleNoteClass(settings, k)));
    }
    return writer.Text();
}

// "A4 -2.8 cents (439.29 Hz)".
const char* FormatShownPitch(char* slot, const ShownPitch& pitch) {
    const double hz = static_cast<double>(pitch.currentHz);
    // Distance from the detected note's exact pitch: 439.29 Hz against 440 Hz gives 1200 *
    // log2(0.99839), about -2.8.
    const double cents = 1200.0 * std::log2(hz / NoteToFrequency(static_cast<double>(pitch.detectedNote)));
    // In tenths, and no "-0.0" for a pitch a hair flat.
    double tenths = std::round(cents * 10.0) / 10.0;
    // Negative zero compares equal to 0.0, so -0.04 cents, rounded to -0.0, prints as "+0.0"; so
    // does a NaN or infinity.
    if (tenths == 0.0 || !std::isfinite(tenths)) tenths = 0.0;
    char name[kMusicalNoteNameSize];
    SlotWriter writer(slot);
    writer.Add("%s %+.1f cents (%.2f Hz)", FormatMusicalNoteName(name, pitch.detectedNote), tenths, hz);
    return writer.Text();
}

const char* FormatChord(char* slot, const SoundingChord& chord) {
    // Returns a constant and leaves the slot untouched, so callers must use the returned pointer.
    if (chord.count == 0) return kNoValueText;
    SlotWriter writer(slot);
    for (int32_t i = 0; i < chord.count; ++i) writer.AddNote(chord.notes[i]);
    return writer.Text();
}

}  // namespace

const char* FormatMusicalNoteName(char* slot, int32_t note) {
    // Floor division keeps octaves right below zero: note -1 gives octave -1, where truncation
    // would give 0.
    std::snprintf(slot, kMusicalNoteNameSize, "%s%d", PitchClassName(note), static_cast<int>(FloorDiv(note, 12)));
    return slot;
}

VoicedPitch FollowVoicedPitch(const VoicedPitch& last, const StatusSnapshot& snapshot) {
    // Detection switched off also keeps the old pitch, so it can be held again once detection
    // returns.
    if (snapshot.pitchDetect == 0 || snapshot.currentHz == 0.0f) return last;
    return VoicedPitch{true, snapshot.detectedNote, snapshot.currentHz};
}

ShownPitch ShownPitchOf(const StatusSnapshot& snapshot, const VoicedPitch& last) {
    // Without detection the tracker holds the base note (or its last pitch):
    // the voices follow that, unheld.
    if (snapshot.currentHz != 0.0f) return ShownPitch{true, false, snapshot.detectedNote, snapshot.currentHz};
    if (snapshot.pitchDetect != 0 && last.known) return ShownPitch{true, true, last.detectedNote, last.currentHz};
    return ShownPitch{false, false, 0, 0.0f};
}

SoundingChord SoundingChordOf(const StatusSnapshot& snapshot, const VoicedPitch& last) {
    SoundingChord chord{};
    const int32_t trackCount = TrackCountOf(snapshot);
    if (snapshot.mode == 0) {
        // PitchShift: each voice sings its track's note, whatever the input's.
        for (int32_t t = 0; t < trackCount; ++t) {
            // Notes are packed without gaps, so an entry's index can differ from its track number.
            if (snapshot.notes[t] != 0) chord.notes[chord.count++] = snapshot.notes[t];
        }
        return chord;
    }
    // Harmonizer: the first track's note gates every voice.
    const ShownPitch pitch = ShownPitchOf(snapshot, last);
    if (!pitch.shown || trackCount == 0 || snapshot.notes[0] == 0) return chord;
    const Settings settings = SettingsOf(snapshot);
    for (int32_t t = 0; t < trackCount; ++t) {
        if (snapshot.notes[t] == 0) continue;
        // Takes the track index t, not the packed position in the chord.
        chord.notes[chord.count++] = GeneratedChordNote(settings, t, snapshot.notes[t], pitch.detectedNote);
    }
    chord.held = pitch.held;
    return chord;
}

// Entries of lines may point into this same object's slots, so a plain copy of texts would still
// refer to the original.
void BuildViewTexts(const StatusSnapshot& snapshot, const VoicedPitch& last, ViewTexts& texts) {
    for (int i = 0; i < kStatusLineCount; ++i) {
        texts.slots[i][0] = '\0';
        texts.dimmed[i] = false;
    }
    const Settings settings = SettingsOf(snapshot);
    texts.lines[0] = FormatScaleDegrees(texts.slots[0], settings);
    texts.lines[1] = FormatScaleNames(texts.slots[1], settings);
    texts.lines[2] = FormatChordDegrees(texts.slots[2], settings, snapshot.notes, TrackCountOf(snapshot));
    const ShownPitch pitch = ShownPitchOf(snapshot, last);
    // Tested before pitch.shown: a base note may still supply a pitch, which the chord below uses
    // although this line reads "detector off".
    if (snapshot.pitchDetect == 0) {
        texts.lines[kInputPitchLine] = kDetectorOffText;
    } else if (pitch.shown) {
        texts.lines[kInputPitchLine] = FormatShownPitch(texts.slots[kInputPitchLine], pitch);
        texts.dimmed[kInputPitchLine] = pitch.held;
    } else {
        texts.lines[kInputPitchLine] = kNoValueText;
    }
    const SoundingChord chord = SoundingChordOf(snapshot, last);
    texts.lines[kChordLine] = FormatChord(texts.slots[kChordLine], chord);
    texts.dimmed[kChordLine] = chord.held;
}

}  // namespace zk
