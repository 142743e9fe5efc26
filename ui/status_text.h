// The five lines of the status window, formatted from a snapshot of the
// machine. Pure formatting into caller-owned 128-byte slots; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "boundary/status_snapshot.h"
#include "harmony/settings.h"

namespace zk {

constexpr std::size_t kStatusSlotSize = 128;
constexpr int kStatusLineCount = 5;

// The settings a snapshot stands for, its scale looked up in the scale table
// (an index out of range reads as scale 0).
Settings SettingsOf(const StatusSnapshot& snapshot);

// The notes behind the texts, for views that draw them. Step `k` (0..scaleSteps-1)
// of the shifted scale on the root, as a pitch class 0..11 (C = 0).
int32_t ScaleNoteClass(const Settings& settings, int32_t k);
// The rounded NoteNumber that track `track` with note `note` generates over `detectedNote`.
int32_t GeneratedChordNote(const Settings& settings, int32_t track, int32_t note, int32_t detectedNote);

// Each builder expects an empty slot and returns the text to show: the slot,
// or one of the fixed texts "-" and "PD disabled".
const char* FormatScaleDegrees(char* slot, const Settings& settings);
const char* FormatScaleNotes(char* slot, const Settings& settings);
const char* FormatChordDegrees(char* slot, const Settings& settings, const int32_t* notes,
                               int32_t trackCount);
const char* FormatInputPitch(char* slot, int32_t pitchDetect, int32_t detectedNote, float currentHz);
const char* FormatGeneratedChord(char* slot, const Settings& settings, int32_t detectedNote,
                                 const int32_t* notes, int32_t trackCount);

// The five lines in the window's order of controls 1000, 1003, 1001, 1002, 1004
// (scale degrees, scale notes, chord degrees, input pitch, generated chord).
struct StatusTexts {
    char slots[kStatusLineCount][kStatusSlotSize];
    const char* lines[kStatusLineCount];
};

// Empties the slots and runs the five builders in their order.
void BuildStatusTexts(const StatusSnapshot& snapshot, StatusTexts& texts);

// The window's label of each line, in the order of StatusTexts::lines.
extern const char* const kStatusLineLabels[kStatusLineCount];

}  // namespace zk
