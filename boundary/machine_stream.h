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

#include <cstdint>

namespace zk {

constexpr int kFrameLength = 2048;     // samples per analysis frame
constexpr int kHopLength = 256;        // frame advance
constexpr int kLatencySamples = 2048;  // output lags input by exactly this much

// Work modes of the process calls: 0 idle, 1 silent but reporting audible,
// 2 silence in, 3 (or anything else) normal work.
enum WorkMode : int32_t { kModeIdle = 0, kModeSilentTrue = 1, kModeSilence = 2, kModeWork = 3 };

}  // namespace zk
