#include "dsp/voices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "dsp/cpu_features.h"
#include "dsp/float_bits.h"
#include "dsp/index_compaction.h"
#include "harmony/harmony_target.h"
#include "harmony/pitch.h"

// How the stage is laid out, and why it computes exactly what the bin-by-bin description does.
//
// Per voice, three passes over the bins of the frame's regions:
//  1. The hop rotation of every region: float-rounded cos and sin of its angle, once per
//     region and voice, in one vectorised loop (see HopRotations).
//  2. For every bin, in one vectorised loop: the rotated and scaled product, the rotor
//     advance (kept for marked bins), the target bin n and fraction f of pos = |j + shift|.
//     Bins whose whole region lies at bin 1023 or beyond only advance their rotors.
//  3. The adds, bin by bin in ascending order, into an accumulator that holds each bin's real
//     and imaginary part side by side. Each output element receives the same adds in the same
//     order as in the bin-by-bin loop, so every sum is rounded as there, bit for bit.
//     Panned voices take the same adds, each term times the voice's two gains, into one
//     accumulator that holds a left and a right bin per slot: passes 1 and 2 run once.
// Every product and sum keeps its precision: double intermediates, float results.
//
// The vectorised loops are compiled twice, for the baseline instruction set (SSE2) and for
// AVX2, and the processor's is picked once at load (dsp/cpu_features.h). AVX2 does not include fused multiply-add,
// so both compute the same roundings; the AVX2 build only handles four doubles at a time.

namespace zk {

namespace {

constexpr double kHopAngleStep = 0.0015339807880859375;  // 3.141592654 / 2048
constexpr double kHopLengthSamples = 256.0;
constexpr double kDropPosition = 1023.0;    // content shifted to this bin or above is dropped
constexpr uint32_t kDropPositionHigh = 0x408FF800;  // upper word of 1023.0 as a double
constexpr int32_t kGainBins = 1024;         // binGains[0..1023] return to 1.0 after the stage
constexpr int32_t kStageBins = 1024;        // analysis bins a region can hold: 0..1023
constexpr int32_t kMaxRegions = 1024;       // capacity of a peak list

#if defined(__GNUC__)
#define ZK_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZK_TARGET_AVX2 __attribute__((target("avx2")))
#define ZK_FLATTEN __attribute__((flatten))
#else
#define ZK_ALWAYS_INLINE inline
#define ZK_TARGET_AVX2
#define ZK_FLATTEN
#endif


// Selections in the vectorised loops work on bits: a select between floating-point values
// would keep the compiler from vectorising them.
inline float Choose(bool first, float a, float b) {
    const uint32_t mask = 0u - static_cast<uint32_t>(first);
    return FloatOf((BitsOf(a) & mask) | (BitsOf(b) & ~mask));
}

// The phase a shift of `shift` bins gathers over one hop.
inline double HopAngle(float shift) {
    return 2.0 * static_cast<double>(shift) * kHopAngleStep * kHopLengthSamples;
}

// (ratio - 1) rounded to float, times the position: stored as float.
inline float RegionShift(float ratioMinusOne, float position) {
    return static_cast<float>(static_cast<double>(ratioMinusOne) * position);
}

// ---- Hop rotations: the float-rounded cos and sin of each region's hop angle ----
//
// They must be the C library's cos and sin rounded to float. A polynomial gives that same
// float whenever every number within a slack around its value rounds to one float: the
// exact value lies within it (the polynomial is good to a few units in the last place), and
// so does the library's value (glibc is good to one unit; MinGW's x87 sincos to about one
// unit plus up to |quadrant count| x 1.4e-20 from its 66-bit pi, which the slack's second term
// covers seven times over). The rest, about one region in a million, and shifts beyond the
// limit, are handed to the library itself.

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

ZK_TARGET_AVX2 int32_t HopRotationsAvx2(const float* positions, int32_t count, float ratioMinusOne,
                                        float* shifts, float* cosA, float* sinA, int32_t* unsettled) {
    return HopRotationsLoop(positions, count, ratioMinusOne, shifts, cosA, sinA, unsettled);
}

int32_t HopRotationsBaseline(const float* positions, int32_t count, float ratioMinusOne,
                             float* shifts, float* cosA, float* sinA, int32_t* unsettled) {
    return HopRotationsLoop(positions, count, ratioMinusOne, shifts, cosA, sinA, unsettled);
}

// Each vectorised loop's variant is picked once, while the library loads.
const auto kHopRotations = cpu::Pick(cpu::HasAvx2(), &HopRotationsBaseline, &HopRotationsAvx2);

void HopRotations(const float* positions, int32_t count, float ratioMinusOne, float* shifts,
                  float* cosA, float* sinA, int32_t* unsettled) {
    const int32_t unsettledCount = kHopRotations(positions, count, ratioMinusOne, shifts, cosA, sinA, unsettled);
    if (unsettledCount == 0) return;
    for (int32_t r = 0; r < count; ++r) {
        if (unsettled[r] == 0) continue;
        const double angle = HopAngle(shifts[r]);
        cosA[r] = static_cast<float>(std::cos(angle));
        sinA[r] = static_cast<float>(std::sin(angle));
    }
}

// ---- The frame's layout of regions ----

// Adjoining regions [firstRegion, endRegion) cover bins [firstBin, endBin).
struct Span {
    int32_t firstBin;
    int32_t endBin;
    int32_t firstRegion;
    int32_t endRegion;
};

// What of the peak list does not depend on the voice.
struct RegionLayout {
    int32_t spanCount;
    int32_t regionCount;
    int32_t firstBin;  // bins [firstBin, endBin) hold every region
    int32_t endBin;
    Span spans[kMaxRegions];
    alignas(32) float positions[kMaxRegions];
    int32_t startBins[kMaxRegions + 1];  // and the end of the last region after them
};

// Spans of adjoining regions. The peak scan makes ascending regions inside bins 1..1023
// that do not overlap; the stage relies on that.
void LayOut(const PeakList& peaks, RegionLayout& layout) {
    layout.spanCount = 0;
    layout.regionCount = peaks.count;
    layout.firstBin = peaks.count > 0 ? peaks.records[0].startBin : 1;
    layout.endBin = layout.firstBin;
    int32_t previousEnd = 1;
    for (int32_t i = 0; i < peaks.count; ++i) {
        const SpectralPeak& record = peaks.records[i];
        if (layout.spanCount == 0 || record.startBin != previousEnd) {
            layout.spans[layout.spanCount++] = Span{record.startBin, record.startBin, i, i};
        }
        Span& span = layout.spans[layout.spanCount - 1];
        span.endBin = record.endBin;
        span.endRegion = i + 1;
        layout.positions[i] = record.position;
        layout.startBins[i] = record.startBin;
        layout.firstBin = std::min(layout.firstBin, record.startBin);
        layout.endBin = std::max(layout.endBin, record.endBin);
        previousEnd = record.endBin;
    }
    layout.startBins[peaks.count] = previousEnd;
}

// ---- The accumulator ----

// outputSpectrum as the stage accumulates it: bin t's real and imaginary part side by side in
// slot t, so that one pair of double lanes adds both. A slot is 16 bytes although it holds 8:
// the compiler then keeps the adds into slots n and n + 1 apart, and each slot is read back
// with the very width it was stored with, which the processor forwards from the store (two
// adjoining slots stored as one 16-byte block and read back 8 bytes later would stall).
// Bin 0's imaginary part takes the share the halfcomplex layout has no place for, and the
// slots from kSinkBin on take the bins that add nothing; neither is copied back.
struct alignas(16) TargetSlot {
    float re;
    float im;
    float unused[2];
};
constexpr int32_t kSinkBin = kStageBins;
constexpr int32_t kSlotCount = kSinkBin + 2;

// Panned voices: the left output's bin in the first pair of a slot, the right's in the
// second, so that a bin's four adds read and store one 16-byte slot.
struct alignas(16) PannedSlot {
    float leftRe;
    float leftIm;
    float rightRe;
    float rightIm;
};

bool AllZeroBits(const float* spectrum) {
    uint32_t anyBits = 0;
    for (int32_t k = 0; k < kFrameLength; ++k) anyBits |= BitsOf(spectrum[k]);
    return anyBits == 0;
}

// One output spectrum into the members `re` and `im` of the slots.
template <class Slot>
void LoadSide(const float* spectrum, Slot* accumulator, float Slot::*re, float Slot::*im) {
    accumulator[0].*re = spectrum[0];
    accumulator[0].*im = 0.0f;
    for (int32_t t = 1; t < kStageBins; ++t) {
        accumulator[t].*re = spectrum[t];
        accumulator[t].*im = spectrum[kFrameLength - t];
    }
    for (int32_t t = kSinkBin; t < kSlotCount; ++t) accumulator[t].*re = accumulator[t].*im = 0.0f;
}

template <class Slot>
void StoreSide(const Slot* accumulator, float Slot::*re, float Slot::*im, float* spectrum) {
    spectrum[0] = accumulator[0].*re;
    for (int32_t t = 1; t < kStageBins; ++t) {
        spectrum[t] = accumulator[t].*re;
        spectrum[kFrameLength - t] = accumulator[t].*im;
    }
}

// The machine clears outputSpectrum before the stage; then the slots are only cleared
// (a -0 has a bit set and takes the general way).
void LoadAccumulator(const float* outputSpectrum, TargetSlot* accumulator) {
    if (AllZeroBits(outputSpectrum)) {
        std::memset(accumulator, 0, sizeof(TargetSlot) * kSlotCount);
        return;
    }
    LoadSide(outputSpectrum, accumulator, &TargetSlot::re, &TargetSlot::im);
}

void StoreAccumulator(const TargetSlot* accumulator, float* outputSpectrum) {
    StoreSide(accumulator, &TargetSlot::re, &TargetSlot::im, outputSpectrum);
}

void LoadPannedAccumulator(const float* left, const float* right, PannedSlot* accumulator) {
    if (AllZeroBits(left) && AllZeroBits(right)) {
        std::memset(accumulator, 0, sizeof(PannedSlot) * kSlotCount);
        return;
    }
    LoadSide(left, accumulator, &PannedSlot::leftRe, &PannedSlot::leftIm);
    LoadSide(right, accumulator, &PannedSlot::rightRe, &PannedSlot::rightIm);
}

void StorePannedAccumulator(const PannedSlot* accumulator, float* left, float* right) {
    StoreSide(accumulator, &PannedSlot::leftRe, &PannedSlot::leftIm, left);
    StoreSide(accumulator, &PannedSlot::rightRe, &PannedSlot::rightIm, right);
}

// ---- One voice over one span ----

// Region values are spread over the bins in blocks of this many, each block starting at a
// region's first bin: the next region's blocks overwrite what runs past the end.
constexpr int32_t kFillWidth = 8;

struct VoiceWork {
    alignas(32) float shifts[kMaxRegions];
    alignas(32) float cosA[kMaxRegions];
    alignas(32) float sinA[kMaxRegions];
    alignas(32) int32_t unsettled[kMaxRegions];
    alignas(32) float binShift[kStageBins + kFillWidth];
    alignas(32) float binCos[kStageBins + kFillWidth];
    alignas(32) float binSin[kStageBins + kFillWidth];
    alignas(32) float regionLevel[kMaxRegions];    // formants preserved: each region's envelope level
    alignas(32) float regionFormant[kMaxRegions];  // ... its gain for the voice
    alignas(32) float binFormant[kStageBins + kFillWidth];  // ... and each bin's
    alignas(32) float product[2 * kStageBins];  // yr, yi of each bin, rounded to float
    alignas(32) double fraction[kStageBins];    // f of each bin
    alignas(32) int32_t target[kStageBins];     // n of each bin, or kSinkBin
};

struct VoiceView {
    const float* frameSpectrum;
    const float* binGains;
    const int32_t* binMarks;
    float* rotorRe;
    float* rotorIm;
    double amplitude;
    float ratioMinusOne;
};

// For every bin of [first, end): the rotated, scaled product yr, yi; the rotor advance
// (marked bins keep theirs); n = floor(pos) and f = pos - n of pos = |j + shift|, and as
// target n, or the sink for marked bins and for pos at 1023 or beyond (NaN included).
// With formant gains, the product is also scaled by the bin's region's gain.
template <bool kFormantGains>
ZK_ALWAYS_INLINE void RotateBinsLoop(const float* __restrict spectrum, const float* __restrict gains,
                                     const int32_t* __restrict marks, const float* __restrict binShift,
                                     const float* __restrict binCos, const float* __restrict binSin,
                                     const float* __restrict binFormant,
                                     float* __restrict rotorRe, float* __restrict rotorIm,
                                     float* __restrict product, double* __restrict fraction,
                                     int32_t* __restrict target, double amplitude, int32_t first,
                                     int32_t end) {
    for (int32_t j = first; j < end; ++j) {
        const double fr = spectrum[j];
        const double fi = spectrum[kFrameLength - j];
        const float oldRe = rotorRe[j];
        const float oldIm = rotorIm[j];
        const double rr = oldRe;
        const double ri = oldIm;
        const double gain = gains[j];
        if constexpr (kFormantGains) {
            const double formant = binFormant[j];
            product[2 * j] = static_cast<float>((fr * rr - fi * ri) * gain * amplitude * formant);
            product[2 * j + 1] = static_cast<float>((fr * ri + fi * rr) * gain * amplitude * formant);
        } else {
            product[2 * j] = static_cast<float>((fr * rr - fi * ri) * gain * amplitude);
            product[2 * j + 1] = static_cast<float>((fr * ri + fi * rr) * gain * amplitude);
        }

        const double cosA = binCos[j];
        const double sinA = binSin[j];
        const bool marked = marks[j] != 0;
        rotorRe[j] = Choose(marked, oldRe, static_cast<float>(cosA * rr - sinA * ri));
        rotorIm[j] = Choose(marked, oldIm, static_cast<float>(cosA * ri + sinA * rr));

        // pos >= 0, so pos < 1023 compares as its upper word; the bounded copy is 0 otherwise,
        // which keeps the conversion defined. Truncation of pos >= 0 is its floor.
        const double pos = std::abs(static_cast<double>(j) + static_cast<double>(binShift[j]));
        const bool inRange = static_cast<uint32_t>(BitsOf(pos) >> 32) < kDropPositionHigh;
        const double bounded = DoubleOf(BitsOf(pos) & (0 - static_cast<uint64_t>(inRange)));
        const auto n = static_cast<int32_t>(bounded);
        fraction[j] = bounded - static_cast<double>(n);
        target[j] = (inRange & !marked) ? n : kSinkBin;
    }
}

template <bool kFormantGains>
ZK_TARGET_AVX2 void RotateBinsAvx2(const float* spectrum, const float* gains, const int32_t* marks,
                                   const float* binShift, const float* binCos, const float* binSin,
                                   const float* binFormant, float* rotorRe, float* rotorIm,
                                   float* product, double* fraction, int32_t* target,
                                   double amplitude, int32_t first, int32_t end) {
    RotateBinsLoop<kFormantGains>(spectrum, gains, marks, binShift, binCos, binSin, binFormant,
                                  rotorRe, rotorIm, product, fraction, target, amplitude, first, end);
}

template <bool kFormantGains>
void RotateBinsBaseline(const float* spectrum, const float* gains, const int32_t* marks,
                        const float* binShift, const float* binCos, const float* binSin,
                        const float* binFormant, float* rotorRe, float* rotorIm, float* product,
                        double* fraction, int32_t* target, double amplitude, int32_t first,
                        int32_t end) {
    RotateBinsLoop<kFormantGains>(spectrum, gains, marks, binShift, binCos, binSin, binFormant,
                                  rotorRe, rotorIm, product, fraction, target, amplitude, first, end);
}

// Bins whose content is dropped: only the rotors of unmarked bins move.
ZK_ALWAYS_INLINE void AdvanceRotorsLoop(const int32_t* __restrict marks,
                                        const float* __restrict binCos,
                                        const float* __restrict binSin, float* __restrict rotorRe,
                                        float* __restrict rotorIm, int32_t first, int32_t end) {
    for (int32_t j = first; j < end; ++j) {
        const float oldRe = rotorRe[j];
        const float oldIm = rotorIm[j];
        const double rr = oldRe;
        const double ri = oldIm;
        const double cosA = binCos[j];
        const double sinA = binSin[j];
        const bool marked = marks[j] != 0;
        rotorRe[j] = Choose(marked, oldRe, static_cast<float>(cosA * rr - sinA * ri));
        rotorIm[j] = Choose(marked, oldIm, static_cast<float>(cosA * ri + sinA * rr));
    }
}

ZK_TARGET_AVX2 void AdvanceRotorsAvx2(const int32_t* marks, const float* binCos, const float* binSin,
                                      float* rotorRe, float* rotorIm, int32_t first, int32_t end) {
    AdvanceRotorsLoop(marks, binCos, binSin, rotorRe, rotorIm, first, end);
}

void AdvanceRotorsBaseline(const int32_t* marks, const float* binCos, const float* binSin,
                           float* rotorRe, float* rotorIm, int32_t first, int32_t end) {
    AdvanceRotorsLoop(marks, binCos, binSin, rotorRe, rotorIm, first, end);
}

// Adds bin j between target slots n and n + 1: yr (1 - f) and yi (1 - f) into slot n, yr f
// and yi f into slot n + 1.
ZK_ALWAYS_INLINE void AddBin(const int32_t* __restrict target, const float* __restrict product,
                             const double* __restrict fraction, TargetSlot* __restrict accumulator,
                             int32_t j) {
    const int32_t n = target[j];
    const double f = fraction[j];
    const double low = 1.0 - f;
    const double yr = product[2 * j];
    const double yi = product[2 * j + 1];
    TargetSlot& below = accumulator[n];
    below.re = static_cast<float>(below.re + yr * low);
    below.im = static_cast<float>(below.im + yi * low);
    TargetSlot& above = accumulator[n + 1];
    above.re = static_cast<float>(above.re + yr * f);
    above.im = static_cast<float>(above.im + yi * f);
}

// The unmarked bins of the frame's regions, in ascending order, and for every bin j of
// them how many come before j: a marked bin adds only into the sink, so the adds skip it.
struct UnmarkedBins {
    bool anyMarked;
    int32_t bins[kStageBins + 3];  // room for a block of four past the last
    int32_t before[kStageBins + 1];
};

// Branch-free: four bins at a time where SSE2 is there, then bin by bin; a mark is any
// non-zero value.
void ListUnmarked(const int32_t* marks, const RegionLayout& layout, UnmarkedBins& unmarked) {
    const int32_t first = layout.firstBin;
    const int32_t end = layout.endBin;
    int32_t anyMarks = 0;
    for (int32_t j = first; j < end; ++j) anyMarks |= marks[j];
    unmarked.anyMarked = anyMarks != 0;
    if (!unmarked.anyMarked) return;  // a frame without marks adds every bin: no list needed
    int32_t count = 0;
    int32_t j = first;
#if defined(__SSE2__)
    for (; j + 3 < end; j += 4) {
        const int flags = compaction::ZeroFlags(marks + j);
        compaction::StoreCountsBefore(flags, count, unmarked.before + j);
        count += compaction::AppendSet(flags, j, unmarked.bins + count);
    }
#endif
    for (; j < end; ++j) {
        unmarked.before[j] = count;
        unmarked.bins[count] = j;
        count += static_cast<int32_t>(marks[j] == 0);
    }
    unmarked.before[end] = count;
}

// The same adds with a voice's pan: each of the four terms times the left gain into the
// slot's left pair and times the right gain into its right pair. A gain of 1 leaves a term
// as it is, so a side that takes every voice at gain 1 gets the mono sums bit for bit.
ZK_ALWAYS_INLINE void AddBinPanned(const int32_t* __restrict target, const float* __restrict product,
                                   const double* __restrict fraction, PannedSlot* __restrict accumulator,
                                   double leftGain, double rightGain, int32_t j) {
    const int32_t n = target[j];
    const double f = fraction[j];
    const double low = 1.0 - f;
    const double yr = product[2 * j];
    const double yi = product[2 * j + 1];
    const double lowRe = yr * low;
    const double lowIm = yi * low;
    const double highRe = yr * f;
    const double highIm = yi * f;
    PannedSlot& below = accumulator[n];
    below.leftRe = static_cast<float>(below.leftRe + lowRe * leftGain);
    below.leftIm = static_cast<float>(below.leftIm + lowIm * leftGain);
    below.rightRe = static_cast<float>(below.rightRe + lowRe * rightGain);
    below.rightIm = static_cast<float>(below.rightIm + lowIm * rightGain);
    PannedSlot& above = accumulator[n + 1];
    above.leftRe = static_cast<float>(above.leftRe + highRe * leftGain);
    above.leftIm = static_cast<float>(above.leftIm + highIm * leftGain);
    above.rightRe = static_cast<float>(above.rightRe + highRe * rightGain);
    above.rightIm = static_cast<float>(above.rightIm + highIm * rightGain);
}

// `add(j)` for the bins of [first, end) in ascending order; marked bins add only into the
// sink, which is never copied back, so they are left out where the frame has any.
template <class Add>
ZK_ALWAYS_INLINE void ForAddedBins(const UnmarkedBins& unmarked, int32_t first, int32_t end, Add&& add) {
    if (!unmarked.anyMarked) {
        for (int32_t j = first; j < end; ++j) add(j);
        return;
    }
    for (int32_t i = unmarked.before[first]; i < unmarked.before[end]; ++i) add(unmarked.bins[i]);
}

void AddBins(const UnmarkedBins& unmarked, const int32_t* __restrict target,
             const float* __restrict product, const double* __restrict fraction,
             TargetSlot* __restrict accumulator, int32_t first, int32_t end) {
    ForAddedBins(unmarked, first, end,
                 [=](int32_t j) { AddBin(target, product, fraction, accumulator, j); });
}

void AddBinsPannedBaseline(const UnmarkedBins& unmarked, const int32_t* __restrict target,
                           const float* __restrict product, const double* __restrict fraction,
                           PannedSlot* __restrict accumulator, double leftGain, double rightGain,
                           int32_t first, int32_t end) {
    ForAddedBins(unmarked, first, end, [=](int32_t j) {
        AddBinPanned(target, product, fraction, accumulator, leftGain, rightGain, j);
    });
}

#if defined(__SSE2__) && defined(__GNUC__)
// AddBinPanned with a slot's four sums in one register of four doubles: the same
// products, sums and roundings lane by lane (no fused multiply-add).
ZK_TARGET_AVX2 inline void AddBinPannedAvx2(const int32_t* __restrict target, const float* __restrict product,
                                            const double* __restrict fraction, PannedSlot* __restrict accumulator,
                                            double leftGain, double rightGain, int32_t j) {
    // Scalars in, vectors inside: the caller may be built without AVX, whose vectors pass differently.
    const __m256d gains = _mm256_set_pd(rightGain, rightGain, leftGain, leftGain);
    const int32_t n = target[j];
    const __m256d f = _mm256_set1_pd(fraction[j]);
    const __m256d low = _mm256_sub_pd(_mm256_set1_pd(1.0), f);
    const __m128 pair = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(product + 2 * j)));
    const __m256d y = _mm256_cvtps_pd(_mm_movelh_ps(pair, pair));  // yr, yi, yr, yi
    float* below = &accumulator[n].leftRe;
    float* above = &accumulator[n + 1].leftRe;
    const __m256d lowTerms = _mm256_mul_pd(_mm256_mul_pd(y, low), gains);
    _mm_store_ps(below, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(below)), lowTerms)));
    const __m256d highTerms = _mm256_mul_pd(_mm256_mul_pd(y, f), gains);
    _mm_store_ps(above, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(above)), highTerms)));
}

// Flattened: the bin loop and every add inlined into this AVX2 function.
ZK_TARGET_AVX2 ZK_FLATTEN void AddBinsPannedAvx2(const UnmarkedBins& unmarked, const int32_t* target,
                                                 const float* product, const double* fraction,
                                                 PannedSlot* accumulator, double leftGain, double rightGain,
                                                 int32_t first, int32_t end) {
    ForAddedBins(unmarked, first, end, [=](int32_t j) {
        AddBinPannedAvx2(target, product, fraction, accumulator, leftGain, rightGain, j);
    });
}
#else
#define AddBinsPannedAvx2 AddBinsPannedBaseline
#endif

const auto kAddBinsPanned = cpu::Pick(cpu::HasAvx2(), &AddBinsPannedBaseline, &AddBinsPannedAvx2);

// The first bin of the span from which every region lies wholly at bin 1023 or beyond:
// shift >= 0 and startBin + shift >= 1023.
int32_t DroppedFrom(const PeakList& peaks, const float* shifts, const Span& span) {
    int32_t from = span.endBin;
    for (int32_t r = span.endRegion - 1; r >= span.firstRegion; --r) {
        const double shift = shifts[r];
        const int32_t start = peaks.records[r].startBin;
        if (!(shift >= 0.0 && static_cast<double>(start) + shift >= kDropPosition)) break;
        from = start;
    }
    return from;
}

// Each region's shift, cos and sin onto its bins, in region order; with formant
// gains, each region's gain too.
template <bool kFormantGains>
ZK_ALWAYS_INLINE void SpreadOverBinsLoop(const int32_t* __restrict startBins,
                                         const float* __restrict shifts,
                                         const float* __restrict cosA, const float* __restrict sinA,
                                         const float* __restrict regionFormant,
                                         float* __restrict binShift, float* __restrict binCos,
                                         float* __restrict binSin, float* __restrict binFormant,
                                         int32_t firstRegion, int32_t endRegion) {
    for (int32_t r = firstRegion; r < endRegion; ++r) {
        const float shift = shifts[r];
        const float c = cosA[r];
        const float s = sinA[r];
        const int32_t end = startBins[r + 1];
        int32_t j = startBins[r];
        do {
            for (int32_t i = 0; i < kFillWidth; ++i) {
                binShift[j + i] = shift;
                binCos[j + i] = c;
                binSin[j + i] = s;
            }
            if constexpr (kFormantGains) {
                const float gain = regionFormant[r];
                for (int32_t i = 0; i < kFillWidth; ++i) binFormant[j + i] = gain;
            }
            j += kFillWidth;
        } while (j < end);
    }
}

template <bool kFormantGains>
ZK_TARGET_AVX2 void SpreadOverBinsAvx2(const int32_t* startBins, const float* shifts,
                                       const float* cosA, const float* sinA,
                                       const float* regionFormant, float* binShift, float* binCos,
                                       float* binSin, float* binFormant, int32_t firstRegion,
                                       int32_t endRegion) {
    SpreadOverBinsLoop<kFormantGains>(startBins, shifts, cosA, sinA, regionFormant, binShift,
                                      binCos, binSin, binFormant, firstRegion, endRegion);
}

template <bool kFormantGains>
void SpreadOverBinsBaseline(const int32_t* startBins, const float* shifts, const float* cosA,
                            const float* sinA, const float* regionFormant, float* binShift,
                            float* binCos, float* binSin, float* binFormant, int32_t firstRegion,
                            int32_t endRegion) {
    SpreadOverBinsLoop<kFormantGains>(startBins, shifts, cosA, sinA, regionFormant, binShift,
                                      binCos, binSin, binFormant, firstRegion, endRegion);
}

const auto kSpreadOverBins =
    cpu::Pick(cpu::HasAvx2(), &SpreadOverBinsBaseline<false>, &SpreadOverBinsAvx2<false>);
const auto kSpreadOverBinsWithFormants =
    cpu::Pick(cpu::HasAvx2(), &SpreadOverBinsBaseline<true>, &SpreadOverBinsAvx2<true>);
const auto kRotateBins =
    cpu::Pick(cpu::HasAvx2(), &RotateBinsBaseline<false>, &RotateBinsAvx2<false>);
const auto kRotateBinsWithFormants =
    cpu::Pick(cpu::HasAvx2(), &RotateBinsBaseline<true>, &RotateBinsAvx2<true>);
const auto kAdvanceRotors = cpu::Pick(cpu::HasAvx2(), &AdvanceRotorsBaseline, &AdvanceRotorsAvx2);

// The span's regions onto its bins; with formants preserved, their gains too.
void SpreadOverBins(const RegionLayout& layout, VoiceWork& work, const Span& span, bool formants) {
    const auto spread = formants ? kSpreadOverBinsWithFormants : kSpreadOverBins;
    spread(layout.startBins, work.shifts, work.cosA, work.sinA, work.regionFormant, work.binShift,
           work.binCos, work.binSin, work.binFormant, span.firstRegion, span.endRegion);
}

// Formants preserved: the gain of every region moved by the voice's ratio, from the
// regions' own envelope levels (once per frame); SpreadOverBins puts them onto the bins.
void FormantGains(const SpectralEnvelope& envelope, const RegionLayout& layout,
                  float ratioMinusOne, VoiceWork& work) {
    FormantGainsOfRegions(envelope, layout.positions, work.regionLevel, layout.regionCount,
                          1.0f + ratioMinusOne, work.regionFormant);
}

// `adds(unmarked, work, first, end)` adds the voice's bins [first, end) into the output.
template <class Adds>
void ShiftVoice(const VoiceView& voice, const PeakList& peaks, const RegionLayout& layout,
                const UnmarkedBins& unmarked, const SpectralEnvelope* envelope, VoiceWork& work,
                const Adds& adds) {
    HopRotations(layout.positions, layout.regionCount, voice.ratioMinusOne, work.shifts, work.cosA,
                 work.sinA, work.unsettled);
    if (envelope != nullptr) FormantGains(*envelope, layout, voice.ratioMinusOne, work);
    for (int32_t s = 0; s < layout.spanCount; ++s) {
        const Span& span = layout.spans[s];
        SpreadOverBins(layout, work, span, envelope != nullptr);
        const int32_t dropped = DroppedFrom(peaks, work.shifts, span);
        const auto rotate = envelope != nullptr ? kRotateBinsWithFormants : kRotateBins;
        rotate(voice.frameSpectrum, voice.binGains, voice.binMarks, work.binShift, work.binCos,
               work.binSin, work.binFormant, voice.rotorRe, voice.rotorIm, work.product,
               work.fraction, work.target, voice.amplitude, span.firstBin, dropped);
        kAdvanceRotors(voice.binMarks, work.binCos, work.binSin, voice.rotorRe, voice.rotorIm, dropped,
                       span.endBin);
        adds(unmarked, work, span.firstBin, dropped);
    }
}

// The ratio of voice v; false when the voice is skipped this frame.
bool FindVoiceRatio(const VoiceStageInput& in, int32_t v, double& ratio) {
    const VoiceParams& voices = *in.voices;
    if (voices.voiceFrequency[v] == 0.0f) {
        return false;
    }
    const Settings& settings = *in.settings;
    if (settings.Mode == 0) {
        ratio = static_cast<double>(voices.voiceFrequency[v]) / in.tracker->currentHz *
                voices.voiceDetune[v];
        return true;
    }
    // Harmonizer: the first track's note gates every voice.
    if (voices.voiceNote[0] == 0) {
        return false;
    }
    const int32_t detectedNote = in.tracker->detectedNote;
    const double target = VoiceTargetNote(v, voices.voiceNote[v], detectedNote, settings);
    ratio = NoteToFrequency(target) * voices.voiceDetune[v] / NoteToFrequency(detectedNote);
    return true;
}

}  // namespace

double VoiceRatio(const VoiceStageInput& in, int32_t v) {
    double ratio = 0.0;
    return FindVoiceRatio(in, v, ratio) ? ratio : 0.0;
}

namespace {

// The mono output: every voice into one spectrum.
struct MonoOutput {
    float* spectrum;
    TargetSlot accumulator[kSlotCount];

    void Load() { LoadAccumulator(spectrum, accumulator); }
    void Store() const { StoreAccumulator(accumulator, spectrum); }
    auto AddsOf(int32_t) {
        return [this](const UnmarkedBins& unmarked, const VoiceWork& work, int32_t first, int32_t end) {
            AddBins(unmarked, work.target, work.product, work.fraction, accumulator, first, end);
        };
    }
};

// Panned voices: every voice into a left and a right spectrum with its gains.
struct PannedOutputs {
    float* left;
    float* right;
    const PanGains* pans;
    PannedSlot accumulator[kSlotCount];

    void Load() { LoadPannedAccumulator(left, right, accumulator); }
    void Store() const { StorePannedAccumulator(accumulator, left, right); }
    auto AddsOf(int32_t v) {
        return [this, leftGain = pans->left[v], rightGain = pans->right[v]](
                   const UnmarkedBins& unmarked, const VoiceWork& work, int32_t first, int32_t end) {
            kAddBinsPanned(unmarked, work.target, work.product, work.fraction, accumulator, leftGain,
                           rightGain, first, end);
        };
    }
};

template <class Output>
void ShiftVoicesInto(const VoiceStageInput& in, VoiceRotors& rotors, BinState& bins, Output& output) {
    const PeakList& peaks = *in.peaks;
    // Scratch of this call, on the processing thread's stack: nothing is allocated.
    RegionLayout layout;
    UnmarkedBins unmarked;
    VoiceWork work;
    bool laidOut = false;
    for (int32_t v = 0; v < in.trackCount; ++v) {
        double ratio = 0.0;
        if (!FindVoiceRatio(in, v, ratio)) {
            continue;
        }
        const VoiceView voice{in.frameSpectrum,  bins.binGains,     bins.binMarks,
                              rotors.rotorRe[v], rotors.rotorIm[v], in.voices->voiceAmplitude[v],
                              static_cast<float>(ratio - 1.0)};
        if (!laidOut) {
            // Laid out for the first voice that sounds, so that silent frames pay nothing.
            LayOut(peaks, layout);
            ListUnmarked(bins.binMarks, layout, unmarked);
            output.Load();
            if (in.envelope != nullptr) {
                EnvelopeLog2AtPositions(*in.envelope, layout.positions, layout.regionCount,
                                        work.regionLevel);
            }
            laidOut = true;
        }
        ShiftVoice(voice, peaks, layout, unmarked, in.envelope, work, output.AddsOf(v));
    }
    if (laidOut) output.Store();
    std::fill(bins.binGains, bins.binGains + kGainBins, 1.0f);
}

}  // namespace

void ShiftVoices(const VoiceStageInput& in, VoiceRotors& rotors, BinState& bins,
                 float* outputSpectrum) {
    MonoOutput output;
    output.spectrum = outputSpectrum;
    ShiftVoicesInto(in, rotors, bins, output);
}

void ShiftVoicesPanned(const VoiceStageInput& in, const PanGains& pans, VoiceRotors& rotors,
                       BinState& bins, float* leftSpectrum, float* rightSpectrum) {
    PannedOutputs output;
    output.left = leftSpectrum;
    output.right = rightSpectrum;
    output.pans = &pans;
    ShiftVoicesInto(in, rotors, bins, output);
}

}  // namespace zk
