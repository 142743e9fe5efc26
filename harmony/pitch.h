// Pitch units: NoteNumber is equal-tempered semitones above C0 (16.3516 Hz);
// C4 = 48, A4 = 57, C5 = 60. Pure functions, callable from any thread.
#pragma once

#include <cstdint>

namespace zk {

using NoteNumber = int32_t;

// Division rounded toward minus infinity (C++ `/` rounds toward zero); b > 0.
constexpr int32_t FloorDiv(int32_t a, int32_t b) {
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The one-byte note code of the note parameters: high nibble octave,
// low nibble semitone 1..12. Code 1 is C0 (0), 0x4A is A4 (57).
constexpr NoteNumber NoteCodeToNumber(uint8_t code) {
    return (code & 15) + 12 * (code >> 4) - 1;
}

// 16.3516 * 2^(note / 12), with 16.3516 held as a float and 1/12 as a double.
double NoteToFrequency(double note);

// 69 + 12 * log2(hz / 880); fractional, not rounded. hz must be > 0.
double FrequencyToNote(double hz);

}  // namespace zk
