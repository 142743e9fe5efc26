#include "dsp/hop_rotation.h"

#include <cmath>

#include "dsp/float_bits.h"
#include "dsp/simd_variants.h"

// A polynomial gives the library's float whenever every number within a slack around its
// value rounds to one float: the exact value lies within it (the polynomial is good to a few
// units in the last place), and so does the library's value (glibc is good to one unit;
// MinGW's x87 sincos to about one unit plus up to |quadrant count| x 1.4e-20 from its 66-bit
// pi, which the slack's second term covers seven times over). The rest, about one region in a
// million, and shifts beyond the limit, are handed to the library itself.

namespace zk {

namespace {

// (ratio - 1) rounded to float, times the position: stored as float.
inline float RegionShift(float ratioMinusOne, float position) {
    return static_cast<float>(static_cast<double>(ratioMinusOne) * position);
}

constexpr float kFastShiftLimit = 65536.0f;   // bins; quadrant counts stay below 2^16
constexpr double kRelativeSlack = 1e-15;
constexpr double kSlackPerQuadrant = 1e-19;
constexpr double kTwoOverPi = 0.63661977236758134308;
constexpr double kRoundingShifter = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
// pi/2 in three parts; the first two have 33 significant bits, so their products with a
// quadrant count below 2^20 are exact.
constexpr double kHalfPi1 = 1.57079632673412561417e+00;
constexpr double kHalfPi2 = 6.07710050630396597660e-11;
constexpr double kHalfPi3 = 2.02226624879595063154e-21;
// Minimax polynomials of sin and cos on [-pi/4, pi/4], error below 2^-58.
constexpr double kSin1 = -1.66666666666666324348e-01;
constexpr double kSin2 = 8.33333333332248946124e-03;
constexpr double kSin3 = -1.98412698298579493134e-04;
constexpr double kSin4 = 2.75573137070700676789e-06;
constexpr double kSin5 = -2.50507602534068634195e-08;
constexpr double kSin6 = 1.58969099521155010221e-10;
constexpr double kCos1 = 4.16666666666666019037e-02;
constexpr double kCos2 = -1.38888888888741095749e-03;
constexpr double kCos3 = 2.48015872894767294178e-05;
constexpr double kCos4 = -2.75573143513906633035e-07;
constexpr double kCos5 = 2.08757232129817482790e-09;
constexpr double kCos6 = -1.13596475577881948265e-11;

// Every number within `slack` of `value` rounds to the same float.
inline bool RoundsSurely(double value, double slack) {
    return BitsOf(static_cast<float>(value - slack)) == BitsOf(static_cast<float>(value + slack));
}

// Shift, cos and sin of every region; returns how many regions it could not settle (their
// `unsettled` entry is 1). No branches: the compiler vectorises it.
ZK_ALWAYS_INLINE int32_t HopRotationsLoop(const float* __restrict positions, int32_t count,
                                          float ratioMinusOne, float* __restrict shifts,
                                          float* __restrict cosA, float* __restrict sinA,
                                          int32_t* __restrict unsettled) {
    int32_t unsettledCount = 0;
    for (int32_t r = 0; r < count; ++r) {
        const float shift = RegionShift(ratioMinusOne, positions[r]);
        const double angle = HopAngle(shift);
        const double shifted = angle * kTwoOverPi + kRoundingShifter;
        const double quadrants = shifted - kRoundingShifter;  // nearest integer to angle / (pi/2)
        const uint64_t quadrant = BitsOf(shifted);             // its two low bits: quadrants mod 4
        const double x = ((angle - quadrants * kHalfPi1) - quadrants * kHalfPi2) - quadrants * kHalfPi3;
        // The polynomials in pairs of terms (Estrin's scheme): shorter chains of dependent
        // operations than Horner's, rounded as well, and the slack test decides the floats.
        const double z = x * x;
        const double z2 = z * z;
        const double sinTail =
            (kSin2 + z * kSin3) + z2 * ((kSin4 + z * kSin5) + z2 * kSin6);
        const double sinX = x + z * x * (kSin1 + z * sinTail);
        const double cosTail =
            z * ((kCos1 + z * kCos2) + z2 * ((kCos3 + z * kCos4) + z2 * (kCos5 + z * kCos6)));
        const double cosX = 1.0 - (0.5 * z - z * cosTail);
        // Odd quadrants swap sin and cos; quadrants 2 and 3 negate sin, 1 and 2 negate cos.
        const uint64_t swap = 0 - (quadrant & 1);
        const uint64_t sinBits = (BitsOf(cosX) & swap) | (BitsOf(sinX) & ~swap);
        const uint64_t cosBits = (BitsOf(sinX) & swap) | (BitsOf(cosX) & ~swap);
        const double sinValue = DoubleOf(sinBits ^ ((quadrant & 2) << 62));
        const double cosValue = DoubleOf(cosBits ^ (((quadrant + 1) & 2) << 62));

        const double floorSlack = kSlackPerQuadrant * std::abs(quadrants);
        const double cosSlack = kRelativeSlack * std::abs(cosValue) + floorSlack;
        const double sinSlack = kRelativeSlack * std::abs(sinValue) + floorSlack;
        const int32_t settled = static_cast<int32_t>(std::abs(shift) <= kFastShiftLimit) &
                                static_cast<int32_t>(RoundsSurely(cosValue, cosSlack)) &
                                static_cast<int32_t>(RoundsSurely(sinValue, sinSlack));
        shifts[r] = shift;
        cosA[r] = static_cast<float>(cosValue);
        sinA[r] = static_cast<float>(sinValue);
        unsettled[r] = 1 - settled;
        unsettledCount += 1 - settled;
    }
    return unsettledCount;
}

}  // namespace

void HopRotations(const float* positions, int32_t count, float ratioMinusOne, float* shifts,
                  float* cosA, float* sinA, int32_t* unsettled) {
    const int32_t unsettledCount = cpu::kVariantOf<&HopRotationsLoop>(
        positions, count, ratioMinusOne, shifts, cosA, sinA, unsettled);
    if (unsettledCount == 0) return;
    for (int32_t r = 0; r < count; ++r) {
        if (unsettled[r] == 0) continue;
        const double angle = HopAngle(shifts[r]);
        cosA[r] = static_cast<float>(std::cos(angle));
        sinA[r] = static_cast<float>(std::sin(angle));
    }
}

}  // namespace zk
