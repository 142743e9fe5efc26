/*
 * Converts between note codes and their names in both directions. ParseNoteName builds on
 * ParsePitchClass, which may leave the octave, and brings the result back into range before
 * packing it. Codes store the semitone plus one, so the name table is indexed with the low nibble
 * less one.
 */
#include "harmony/note_names.h"

#include <cstdio>

namespace zk {
namespace {

// Semitone of each letter A..G above C.
constexpr int32_t kLetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7};

}  // namespace

const char* const kPitchClassNames[12] = {"C", "C#", "D", "D#", "E", "F",
                                          "F#", "G", "G#", "A", "A#", "B"};

// The added 12 handles the negative remainder of C++: -1 gives 11, "B".
const char* PitchClassName(int32_t note) { return kPitchClassNames[(note % 12 + 12) % 12]; }

bool IsNoteCode(int32_t code) {
    const int32_t octave = code >> 4;
    const int32_t semitone = code & 15;
    return code >= 1 && code <= 255 && octave <= 9 && semitone >= 1 && semitone <= 12;
}

const char* NoteCodeName(int32_t code, char* slot) {
    // The slot stays untouched here, so callers must use the returned pointer and not the slot.
    if (!IsNoteCode(code)) return "none";
    // A note code's octave is one digit.
    std::snprintf(slot, kNoteCodeNameSize, "%s%c", kPitchClassNames[(code & 15) - 1],
                  static_cast<char>('0' + (code >> 4)));
    return slot;
}

std::size_t ParsePitchClass(const char* text, std::size_t length, int32_t& semitone) {
    if (length == 0) return 0;
    const char letter = text[0] >= 'a' && text[0] <= 'z' ? static_cast<char>(text[0] - 'a' + 'A') : text[0];
    if (letter < 'A' || letter > 'G') return 0;
    semitone = kLetterSemitones[letter - 'A'];
    if (length > 1 && text[1] == '#') {
        ++semitone;
        return 2;
    }
    // Only a lower-case 'b' in second place is a flat, so "bb" reads as B flat, 10.
    if (length > 1 && text[1] == 'b') {
        --semitone;
        return 2;
    }
    return 1;
}

bool ParseNoteName(const char* text, std::size_t length, int32_t& code) {
    int32_t semitone = 0;
    const std::size_t used = ParsePitchClass(text, length, semitone);
    if (used == 0 || used + 1 != length || text[used] < '0' || text[used] > '9') return false;
    int32_t octave = text[used] - '0';
    // Cb and B# cross into the neighbouring octave.
    if (semitone < 0) {
        // Cb4 becomes semitone 11 of octave 3, code 0x3C; B#4 becomes 0x51.
        semitone += 12;
        --octave;
    } else if (semitone > 11) {
        semitone -= 12;
        ++octave;
    }
    // Checked after the crossing, so Cb0 and B#9 are rejected.
    if (octave < 0 || octave > 9) return false;
    code = (octave << 4) | (semitone + 1);
    return true;
}

}  // namespace zk
