// Peer pitch shifters from Debian's packages, for comparison only: one
// instance per voice, each fed the same mono blocks of 256 samples and asked
// for the ratio of its voice; their outputs are summed as the machine sums
// its voices. Native build only; the plug-in never links them.
#pragma once

#include <memory>

namespace zk::bench {

enum class Peer { kRubberBandR2, kRubberBandR3, kSoundTouch };
const char* PeerName(Peer peer);

class PeerVoices {
public:
    virtual ~PeerVoices() = default;
    // One block of kBlockLength samples (full scale 1.0) through every voice.
    virtual void Process(const float* block) = 0;
};

std::unique_ptr<PeerVoices> MakePeerVoices(Peer peer, int voices);

}  // namespace zk::bench
