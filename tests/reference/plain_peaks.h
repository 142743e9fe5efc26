// Peak picking and onset marking written the plain way, bin by bin with one
// branch per decision: the reference the signal core's versions are checked
// against bit for bit, and the benchmarks' yardstick.
// Written apart from dsp/ on purpose: a reference sharing the code it checks would agree with its faults.
#pragma once

#include "dsp/peaks.h"

namespace zk::reference {

// Same contracts as zk::PickPeaks and zk::MarkOnsetBins.
void PlainPickPeaks(const float* magnitudes, const float* frameSpectrum, const float* rampSpectrum,
                    PeakList& peaks);
void PlainMarkOnsetBins(const PeakList& peaks, const float* magnitudes, BinState& bins,
                        VoiceRotors& rotors, int32_t trackCount);

}  // namespace zk::reference
