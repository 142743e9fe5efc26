// MIDI note numbers as plug-in hosts show them (A4 = 69 = 440 Hz) against the
// machine's NoteNumber (C0 = 0, A4 = 57) and its one-byte note codes. Pure.
#pragma once

#include <cstdint>

#include "harmony/pitch.h"

namespace zk {

constexpr int kMidiA4 = 69;
// The machine counts from C0, MIDI 12; MIDI 0..11 lie below its lowest note.
constexpr int kMidiOfNoteNumberZero = 12;
constexpr int kLowestMidiNote = kMidiOfNoteNumberZero;
constexpr int kHighestMidiNote = 127;

constexpr NoteNumber MidiToNoteNumber(int midiNote) { return midiNote - kMidiOfNoteNumberZero; }
constexpr int NoteNumberToMidi(NoteNumber note) { return note + kMidiOfNoteNumberZero; }

// Whether a MIDI note has a note code (C0 .. G9, MIDI 12..127).
constexpr bool MidiNoteHasCode(int midiNote) {
    return midiNote >= kLowestMidiNote && midiNote <= kHighestMidiNote;
}

// The note code of a MIDI note that has one: octave in the high nibble,
// semitone 1..12 in the low one. NoteCodeToNumber inverts it.
constexpr uint8_t MidiToNoteCode(int midiNote) {
    const NoteNumber note = MidiToNoteNumber(midiNote);
    return static_cast<uint8_t>(((note / 12) << 4) | (note % 12 + 1));
}

static_assert(MidiToNoteCode(kMidiA4) == 0x4A, "A4 is the machine's note code 0x4A");
static_assert(NoteCodeToNumber(MidiToNoteCode(kMidiA4)) == 57, "A4 is NoteNumber 57");
static_assert(MidiToNoteCode(72) == 0x51, "C5 is note code 0x51");

// MIDI velocity 1..127 onto the machine's level in 128ths, 127 = full level (128).
constexpr uint8_t VelocityToLevel(int velocity) {
    return static_cast<uint8_t>((velocity * 128 + 63) / 127);
}

}  // namespace zk
