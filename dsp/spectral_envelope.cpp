#include "dsp/spectral_envelope.h"

#include <algorithm>
#include <cmath>

#include "dsp/log2_approx.h"

namespace zk {

namespace {

using namespace envelope;

constexpr int kEvenLength = fft::kEnvelopeLength;
constexpr int kQuefrencies = kEvenLength / 2 + 1;  // 257
constexpr double kPi = 3.14159265358979323846;

void FlatEnvelope(SpectralEnvelope& envelope) {
    std::fill(envelope.log2Level, envelope.log2Level + kPoints + 1, 0.0f);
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
    std::copy(work.smoothed, work.smoothed + kPoints, envelope.log2Level);
    envelope.log2Level[kPoints] = envelope.log2Level[kPoints - 1];
}

float EnvelopeLog2At(const SpectralEnvelope& envelope, float binPosition) {
    const float point = binPosition / static_cast<float>(kBinsPerPoint);
    // Also takes a NaN to point 0.
    const float bounded = point > 0.0f ? std::min(point, static_cast<float>(kPoints - 1)) : 0.0f;
    const auto index = static_cast<int32_t>(bounded);
    const float fraction = bounded - static_cast<float>(index);
    return envelope.log2Level[index] +
           fraction * (envelope.log2Level[index + 1] - envelope.log2Level[index]);
}

float FormantGain(const SpectralEnvelope& envelope, float position, float ratio) {
    const float target = position * ratio;
    if (!(position > 0.0f) || !(ratio > 0.0f) || !std::isfinite(target)) return 1.0f;
    const float change = EnvelopeLog2At(envelope, target) - EnvelopeLog2At(envelope, position);
    if (!std::isfinite(change)) return 1.0f;
    return ApproxExp2(std::clamp(change, kLowestGainLog2, kHighestGainLog2));
}

}  // namespace zk
