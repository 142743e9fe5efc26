// Fast base-2 logarithm for levels, pure and branch-free in float (a loop of
// them vectorises): good to about 1e-6 absolute, far finer than any level
// decision made with it, and several times cheaper than the C library's.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/float_bits.h"

namespace zk {

// log2(x), x clamped to the normal floats (zero, negatives and denormals count
// as the smallest, infinities and NaNs as the largest).
inline float ApproxLog2(float x) {
    constexpr int32_t kSmallestNormalBits = 0x00800000;
    constexpr int32_t kLargestBits = 0x7F7FFFFF;
    const int32_t bits =
        std::min(std::max(static_cast<int32_t>(BitsOf(x)), kSmallestNormalBits), kLargestBits);
    const auto exponent = static_cast<float>((bits >> 23) - 127);
    const float mantissa = FloatOf((static_cast<uint32_t>(bits) & 0x007FFFFFu) | 0x3F800000u);  // [1, 2)
    // log2(m) = 2 atanh(t) / ln 2 with t = (m - 1) / (m + 1) <= 1/3.
    const float t = (mantissa - 1.0f) / (mantissa + 1.0f);
    const float t2 = t * t;
    const float series =
        t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    return exponent + 2.88539008f * series;
}

}  // namespace zk
