// The most recent samples of a stream, addressed by their absolute position in
// it (0 is the first sample after a reset). The capacity, a power of two, is
// fixed when the ring is made; nothing afterwards allocates. Every sample is
// stored twice, a capacity apart, so that the samples of any span of positions
// lie side by side in memory (Span) and loops over them need no wrap.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

namespace zk {

class LiveRing {
public:
    // At least `minimumCapacity` samples (allocates: call at creation only).
    explicit LiveRing(int32_t minimumCapacity) {
        int32_t capacity = 16;
        while (capacity < minimumCapacity) capacity *= 2;
        samples_.reset(new float[2 * static_cast<size_t>(capacity)]);
        mask_ = capacity - 1;
        Clear();
    }
    // A ring is owned by one engine part; a copy would share nothing it expects.
    LiveRing(const LiveRing&) = delete;
    LiveRing& operator=(const LiveRing&) = delete;

    // Every slot back to 0, position 0.
    void Clear() {
        std::fill(samples_.get(), samples_.get() + 2 * (mask_ + 1), 0.0f);
        written_ = 0;
    }
    void Push(float sample) {
        const auto slot = static_cast<size_t>(written_ & mask_);
        samples_[slot] = sample;
        samples_[slot + static_cast<size_t>(mask_) + 1] = sample;
        ++written_;
    }
    // The sample at `position`; valid for the last Capacity() positions written
    // (older ones read as whatever overwrote them, positions before 0 as 0 after a reset).
    float At(int64_t position) const { return samples_[static_cast<size_t>(position & mask_)]; }
    // The samples at `position` and the Capacity() - 1 after it, side by side:
    // Span(p)[i] is At(p + i) for 0 <= i < Capacity().
    const float* Span(int64_t position) const { return samples_.get() + (position & mask_); }
    int64_t Written() const { return written_; }
    int32_t Capacity() const { return mask_ + 1; }

private:
    std::unique_ptr<float[]> samples_;
    int32_t mask_ = 0;
    int64_t written_ = 0;
};

}  // namespace zk
