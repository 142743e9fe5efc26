// How the machine streams, as a host sees it: the work modes of ProcessMono and
// ProcessStereo (WorkMode), the frame it waits for (kFrameLength), the hop
// after which each further frame runs (kHopLength) and the delay of its
// output (kLatencySamples, also reported by GetDelay). Hosts read these from
// here rather than keeping numbers of their own.
//
// Frame k runs in the process call during which the count of samples (or
// pairs) handed in since the last reset reaches kFrameLength + k * kHopLength;
// it analyses input samples k * kHopLength .. k * kHopLength + kFrameLength - 1.
#pragma once

#include "dsp/frame_constants.h"
