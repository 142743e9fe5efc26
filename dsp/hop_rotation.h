// The hop rotation of the voice stage: for every region, the phase its shift
// gathers over one hop, as cos and sin rounded to float. Each value is the C
// library's cos or sin of that angle rounded to float, bit for bit; a
// polynomial gives most of them, the library the rest.
#pragma once

#include <cstdint>

namespace zk {

constexpr double kHopAngleStep = 0.0015339807880859375;  // 3.141592654 / 2048
constexpr double kHopLengthSamples = 256.0;

// The phase a shift of `shift` bins gathers over one hop.
inline double HopAngle(float shift) {
    return 2.0 * static_cast<double>(shift) * kHopAngleStep * kHopLengthSamples;
}

// For every region r of [0, count): its shift, (ratio - 1) rounded to float times
// positions[r], stored as float, and static_cast<float>(std::cos(HopAngle(shift)))
// and the same of std::sin, bit for bit (for a shift of -0 the sine is +0, the library's
// -0: the stage never makes that shift). unsettled[r] (`count` entries) ends 1 where region r's values
// came from the library, 0 where the polynomial settled them.
void HopRotations(const float* positions, int32_t count, float ratioMinusOne, float* shifts,
                  float* cosA, float* sinA, int32_t* unsettled);

}  // namespace zk
