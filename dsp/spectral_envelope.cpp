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

// Half the width of the peak hold in bins: half the harmonic spacing when the
// pitch is known, so that every envelope point sees a harmonic's peak.
int32_t HoldHalfWidth(int32_t sampleRate, float pitchHz) {
    if (!(pitchHz > 0.0f) || !std::isfinite(pitchHz)) return kShortestHoldHalfWidth;
    const double spacingBins = pitchHz / (static_cast<double>(sampleRate) / kFrameLength);
    return static_cast<int32_t>(std::clamp(std::floor(0.5 * spacingBins + 0.5),
                                           double{kShortestHoldHalfWidth}, double{kLongestHoldHalfWidth}));
}

// The running maximum of magnitudes over 2 * half + 1 bins at every envelope point,
// from block-wise prefix and suffix maxima (van Herk): two passes whatever the width.
float HoldPeaks(const float* magnitudes, int32_t half, float* prefix, float* suffix, float* held) {
    const int32_t width = 2 * half + 1;
    for (int block = 0; block < kBinCount; block += width) {
        const int end = std::min(kBinCount, block + width);
        prefix[block] = magnitudes[block];
        for (int k = block + 1; k < end; ++k) prefix[k] = std::max(prefix[k - 1], magnitudes[k]);
        suffix[end - 1] = magnitudes[end - 1];
        for (int k = end - 2; k >= block; --k) suffix[k] = std::max(suffix[k + 1], magnitudes[k]);
    }
    float strongest = 0.0f;
    for (int i = 0; i < kPoints; ++i) {
        const int32_t first = std::max(0, i * kBinsPerPoint - half);
        const int32_t last = std::min(kBinCount - 1, i * kBinsPerPoint + half);
        held[i] = std::max(suffix[first], prefix[last]);
        strongest = std::max(strongest, held[i]);
    }
    return strongest;
}

}  // namespace

void EstimateEnvelope(const float* magnitudes, int32_t sampleRate, float pitchHz,
                      SpectralEnvelope& envelope, EnvelopeWork& work) {
    if (sampleRate <= 0) {
        FlatEnvelope(envelope);
        return;
    }
    const float strongest = HoldPeaks(magnitudes, HoldHalfWidth(sampleRate, pitchHz), work.prefix,
                                      work.suffix, work.cepstrum);
    if (!(strongest > 0.0f) || !std::isfinite(strongest)) {
        FlatEnvelope(envelope);
        return;
    }
    const float floor = ApproxLog2(strongest) + kFloorLog2;
    for (int i = 0; i < kPoints; ++i) {
        const float level = std::max(ApproxLog2(work.cepstrum[i]), floor);
        work.even[i] = level;
        if (i > 0 && i < kPoints - 1) work.even[kEvenLength - i] = level;
    }
    fft::EnvelopeForwardOfEven(work.even, work.cepstrum, work.transform);
    // Raised-cosine lifter, with the 1/512 of the round trip folded in.
    // cos(pi q / lifter) by rotation: two library calls a frame instead of one a quefrency.
    const int32_t lifter = LifterLength(sampleRate, pitchHz);
    const double stepCos = std::cos(kPi / lifter);
    const double stepSin = std::sin(kPi / lifter);
    double c = 1.0;
    double s = 0.0;
    for (int q = 0; q < lifter; ++q) {
        work.cepstrum[q] = static_cast<float>(work.cepstrum[q] * (0.5 + 0.5 * c) / kEvenLength);
        const double next = c * stepCos - s * stepSin;
        s = s * stepCos + c * stepSin;
        c = next;
    }
    std::fill(work.cepstrum + lifter, work.cepstrum + kQuefrencies, 0.0f);
    fft::EnvelopeInverseOfReal(work.cepstrum, work.smoothed, work.transform);
    SpreadOverBins(work.smoothed, envelope);
}

float FormantGain(const SpectralEnvelope& envelope, float position, float ratio) {
    if (!(position > 0.0f)) return 1.0f;
    return FormantGainAt(envelope.log2AtBin, EnvelopeLog2At(envelope, position), position * ratio);
}

void EnvelopeLog2AtPositions(const SpectralEnvelope& envelope, const float* positions,
                             int32_t count, float* log2Levels) {
    for (int32_t r = 0; r < count; ++r) log2Levels[r] = EnvelopeLog2At(envelope, positions[r]);
}

namespace {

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

void FormantGainsOfRegions(const SpectralEnvelope& envelope, const float* positions,
                           const float* ownLog2, int32_t count, float ratio, float* gains) {
    kFormantGains(envelope.log2AtBin, positions, ownLog2, count, ratio, gains);
}

}  // namespace zk
