#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/float_bits.h"
#include "dsp/hop_rotation.h"

namespace zk {
namespace {

// HopRotations of `shifts`, given as positions with ratio - 1 = 1, which keeps each as it is.
struct Rotations {
    explicit Rotations(const std::vector<float>& given)
        : shifts(given.size()), cosA(given.size()), sinA(given.size()), unsettled(given.size()) {
        HopRotations(given.data(), static_cast<int32_t>(given.size()), 1.0f, shifts.data(), cosA.data(),
                     sinA.data(), unsettled.data());
    }
    std::vector<float> shifts, cosA, sinA;
    std::vector<int32_t> unsettled;
};

// The rotation must equal the C library's cos and sin of the hop angle rounded to float,
// bit for bit: no tolerance.
void ExpectLibraryValues(const std::vector<float>& shifts) {
    const Rotations rotations(shifts);
    for (size_t r = 0; r < shifts.size(); ++r) {
        const double angle = HopAngle(shifts[r]);
        ASSERT_EQ(BitsOf(rotations.shifts[r]), BitsOf(shifts[r])) << "shift " << shifts[r];
        ASSERT_EQ(BitsOf(rotations.cosA[r]), BitsOf(static_cast<float>(std::cos(angle))))
            << "cos at shift " << shifts[r];
        ASSERT_EQ(BitsOf(rotations.sinA[r]), BitsOf(static_cast<float>(std::sin(angle))))
            << "sin at shift " << shifts[r];
    }
}

// Every 4099th float bit pattern from +0 to the largest finite float, and the negatives
// but -0 (see below).
std::vector<float> StrideThroughEveryFloat() {
    std::vector<float> shifts{0.0f};
    const uint32_t infinityBits = BitsOf(std::numeric_limits<float>::infinity());
    for (uint32_t bits = 4099; bits < infinityBits; bits += 4099) {
        shifts.push_back(FloatOf(bits));
        shifts.push_back(-FloatOf(bits));
    }
    return shifts;
}

TEST(HopRotations, EqualTheLibraryWhereRoundingIsTight) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A shift of 2 bins turns by about pi/2, so shifts near multiples of 2 put cos or sin near 0;
    // 65536 is the polynomial's last shift, the float after it the library's first.
    std::vector<float> shifts = {0.0f,     1e-45f,   1e-38f,    1e-10f,   0.5f,     1.0f,
                                 2.0f,     4.0f,     -4.0f,     6.0f,     8.0f,     1023.0f,
                                 -1023.0f, 2048.0f,  65534.0f,  65536.0f, -65536.0f, 1e6f,
                                 3e38f,    -3e38f,   inf,       -inf,     nan};
    for (const float base : {2.0f, 4.0f, 1000.0f, 4096.0f, 65536.0f}) {
        shifts.push_back(std::nextafter(base, 0.0f));
        shifts.push_back(std::nextafter(base, inf));
    }
    ExpectLibraryValues(shifts);
}

// The one shift the polynomial gives another sign: the sine of -0 comes out +0 where the
// library keeps -0. The stage never shifts by -0: positions are positive and a ratio of 1
// makes (ratio - 1) +0.
TEST(HopRotations, MinusZeroTurnsByNothing) {
    const Rotations rotations({-0.0f});
    EXPECT_EQ(BitsOf(rotations.cosA[0]), BitsOf(1.0f));
    EXPECT_EQ(rotations.sinA[0], 0.0f);
}

TEST(HopRotations, EqualTheLibraryOnAStrideThroughEveryFloatShift) {
    ExpectLibraryValues(StrideThroughEveryFloat());
}

TEST(HopRotations, ThePolynomialSettlesAlmostEveryShiftUpToItsLimit) {
    std::vector<float> shifts;
    for (const float shift : StrideThroughEveryFloat()) {
        if (std::abs(shift) <= 65536.0f) shifts.push_back(shift);
    }
    const std::vector<float> beyond = {65537.0f, -1e6f, std::numeric_limits<float>::infinity()};
    shifts.insert(shifts.end(), beyond.begin(), beyond.end());
    const Rotations rotations(shifts);
    int64_t unsettled = 0;
    for (size_t r = 0; r + beyond.size() < shifts.size(); ++r) unsettled += rotations.unsettled[r];
    // About one in a million lies too close to a rounding boundary for the polynomial.
    EXPECT_LT(static_cast<double>(unsettled), 1e-4 * static_cast<double>(shifts.size()));
    for (size_t r = shifts.size() - beyond.size(); r < shifts.size(); ++r) {
        EXPECT_EQ(rotations.unsettled[r], 1) << "shift " << shifts[r];
    }
}

TEST(HopRotations, TheShiftIsTheRatioMinusOneTimesThePositionRoundedToFloat) {
    const float positions[] = {1.0f, 3.3f, 511.7f, 1022.9f};
    const float ratiosMinusOne[] = {-0.75f, 0.0594630944f, 0.333f, 3.0f};
    for (const float ratioMinusOne : ratiosMinusOne) {
        float shifts[4], cosA[4], sinA[4];
        int32_t unsettled[4];
        HopRotations(positions, 4, ratioMinusOne, shifts, cosA, sinA, unsettled);
        for (int r = 0; r < 4; ++r) {
            const float expected = static_cast<float>(static_cast<double>(ratioMinusOne) * positions[r]);
            EXPECT_EQ(BitsOf(shifts[r]), BitsOf(expected)) << ratioMinusOne << " x " << positions[r];
            EXPECT_EQ(BitsOf(cosA[r]), BitsOf(static_cast<float>(std::cos(HopAngle(expected)))));
        }
    }
}

}  // namespace
}  // namespace zk
