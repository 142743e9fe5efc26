// A fixed ring of 8192 float slots (8191 usable). Copies at most two
// contiguous pieces per operation; never allocates.
#pragma once

#include <cstdint>

namespace zk {

struct SampleRing {
    static constexpr int32_t kSlots = 8192;

    SampleRing() = default;
    // A ring lives inside its signal path; a copy of one is never intended.
    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    int32_t Fill() const;
    void Write(const float* source, int32_t count);          // stores what fits
    int32_t Read(float* destination, int32_t count);         // shortfall arrives as 0.0
    void Peek(float* destination, int32_t count) const;
    void Skip(int32_t count);
    void Clear() { readIndex = writeIndex = 0; }

    int32_t readIndex;
    int32_t writeIndex;
    float samples[kSlots];
};

}  // namespace zk
