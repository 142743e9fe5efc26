// How one batch of the byte blocks a host writes (boundary/parameter_blocks.h)
// updates the signal path's state. Plain functions: every glue that drives a
// signal path calls these, so equal bytes give equal state.
#pragma once

#include <cstdint>

#include "boundary/parameter_blocks.h"
#include "dsp/spectral_state.h"
#include "harmony/scales.h"  // SelectScale
#include "harmony/settings.h"

namespace zk {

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
