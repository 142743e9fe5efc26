// What a status view shows of a machine: its settings, the input pitch and the
// tracks' notes, as plain values (the scale as its index), so that a snapshot
// can cross a library boundary, be compared field by field and be sent as is.
#pragma once

#include <cstdint>

namespace zk {

constexpr int kSnapshotNoteCount = 16;

struct StatusSnapshot {
    int32_t pitchDetect;   // 0 off, non-zero on
    int32_t mode;          // 0 PitchShift, non-zero Harmonizer
    int32_t root;          // 0..11, C..B
    int32_t scale;         // index of the selected scale, 0..7
    int32_t scaleShift;    // 0..7
    int32_t vonkHack;      // 0 off, non-zero on
    float currentHz;       // the input pitch; 0 = none
    int32_t detectedNote;  // NoteNumber
    int32_t trackCount;    // 0..16
    int32_t notes[kSnapshotNoteCount];  // NoteNumbers; entries at and beyond trackCount are 0
};

}  // namespace zk
