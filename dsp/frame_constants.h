// Fixed sizes of the signal path.
#pragma once

#include <cstdint>

#include "boundary/machine_stream.h"  // frame, hop, latency and work modes

namespace zk {

constexpr int kBinCount = 1025;    // bins 0..1024 of a 2048-point real transform
constexpr int kChunkLength = 256;  // largest piece of a host block handled at once
constexpr int kVoiceCount = 16;    // one voice per track
constexpr float kSilenceThreshold = 0.0001f;

}  // namespace zk
