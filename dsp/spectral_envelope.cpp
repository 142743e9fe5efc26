#include "dsp/spectral_envelope.h"

#include <algorithm>
#include <cmath>

#include "dsp/cpu_features.h"
#include "dsp/log2_approx.h"

#if defined(__GNUC__)
#define ZK_ENVELOPE_INLINE inline __attribute__((always_inline))
#define ZK_ENVELOPE_AVX2 __attribute__((target("avx2")))
#else
#define ZK_ENVELOPE_INLINE inline
#define ZK_ENVELOPE_AVX2
#endif

namespace zk {

namespace {

using namespace envelope;

constexpr int kEvenLength = fft::kEnvelopeLength;
constexpr int kQuefrencies = kEvenLength / 2 + 1;  // 257
constexpr double kPi = 3.14159265358979323846;

void FlatEnvelope(SpectralEnvelope& envelope) {
    std::fill(envelope.log2AtBin, envelope.log2AtBin + kBinCount + 1, 0.0f);
}

// The points' levels onto every bin, linear between them.
void SpreadOverBins(const float* points, SpectralEnvelope& envelope) {
    for (int i = 0; i < kPoints - 1; ++i) {
        const float step = (points[i + 1] - points[i]) * (1.0f / kBinsPerPoint);
        for (int k = 0; k < kBinsPerPoint; ++k) {
            envelope.log2AtBin[i * kBinsPerPoint + k] = points[i] + static_cast<float>(k) * step;
        }
    }
    envelope.log2AtBin[kBinCount - 1] = envelope.log2AtBin[kBinCount] = points[kPoints - 1];
}

int32_t LifterLength(int32_t sampleRate, float pitchHz) {
    double length = kLifterSeconds * sampleRate;
    if (pitchHz > 0.0f && std::isfinite(pitchHz)) {
        length = std::min(length, kLifterOfPeriod * sampleRate / pitchHz);
    }
    return static_cast<int32_t>(std::clamp(std::floor(length), double{kShortestLifter},
                                           double{kQuefrencies - 1}));
}

// 0.5 + 0.5 cos(pi q / length) for q < length; the cosine by rotation: two
// library calls instead of one a quefrency.
void MakeLifter(int32_t length, double* lifter) {
    const double stepCos = std::cos(kPi / length);
    const double stepSin = std::sin(kPi / length);
    double c = 1.0;
    double s = 0.0;
    for (int q = 0; q < length; ++q) {
        lifter[q] = 0.5 + 0.5 * c;
        const double next = c * stepCos - s * stepSin;
        s = s * stepCos + c * stepSin;
        c = next;
    }
}

// Half the width of the peak hold in bins: 0.35 of the harmonic spacing when the
// pitch is known. Nearly every envelope point sees a harmonic's peak, and those
// that fall between two the lifter smooths over; a hold of the whole spacing
// widened every formant by half a harmonic either way, which moved them on
// voices pitched under the pitch the hold was told.
int32_t HoldHalfWidth(int32_t sampleRate, float pitchHz) {
    if (!(pitchHz > 0.0f) || !std::isfinite(pitchHz)) return kShortestHoldHalfWidth;
    const double spacingBins = pitchHz / (static_cast<double>(sampleRate) / kFrameLength);
    return static_cast<int32_t>(std::clamp(std::floor(kHoldOfSpacing * spacingBins + 0.5),
                                           double{kShortestHoldHalfWidth}, double{kLongestHoldHalfWidth}));
}

// The maximum of magnitudes over 2 * half + 1 bins around every envelope point,
// from maxima over powers of two (a window is two overlapping ones): log2 of the
// width in passes over the bins, each vectorised. The bins sit between zeros,
// which change no maximum of magnitudes (>= 0), so the edges need no test.
ZK_ENVELOPE_INLINE float HoldPeaksLoop(const float* magnitudes, int32_t half, float* scratch,
                                       float* other, float* held) {
    constexpr int kPadded = EnvelopeWork::kPaddedBins;
    constexpr int kBefore = kLongestHoldHalfWidth;
    std::fill(scratch, scratch + kBefore, 0.0f);
    std::copy(magnitudes, magnitudes + kBinCount, scratch + kBefore);
    std::fill(scratch + kBefore + kBinCount, scratch + kPadded, 0.0f);
    const int32_t width = 2 * half + 1;
    float* maxima = scratch;  // maxima[k]: the maximum over padded bins k .. k + span - 1
    int32_t span = 1;
    for (; 2 * span <= width; span *= 2) {
        const float* __restrict from = maxima;
        float* __restrict to = other;
        for (int k = 0; k + 2 * span <= kPadded; ++k) to[k] = std::max(from[k], from[k + span]);
        std::swap(maxima, other);
    }
    float strongest = 0.0f;
    for (int i = 0; i < kPoints; ++i) {
        const int32_t first = kBefore + i * kBinsPerPoint - half;
        held[i] = std::max(maxima[first], maxima[first + width - span]);
        strongest = std::max(strongest, held[i]);
    }
    return strongest;
}

// A maximum is exact at any vector width: both variants give the same bits.
ZK_ENVELOPE_AVX2 float HoldPeaksAvx2(const float* magnitudes, int32_t half, float* scratch,
                                     float* other, float* held) {
    return HoldPeaksLoop(magnitudes, half, scratch, other, held);
}

float HoldPeaksBaseline(const float* magnitudes, int32_t half, float* scratch, float* other,
                        float* held) {
    return HoldPeaksLoop(magnitudes, half, scratch, other, held);
}

const auto kHoldPeaks = cpu::Pick(cpu::HasAvx2(), &HoldPeaksBaseline, &HoldPeaksAvx2);

}  // namespace

void EstimateEnvelope(const float* magnitudes, int32_t sampleRate, float pitchHz,
                      SpectralEnvelope& envelope, EnvelopeWork& work) {
    if (sampleRate <= 0) {
        FlatEnvelope(envelope);
        return;
    }
    const float strongest = kHoldPeaks(magnitudes, HoldHalfWidth(sampleRate, pitchHz), work.held,
                                       work.heldOther, work.cepstrum);
    if (!(strongest > 0.0f) || !std::isfinite(strongest)) {
        FlatEnvelope(envelope);
        return;
    }
    const float floor = ApproxLog2(strongest) + kFloorLog2;
    for (int i = 0; i < kPoints; ++i) work.even[i] = std::max(ApproxLog2(work.cepstrum[i]), floor);
    for (int i = 1; i < kPoints - 1; ++i) work.even[kEvenLength - i] = work.even[i];
    fft::EnvelopeForwardOfEven(work.even, work.cepstrum, work.transform);
    // Raised-cosine lifter, with the 1/512 of the round trip folded in.
    const int32_t lifter = LifterLength(sampleRate, pitchHz);
    if (lifter != work.lifterLength) {
        MakeLifter(lifter, work.lifter);
        work.lifterLength = lifter;
    }
    for (int q = 0; q < lifter; ++q) {
        work.cepstrum[q] = static_cast<float>(work.cepstrum[q] * work.lifter[q] * (1.0 / kEvenLength));
    }
    std::fill(work.cepstrum + lifter, work.cepstrum + kQuefrencies, 0.0f);
    fft::EnvelopeInverseOfReal(work.cepstrum, work.smoothed, work.transform);
    SpreadOverBins(work.smoothed, envelope);
}

float FormantGain(const SpectralEnvelope& envelope, float position, float ratio) {
    if (!(position > 0.0f)) return 1.0f;
    return FormantGainAt(envelope.log2AtBin, EnvelopeLog2At(envelope, position), position * ratio);
}

namespace {

ZK_ENVELOPE_INLINE void LevelsAtLoop(const float* __restrict log2AtBin,
                                     const float* __restrict positions, int32_t count,
                                     float* __restrict log2Levels) {
    for (int32_t r = 0; r < count; ++r) log2Levels[r] = EnvelopeLog2At(log2AtBin, positions[r]);
}

ZK_ENVELOPE_AVX2 void LevelsAtAvx2(const float* __restrict log2AtBin, const float* __restrict positions,
                                   int32_t count, float* __restrict log2Levels) {
    LevelsAtLoop(log2AtBin, positions, count, log2Levels);
}

void LevelsAtBaseline(const float* __restrict log2AtBin, const float* __restrict positions,
                      int32_t count, float* __restrict log2Levels) {
    LevelsAtLoop(log2AtBin, positions, count, log2Levels);
}

const auto kLevelsAt = cpu::Pick(cpu::HasAvx2(), &LevelsAtBaseline, &LevelsAtAvx2);

ZK_ENVELOPE_INLINE void FormantGainsLoop(const float* __restrict log2AtBin,
                                         const float* __restrict positions,
                                         const float* __restrict ownLog2, int32_t count,
                                         float ratio, float* __restrict gains) {
    for (int32_t r = 0; r < count; ++r) {
        gains[r] = FormantGainAt(log2AtBin, ownLog2[r], positions[r] * ratio);
    }
}

// The variants' own parameters are restrict, too: through the inlined loop
// alone the compiler loses that the table is not written.
ZK_ENVELOPE_AVX2 void FormantGainsAvx2(const float* __restrict log2AtBin,
                                       const float* __restrict positions,
                                       const float* __restrict ownLog2, int32_t count, float ratio,
                                       float* __restrict gains) {
    FormantGainsLoop(log2AtBin, positions, ownLog2, count, ratio, gains);
}

void FormantGainsBaseline(const float* __restrict log2AtBin, const float* __restrict positions,
                          const float* __restrict ownLog2, int32_t count, float ratio,
                          float* __restrict gains) {
    FormantGainsLoop(log2AtBin, positions, ownLog2, count, ratio, gains);
}

const auto kFormantGains = cpu::Pick(cpu::HasAvx2(), &FormantGainsBaseline, &FormantGainsAvx2);

}  // namespace

void EnvelopeLog2AtPositions(const SpectralEnvelope& envelope, const float* positions,
                             int32_t count, float* log2Levels) {
    kLevelsAt(envelope.log2AtBin, positions, count, log2Levels);
}

void FormantGainsOfRegions(const SpectralEnvelope& envelope, const float* positions,
                           const float* ownLog2, int32_t count, float ratio, float* gains) {
    kFormantGains(envelope.log2AtBin, positions, ownLog2, count, ratio, gains);
}

}  // namespace zk
