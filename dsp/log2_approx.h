// Fast base-2 logarithm and power for levels, pure and branch-light: good to
// about 1e-5 (log2) and 2e-5 relative (exp2), far finer than any level decision
// made with them, and a few times cheaper than the C library's.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/float_bits.h"

namespace zk {

// log2(x) for finite x > 0 (the smallest normal float for anything smaller).
inline float ApproxLog2(float x) {
    constexpr float kSmallestNormal = 1.17549435e-38f;
    const float positive = x > kSmallestNormal ? x : kSmallestNormal;
    const uint32_t bits = BitsOf(positive);
    const auto exponent = static_cast<int32_t>((bits >> 23) & 0xFFu) - 127;
    const double mantissa = FloatOf((bits & 0x007FFFFFu) | 0x3F800000u);  // [1, 2)
    // log2(m) = 2 atanh(t) / ln 2 with t = (m - 1) / (m + 1) <= 1/3.
    const double t = (mantissa - 1.0) / (mantissa + 1.0);
    const double t2 = t * t;
    const double series = t * (1.0 + t2 * (1.0 / 3.0 + t2 * (1.0 / 5.0 + t2 * (1.0 / 7.0 + t2 / 9.0))));
    return static_cast<float>(exponent + 2.8853900817779268 * series);
}

// 2^x for x in [-126, 127] (clamped there).
inline float ApproxExp2(float x) {
    const double bounded = x < -126.0f ? -126.0 : (x > 127.0f ? 127.0 : static_cast<double>(x));
    const double whole = std::floor(bounded);
    const double f = (bounded - whole) * 0.6931471805599453;  // ln 2^fraction
    const double power = 1.0 + f * (1.0 + f * (0.5 + f * (1.0 / 6.0 + f * (1.0 / 24.0 +
                         f * (1.0 / 120.0 + f * (1.0 / 720.0 + f / 5040.0))))));
    const auto scaleBits = static_cast<uint32_t>(static_cast<int32_t>(whole) + 127) << 23;
    return static_cast<float>(power * FloatOf(scaleBits));
}

}  // namespace zk
