// The byte blocks a host writes parameter values into, and how one batch of
// them updates the signal path's state. Plain functions: every glue that
// drives a signal path calls these, so equal bytes give equal state.
#pragma once

#include <cstdint>

#include "dsp/spectral_state.h"
#include "harmony/scales.h"  // SelectScale
#include "harmony/settings.h"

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

// Velocity byte 0..128 to amplitude: velocity / 128.
float VelocityToAmplitude(uint8_t velocity);
// Detune byte 0..128 (64 = none) to a frequency ratio: 2^((detune - 64) / 1200).
float DetuneToRatio(uint8_t detune);

// Takes every global byte that is not its no-value, in table order; a BaseNote
// re-seeds or clears the tracker. Returns whether anything changed that the
// status window shows. The caller holds the state lock.
bool ApplyGlobalBytes(const GlobalParams& bytes, Settings& settings, PitchTracker& tracker);

// Takes one track's bytes into voice `voice` (velocity, detune, then note).
// Returns whether its note changed. The caller holds the state lock.
bool ApplyTrackBytes(const TrackParams& bytes, int32_t voice, VoiceParams& voices);

}  // namespace zk
