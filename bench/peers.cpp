/*
 * Runs the same voices through two pitch-shifting libraries behind one interface. Each voice has
 * its own library object, fed the same block and then drained, and what comes out is summed into a
 * mix that is cleared for every block. The library objects keep audio between calls, so blocks
 * must be handed over in order, and each must hold the block length given at construction.
 */
#include "bench/peers.h"

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <vector>

#include "bench/bench_signals.h"

namespace zk::bench {

const char* PeerName(Peer peer) {
    switch (peer) {
        case Peer::kRubberBandR2: return "rubberband-r2";
        case Peer::kRubberBandR3: return "rubberband-r3";
        case Peer::kSoundTouch: return "soundtouch";
    }
    return "?";
}

namespace {

using RubberBand::RubberBandStretcher;

// Real-time mode, no threads of its own, otherwise the library's defaults.
class RubberBandVoices final : public PeerVoices {
public:
    // The time ratio stays 1.0 and only the pitch ratio differs between voices. The scratch holds
    // four blocks, but at least 4 * 256 = 1024 samples, so that small blocks still drain in few
    // calls.
    RubberBandVoices(bool finer, int voices, int blockLength, int sampleRate)
        : blockLength_(static_cast<size_t>(blockLength)),
          mix_(blockLength_),
          scratch_(4 * std::max<size_t>(blockLength_, kBlockLength)) {
        const RubberBandStretcher::Options options =
            RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever |
            (finer ? RubberBandStretcher::OptionEngineFiner : RubberBandStretcher::OptionEngineFaster);
        for (int v = 0; v < voices; ++v) {
            stretchers_.push_back(std::make_unique<RubberBandStretcher>(
                static_cast<size_t>(sampleRate), 1, options, 1.0, VoiceRatio(v)));
            stretchers_.back()->setMaxProcessSize(blockLength_);
        }
    }

    void Process(const float* block) override {
        std::fill(mix_.begin(), mix_.end(), 0.0f);
        for (auto& stretcher : stretchers_) {
            const float* in = block;
            // The library takes one pointer per channel, so a mono block goes in as the address of
            // a single pointer; false says that more input will follow.
            stretcher->process(&in, blockLength_, false);
            // Take what is ready (a block's worth on average), at most the scratch.
            int available = stretcher->available();
            while (available > 0) {
                float* out = scratch_.data();
                const auto n = static_cast<size_t>(std::min<int>(available, static_cast<int>(scratch_.size())));
                const size_t got = stretcher->retrieve(&out, n);
                // A batch can be up to four blocks long, so the bound keeps the sum inside mix_.
                for (size_t i = 0; i < std::min<size_t>(got, mix_.size()); ++i) mix_[i] += scratch_[i];
                // Stops when nothing was retrieved, since a count that stayed positive would
                // otherwise keep the loop going for good.
                available = got == 0 ? 0 : stretcher->available();
            }
        }
    }

private:
    // Declared before mix_ and scratch_, whose sizes are computed from it during construction.
    size_t blockLength_;
    std::vector<std::unique_ptr<RubberBandStretcher>> stretchers_;
    std::vector<float> mix_;
    std::vector<float> scratch_;
};

class SoundTouchVoices final : public PeerVoices {
public:
    SoundTouchVoices(int voices, int blockLength, int sampleRate)
        : blockLength_(static_cast<unsigned>(blockLength)),
          mix_(blockLength_),
          scratch_(4 * std::max<unsigned>(blockLength_, kBlockLength)) {
        for (int v = 0; v < voices; ++v) {
            touches_.push_back(std::make_unique<soundtouch::SoundTouch>());
            soundtouch::SoundTouch& touch = *touches_.back();
            touch.setSampleRate(static_cast<unsigned>(sampleRate));
            touch.setChannels(1);
            touch.setPitch(VoiceRatio(v));
        }
    }

    void Process(const float* block) override {
        std::fill(mix_.begin(), mix_.end(), 0.0f);
        for (auto& touch : touches_) {
            touch->putSamples(block, blockLength_);
            unsigned got = 0;
            // Drains until SoundTouch reports zero samples, so no finished output piles up inside
            // it. Early blocks may yield nothing while it gathers input, and that voice then adds
            // nothing.
            while ((got = touch->receiveSamples(scratch_.data(), static_cast<unsigned>(scratch_.size()))) > 0) {
                for (unsigned i = 0; i < std::min(got, blockLength_); ++i) mix_[i] += scratch_[i];
            }
        }
    }

private:
    unsigned blockLength_;
    std::vector<std::unique_ptr<soundtouch::SoundTouch>> touches_;
    std::vector<float> mix_;
    std::vector<float> scratch_;
};

}  // namespace

// Gives the caller ownership; a value outside the enumeration yields null.
std::unique_ptr<PeerVoices> MakePeerVoices(Peer peer, int voices, int blockLength, int sampleRate) {
    switch (peer) {
        case Peer::kRubberBandR2:
            return std::make_unique<RubberBandVoices>(false, voices, blockLength, sampleRate);
        case Peer::kRubberBandR3:
            return std::make_unique<RubberBandVoices>(true, voices, blockLength, sampleRate);
        case Peer::kSoundTouch: return std::make_unique<SoundTouchVoices>(voices, blockLength, sampleRate);
    }
    return nullptr;
}

}  // namespace zk::bench
