// Note names and the note code, in one place for every text that names a note:
// the value texts, the status lines and the render tool's options. Pure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk {

// "C", "C#", "D", ... "B": the pitch class of a semitone 0..11 above C.
extern const char* const kPitchClassNames[12];

// The name of a NoteNumber's pitch class (any note, negative ones too).
const char* PitchClassName(int32_t note);

// Whether a byte is a note code: octave 0..9 in the high nibble, semitone
// 1..12 in the low one.
bool IsNoteCode(int32_t code);

// "C4", "A#5" for a note code; "none" for a byte that is no note code.
// `slot` holds at least kNoteCodeNameSize bytes; returns it (or the fixed text).
constexpr std::size_t kNoteCodeNameSize = 8;
const char* NoteCodeName(int32_t code, char* slot);

// A letter A-G (either case) with an optional '#' or 'b', the first `length`
// characters of `text`; the semitone above C may leave 0..11 (Cb is -1, B# 12).
// Returns how many characters it read, 0 when there is no pitch class.
std::size_t ParsePitchClass(const char* text, std::size_t length, int32_t& semitone);

// A whole note name, pitch class and octave 0-9 ("A4" is 0x4A), into a note
// code. False when it is malformed or lies outside C0..B9.
bool ParseNoteName(const char* text, std::size_t length, int32_t& code);

}  // namespace zk
