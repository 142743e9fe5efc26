// Fixed sizes of the signal path.
#pragma once

#include <cstdint>

namespace zk {

constexpr int kFrameLength = 2048;      // samples per analysis frame, points per transform
constexpr int kBinCount = 1025;         // bins 0..1024 of a 2048-point real transform
constexpr int kHopLength = 256;         // frame advance and output per frame
constexpr int kChunkLength = 256;       // largest piece of a host block handled at once
constexpr int kVoiceCount = 16;         // one voice per track
constexpr int kLatencySamples = 2048;   // output lags input by exactly this much
constexpr float kSilenceThreshold = 0.0001f;

// Work modes of the process calls: 0 idle, 1 silent but reporting audible,
// 2 silence in, 3 (or anything else) normal work.
enum WorkMode : int32_t { kModeIdle = 0, kModeSilentTrue = 1, kModeSilence = 2, kModeWork = 3 };

}  // namespace zk
