// Peer pitch shifters from Debian's packages, for comparison only: one
// instance per voice, each fed the same mono blocks of 256 samples and asked
// for the ratio of its voice; their outputs are summed as the machine sums
// its voices. Native build only; the plug-in never links them.
#pragma once

#include <memory>

#include "bench/bench_signals.h"

namespace zk::bench {

enum class Peer { kRubberBandR2, kRubberBandR3, kSoundTouch };
const char* PeerName(Peer peer);

class PeerVoices {
public:
    virtual ~PeerVoices() = default;
    // One block of the length the voices were made for (full scale 1.0) through every voice.
    virtual void Process(const float* block) = 0;
};

// `blockLength` samples per Process call (at most 4096), at `sampleRate`.
std::unique_ptr<PeerVoices> MakePeerVoices(Peer peer, int voices, int blockLength = kBlockLength,
                                           int sampleRate = kSampleRate);

}  // namespace zk::bench
