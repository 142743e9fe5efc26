/*
 * Moves samples in and out of a circular buffer: Write advances one index, Read and Skip the
 * other, and Peek copies without moving either.
 */
#include "dsp/sample_ring.h"

#include <algorithm>
#include <cstring>

namespace zk {

int32_t SampleRing::Fill() const {
    const int32_t fill = writeIndex - readIndex;
    // Write index 100 and read index 8000 give -7900 + 8192 = 292 waiting samples.
    return fill < 0 ? fill + kSlots : fill;
}

void SampleRing::Write(const float* source, int32_t count) {
    // One slot stays free, since equal indices mean empty; samples beyond the room are dropped
    // from the end of source.
    const int32_t n = std::max(0, std::min(count, kSlots - 1 - Fill()));
    const int32_t first = std::min(n, kSlots - writeIndex);
    std::memcpy(samples + writeIndex, source, sizeof(float) * first);
    std::memcpy(samples, source + first, sizeof(float) * (n - first));
    writeIndex = (writeIndex + n) % kSlots;
}

void SampleRing::Peek(float* destination, int32_t count) const {
    count = std::max(count, 0);
    const int32_t n = std::min(count, Fill());
    const int32_t first = std::min(n, kSlots - readIndex);
    std::memcpy(destination, samples + readIndex, sizeof(float) * first);
    std::memcpy(destination + first, samples, sizeof(float) * (n - first));
    std::fill(destination + n, destination + count, 0.0f);
}

int32_t SampleRing::Read(float* destination, int32_t count) {
    const int32_t n = std::max(0, std::min(count, Fill()));
    // The copy must come before the index moves.
    Peek(destination, count);
    readIndex = (readIndex + n) % kSlots;
    return n;
}

void SampleRing::Skip(int32_t count) {
    readIndex = (readIndex + std::max(0, std::min(count, Fill()))) % kSlots;
}

}  // namespace zk
