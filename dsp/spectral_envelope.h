// The spectral envelope of one frame, estimated once for all voices, and the
// gain that gives a moved peak region the envelope's level at its new place.
//
// Cepstral over a peak hold, not true-envelope: the frame's magnitudes are held
// at their running maximum over 0.7 of the harmonic spacing (given the pitch;
// 5 bins without it) and taken at 257 points (bins 0, 4, ..., 1024); their log
// is transformed (512 points, an even sequence), liftered with a raised-cosine
// window, transformed back and spread over the bins. Two small transforms and a
// few vectorised passes: a fixed cost of a few microseconds. A true envelope iterates a cepstrum 5 to 20
// times, at a cost that depends on the frame; the plain cepstrum's weakness,
// sinking into the valleys between harmonics, is what the peak hold removes.
//
// The lifter keeps quefrencies under 3 ms (132 samples at 44.1 kHz: formant
// detail of about 330 Hz) and, given the pitch, under 1.5 of its period. The
// peak hold has already flattened the harmonic ripple, so the lifter need not
// stay under the period; at 2 ms and 0.9 periods it smoothed a voice's second
// formant away, and voices shifted up kept 1-3.5 semitones of formant shift.
//
// Real-time safe: no allocation, lock or system call; the caller owns all memory.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/fft.h"
#include "dsp/float_bits.h"
#include "dsp/frame_constants.h"

namespace zk {

namespace envelope {
constexpr int kBinsPerPoint = 4;
constexpr int kPoints = (kBinCount - 1) / kBinsPerPoint + 1;  // 257
constexpr double kLifterSeconds = 0.003;
constexpr double kLifterOfPeriod = 1.5;
constexpr int kShortestLifter = 4;  // quefrencies kept at the least
constexpr double kHoldOfSpacing = 0.35;     // of the harmonic spacing either side of a point
constexpr int kShortestHoldHalfWidth = 2;   // bins either side of a point
constexpr int kLongestHoldHalfWidth = 64;
// Levels more than 100 dB under the frame's strongest point count as that.
constexpr float kFloorLog2 = -16.61f;
// The formant gain's bounds: it never boosts nor cuts by more than 24 dB,
// whatever the envelope or the ratio. (A boost bound of 12 dB kept a voice
// moved down from reaching a formant 20 dB over its source: speech moved 5
// semitones down kept 4 of them.)
constexpr float kLowestGainLog2 = -4.0f;
constexpr float kHighestGainLog2 = 4.0f;
}  // namespace envelope

// log2 of the magnitude envelope at every bin 0..1024, linear between the
// estimate's points (and a copy of bin 1024, so that interpolation needs no
// test). A silent frame's is flat.
struct SpectralEnvelope {
    alignas(32) float log2AtBin[kBinCount + 1];
};

struct EnvelopeWork {
    alignas(32) float even[fft::kEnvelopeLength];
    alignas(32) float smoothed[fft::kEnvelopeLength];
    alignas(32) float cepstrum[fft::kEnvelopeLength / 2 + 8];
    // The bins between zeros: the longest hold before, twice that after.
    static constexpr int kPaddedBins = envelope::kLongestHoldHalfWidth * 3 + kBinCount;
    alignas(32) float held[kPaddedBins];
    alignas(32) float heldOther[kPaddedBins];
    alignas(32) float transform[fft::kScratchFloats];
    // The raised-cosine lifter of the last length used (0: none yet), kept
    // because the length changes only with the pitch's range.
    alignas(32) double lifter[fft::kEnvelopeLength / 2 + 1];
    int32_t lifterLength = 0;
};

// From the frame's magnitudes[0..1024] (any scale); `pitchHz` 0 when unknown.
void EstimateEnvelope(const float* magnitudes, int32_t sampleRate, float pitchHz,
                      SpectralEnvelope& envelope, EnvelopeWork& work);

// The inline functions below are branch-free and use no float select, test or
// conversion to int (the compiler turns those into branches here), so that the
// loop over a voice's regions vectorises: clamps work on the bits, which order
// as the values do for non-negative floats, and whole parts come from adding
// 1.5 * 2^23, which rounds anything within ±2^22 to an integer.
namespace envelope {
constexpr float kRoundingShifter = 12582912.0f;  // 1.5 * 2^23

// min(max(x, 0), high) for high >= 0; a NaN becomes high, a negative 0.
inline float ClampNonNegative(float x, float high) {
    const int32_t bits = std::min(std::max(static_cast<int32_t>(BitsOf(x)), int32_t{0}),
                                  static_cast<int32_t>(BitsOf(high)));
    return FloatOf(static_cast<uint32_t>(bits));
}

// x > 0 and finite; x finite.
inline bool IsPositiveFinite(float x) { return BitsOf(x) - 1u < 0x7F7FFFFFu; }
inline bool IsFinite(float x) { return (BitsOf(x) & 0x7F800000u) != 0x7F800000u; }
}  // namespace envelope

// The envelope at a bin position, linear between bins, the position clamped
// to 0..1024 (a NaN to 1024).
inline float EnvelopeLog2At(const float* log2AtBin, float binPosition) {
    using namespace envelope;
    const float bounded = ClampNonNegative(binPosition, static_cast<float>(kBinCount - 1));
    // Nearest to bounded - 0.5: the bin below, or at a whole position the one
    // before it with a fraction of 1; either interpolates the same line.
    const float shifted = (bounded - 0.5f) + kRoundingShifter;
    const uint32_t index = BitsOf(shifted) - BitsOf(kRoundingShifter);
    const float fraction = bounded - (shifted - kRoundingShifter);
    const float low = log2AtBin[index];
    return low + fraction * (log2AtBin[index + 1] - low);
}
inline float EnvelopeLog2At(const SpectralEnvelope& envelope, float binPosition) {
    return EnvelopeLog2At(envelope.log2AtBin, binPosition);
}

// 2^change with change bounded to [kLowestGainLog2, kHighestGainLog2] (a NaN
// to the highest): the nearest whole exponent exactly, the rest (within ±1/2)
// by a polynomial good to 1e-7 relative.
inline float BoundedGain(float change) {
    using namespace envelope;
    const float above = ClampNonNegative(change - kLowestGainLog2, kHighestGainLog2 - kLowestGainLog2);
    const float shifted = above + kRoundingShifter;
    const auto whole = static_cast<int32_t>(BitsOf(shifted) - BitsOf(kRoundingShifter));
    const float f = (above - (shifted - kRoundingShifter)) * 0.693147181f;  // ln 2^rest
    const float power =
        1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6.0f + f * (1.0f / 24.0f + f * (1.0f / 120.0f +
        f * (1.0f / 720.0f))))));
    const auto scaleBits =
        static_cast<uint32_t>(whole + static_cast<int32_t>(kLowestGainLog2) + 127) << 23;
    return power * FloatOf(scaleBits);
}

// The gain for a peak region whose envelope level at its own place is
// `ownLog2`, moved to bin position `target`: envelope(target) / 2^ownLog2,
// bounded to [1/16, 16]; 1 for a target that is not finite and positive.
inline float FormantGainAt(const float* log2AtBin, float ownLog2, float target) {
    const float change = EnvelopeLog2At(log2AtBin, target) - ownLog2;
    // Bitwise, so that the look-up stays without branches.
    const bool valid = (static_cast<unsigned>(envelope::IsPositiveFinite(target)) &
                        static_cast<unsigned>(envelope::IsFinite(change))) != 0u;
    const uint32_t mask = 0u - static_cast<uint32_t>(valid);
    return FloatOf((BitsOf(BoundedGain(change)) & mask) | (BitsOf(1.0f) & ~mask));
}

// The same for a region at `position` moved by `ratio` (position * ratio).
float FormantGain(const SpectralEnvelope& envelope, float position, float ratio);

// Per frame, shared by all voices: the envelope's level at each of `count`
// region positions.
void EnvelopeLog2AtPositions(const SpectralEnvelope& envelope, const float* positions,
                             int32_t count, float* log2Levels);

// Per voice: the formant gain of each of `count` regions moved by `ratio`,
// from their positions and their levels there (EnvelopeLog2AtPositions).
// Vectorised over the regions; 1 where `ratio` is not finite and positive.
void FormantGainsOfRegions(const SpectralEnvelope& envelope, const float* positions,
                           const float* ownLog2, int32_t count, float ratio, float* gains);

}  // namespace zk
