// The byte blocks a host writes parameter values into: one byte per global
// parameter and three per track, in table order, and the byte codes of notes
// and of "no new value".
#pragma once

#include <cstdint>

namespace zk {

// Note codes of the note parameters, and the no-value of the byte parameters.
constexpr uint8_t kNoteNoValue = 0;
constexpr uint8_t kNoteOff = 255;
constexpr uint8_t kByteNoValue = 255;

// One byte per global parameter, in table order, no gaps.
struct GlobalParams {
    uint8_t pitchDtct;
    uint8_t mode;
    uint8_t root;
    uint8_t scale;
    uint8_t scaleShift;
    uint8_t vonkHack;
    uint8_t baseNote;
};

// One block per track: note code, velocity, detune.
struct TrackParams {
    uint8_t note;
    uint8_t velocity;
    uint8_t detune;
};

static_assert(sizeof(GlobalParams) == 7, "global parameter block is 7 bytes");
static_assert(sizeof(TrackParams) == 3, "track parameter block is 3 bytes");

}  // namespace zk
