// The voice stage written the plain way: bin by bin, the target position,
// its floor and fraction, four interpolated adds and the rotor update for
// every bin, no runs, no batching. It is both the arithmetic of the floor
// kernel and the scalar version the machine's stage is checked against over
// whole streams.
#pragma once

#include "dsp/voices.h"

namespace zk::bench {

// Same contract as zk::ShiftVoices.
void PlainShiftVoices(const VoiceStageInput& in, VoiceRotors& rotors, BinState& bins,
                      float* outputSpectrum);

}  // namespace zk::bench
