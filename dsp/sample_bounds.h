// The bounds of samples entering the signal path (and of the dry signal a
// host mixes beside it): nothing non-finite or absurdly large gets in.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/float_bits.h"

namespace zk {

namespace intake {
// Far above any real signal (about +150 dB over full scale), low enough that
// no transform of the frame can overflow single precision.
constexpr float kLargestSample = 1.0e9f;

// A finite sample clamped to ±largest (a zero keeps its sign); anything else is
// cleared by its bits (an exponent of all ones marks infinities and NaNs).
// Without branches or library calls, so that a loop over samples vectorises.
inline float Bound(float sample, float largest) {
    const float clamped = std::min(std::max(sample, -largest), largest);
    const uint32_t finite = 0u - static_cast<uint32_t>((BitsOf(sample) & 0x7F800000u) != 0x7F800000u);
    return FloatOf(BitsOf(clamped) & finite);
}

// Non-finite input is taken as silence and absurd input is bounded, so that
// nothing non-finite can reach the tracker, the rotors or the accumulator.
inline float Sanitize(float sample) { return Bound(sample, kLargestSample); }
}  // namespace intake

}  // namespace zk
