// The five lines as the plug-ins' status views show them (the LV2 UI, and the
// other plug-in formats' views): the status window's lines read as a musician
// reads them. Notes carry the octave musicians count (A4 = 440 Hz, C4 = middle
// C), the chord is the one the voices sound in either mode (in PitchShift mode
// the tracks' own notes), and the input pitch is held, dimmed, while the input
// is silent. The Windows status window keeps the machine's texts
// (ui/status_text.h). Pure formatting into the caller's slots; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "boundary/status_snapshot.h"
#include "ui/status_text.h"

namespace zk {

// "A4", "C#5", "B-1": a NoteNumber's pitch class and octave (C4 = 48).
constexpr std::size_t kMusicalNoteNameSize = 16;
const char* FormatMusicalNoteName(char* slot, int32_t note);

// The last voiced input pitch: what a view keeps from one snapshot to the next.
struct VoicedPitch {
    bool known;
    int32_t detectedNote;
    float currentHz;
};
constexpr VoicedPitch kNoVoicedPitch{false, 0, 0.0f};

// `last` after `snapshot`: the snapshot's pitch while detection is on and the
// input voiced, `last` otherwise.
VoicedPitch FollowVoicedPitch(const VoicedPitch& last, const StatusSnapshot& snapshot);

// The NoteNumbers the voices sound, in track order (tracks without a note
// left out). `held`: they follow the held pitch of a silent input.
struct SoundingChord {
    int32_t notes[kSnapshotNoteCount];
    int32_t count;
    bool held;
};
// PitchShift: the tracks' notes. Harmonizer: the harmony over the input's note
// (or the held one), none while the first track has no note.
SoundingChord SoundingChordOf(const StatusSnapshot& snapshot, const VoicedPitch& last);

// The input pitch a view shows: the snapshot's while voiced, else the held one.
struct ShownPitch {
    bool shown;
    bool held;
    int32_t detectedNote;
    float currentHz;
};
ShownPitch ShownPitchOf(const StatusSnapshot& snapshot, const VoicedPitch& last);

// The lines in StatusTexts' order, labelled as there (kStatusLineLabels).
struct ViewTexts {
    char slots[kStatusLineCount][kStatusSlotSize];
    const char* lines[kStatusLineCount];
    bool dimmed[kStatusLineCount];  // shows a value held from the last voiced input
};

// Line indexes, as in StatusTexts.
constexpr int kInputPitchLine = 3;
constexpr int kChordLine = 4;

void BuildViewTexts(const StatusSnapshot& snapshot, const VoicedPitch& last, ViewTexts& texts);

}  // namespace zk
