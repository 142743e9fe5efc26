// The voice stage written the plain way: each voice's ratio from its settings,
// then bin by bin the target position, its floor and fraction, four
// interpolated adds and the rotor update, no runs, no batching. It is the
// reference the signal core's stage is checked against and the arithmetic of
// the benchmarks' floor kernel.
// Written apart from dsp/ on purpose: a reference sharing the code it checks would agree with its faults.
#pragma once

#include "dsp/voices.h"

namespace zk::reference {

// The shift ratio of voice v; false when the voice is skipped this frame (no
// frequency; in Harmonizer mode, also while the first track has note 0).
bool PlainVoiceRatio(const VoiceStageInput& in, int32_t v, double& ratio);

// Same contract as zk::ShiftVoices.
void PlainShiftVoices(const VoiceStageInput& in, VoiceRotors& rotors, BinState& bins,
                      float* outputSpectrum);

}  // namespace zk::reference
