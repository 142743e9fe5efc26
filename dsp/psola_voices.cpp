#include "dsp/psola_voices.h"

#include <algorithm>
#include <cmath>

#include "dsp/simd_variants.h"

namespace zk {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The later grain of a pair needs its input this many samples before it is heard
// (the interpolation reads two samples ahead).
constexpr double kReadAhead = 3.0;

// Cubic (Lagrange) taps for x[-1], x[0], x[1], x[2] at fraction t in [0, 1), times `weight`.
void CubicTaps(double t, double weight, float* taps) {
    taps[0] = static_cast<float>(weight * (-t * (t - 1.0) * (t - 2.0) / 6.0));
    taps[1] = static_cast<float>(weight * ((t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0));
    taps[2] = static_cast<float>(weight * (-(t + 1.0) * t * (t - 2.0) / 2.0));
    taps[3] = static_cast<float>(weight * ((t + 1.0) * t * (t - 1.0) / 6.0));
}

// cos(y) for |y| <= pi/2 (Taylor to y^12: within 1e-8, beneath float rounding).
ZK_ALWAYS_INLINE float CosineOfHalfAngle(float y) {
    const float u = y * y;
    float c = 1.0f / 479001600.0f;
    c = c * u - 1.0f / 3628800.0f;
    c = c * u + 1.0f / 40320.0f;
    c = c * u - 1.0f / 720.0f;
    c = c * u + 1.0f / 24.0f;
    c = c * u - 0.5f;
    return c * u + 1.0f;
}

// out[i] += Hann window * (the two interpolated input points), for i < count. The
// window, 0.5 + 0.5 cos(2y) = cos(y)^2 at y = angleFirst + (index + i) * angleStep,
// depends on the output position alone, so that the samples do not depend on how
// the calls are cut.
ZK_ALWAYS_INLINE void GrainLoop(const float* __restrict before, const float* __restrict after,
                                const float* __restrict tapsBefore, const float* __restrict tapsAfter,
                                float angleFirst, float angleStep, int32_t index, int32_t count,
                                float* __restrict out) {
    const float b0 = tapsBefore[0], b1 = tapsBefore[1], b2 = tapsBefore[2], b3 = tapsBefore[3];
    const float a0 = tapsAfter[0], a1 = tapsAfter[1], a2 = tapsAfter[2], a3 = tapsAfter[3];
    for (int32_t i = 0; i < count; ++i) {
        float sample = 0.0f;
        sample += b0 * before[i] + a0 * after[i];
        sample += b1 * before[i + 1] + a1 * after[i + 1];
        sample += b2 * before[i + 2] + a2 * after[i + 2];
        sample += b3 * before[i + 3] + a3 * after[i + 3];
        const float c = CosineOfHalfAngle(angleFirst + static_cast<float>(index + i) * angleStep);
        out[i] += c * c * sample;
    }
}

int32_t FadeLength(int32_t rate) {
    return std::max(1, static_cast<int32_t>(std::floor(rate * live::kFadeSeconds + 0.5)));
}

}  // namespace

void PsolaVoice::Reset() {
    active_ = false;
    phase_ = 0.0;
    run_ = 0;
    lastContent_ = 0.0;
    ratio_ = 1.0;
    fadePosition_ = 0;
    grainCount_ = 0;
}

bool PsolaVoice::Render(const LiveRing& input, const PitchMarkTracker& tracker, double ratio,
                        int64_t from, int32_t count, float* out) {
    const bool valid = std::isfinite(ratio) && ratio > 0.0;
    const bool wanted = valid && tracker.Voiced();
    if (!active_ && !wanted) return false;
    if (valid) ratio_ = std::clamp(ratio, live::kLowestRatio, live::kHighestRatio);
    const double period = tracker.PeriodSamples();
    const double latency = tracker.LatencySamples();
    if (!active_) {
        // The first grain starts in this block, on the first mark whose grain can.
        active_ = true;
        grainCount_ = 0;
        phase_ = std::ceil(tracker.PhaseOf(static_cast<double>(from) + period - latency));
        run_ = tracker.RunStart();
    } else if (run_ != tracker.RunStart()) {
        // A new run of marks: the phase goes on from the time it had reached.
        phase_ = tracker.PhaseOf(lastContent_ + period / ratio_);
        run_ = tracker.RunStart();
    }
    const int64_t end = from + count;
    while (grainCount_ < live::kGrainsPerVoice && Spawn(tracker, period, from, end)) phase_ += 1.0 / ratio_;
    std::fill(out, out + count, 0.0f);
    int32_t kept = 0;
    for (int32_t g = 0; g < grainCount_; ++g) {
        RenderGrain(grains_[g], input, from, end, out);
        if (grains_[g].next < grains_[g].end) grains_[kept++] = grains_[g];
    }
    grainCount_ = kept;
    Fade(wanted, FadeLength(tracker.SampleRate()), count, out);
    if (fadePosition_ == 0 && !wanted) {
        active_ = false;
        grainCount_ = 0;
    }
    return true;
}

bool PsolaVoice::Spawn(const PitchMarkTracker& tracker, double period, int64_t from, int64_t end) {
    const auto index = static_cast<int64_t>(std::floor(phase_));
    const double before = tracker.MarkAt(index);
    const double after = tracker.MarkAt(index + 1);
    double later = phase_ - static_cast<double>(index);
    const double content = before + later * (after - before);
    const double centre = content + tracker.LatencySamples();
    if (centre - period >= static_cast<double>(end)) return false;
    lastContent_ = content;
    // A grain never reaches back before the block it starts in (the period may
    // have grown, or a mark moved, since the last grain); one that would lie
    // wholly before it is skipped.
    const double half = std::min(period, centre - static_cast<double>(from));
    if (half < 1.0) return true;
    if (after - centre > -kReadAhead) later = 0.0;  // its input is not there yet
    // Grains of a shifted voice overlap ratio times as much: 1/sqrt(ratio)
    // keeps the power of a pulse-like input (1 at unison: the input itself).
    const double gain = 1.0 / std::sqrt(ratio_);

    Grain& grain = grains_[grainCount_++];
    grain.first = static_cast<int64_t>(std::floor(centre - half)) + 1;
    grain.next = grain.first;
    grain.end = static_cast<int64_t>(std::ceil(centre + half));
    const double step = 0.5 * kPi / half;
    grain.angleFirst = static_cast<float>((static_cast<double>(grain.first) - centre) * step);
    grain.angleStep = static_cast<float>(step);
    const double beforeOffset = before - centre;
    const double afterOffset = after - centre;
    grain.offsetBefore = static_cast<int64_t>(std::floor(beforeOffset));
    grain.offsetAfter = static_cast<int64_t>(std::floor(afterOffset));
    CubicTaps(beforeOffset - static_cast<double>(grain.offsetBefore), gain * (1.0 - later), grain.tapsBefore);
    CubicTaps(afterOffset - static_cast<double>(grain.offsetAfter), gain * later, grain.tapsAfter);
    return true;
}

void PsolaVoice::RenderGrain(Grain& grain, const LiveRing& input, int64_t from, int64_t end,
                             float* out) const {
    const int64_t stop = std::min(end, grain.end);
    if (grain.next >= stop) return;
    const int64_t n = grain.next;
    cpu::kVariantOf<&GrainLoop>(input.Span(n + grain.offsetBefore - 1), input.Span(n + grain.offsetAfter - 1),
                                grain.tapsBefore, grain.tapsAfter, grain.angleFirst, grain.angleStep,
                                static_cast<int32_t>(n - grain.first), static_cast<int32_t>(stop - n),
                                out + (n - from));
    grain.next = stop;
}

void PsolaVoice::Fade(bool wanted, int32_t fadeLength, int32_t count, float* out) {
    fadePosition_ = std::min(fadePosition_, fadeLength);
    const int32_t step = wanted ? 1 : -1;
    for (int32_t n = 0; n < count; ++n) {
        if (fadePosition_ == (wanted ? fadeLength : 0)) {
            if (!wanted) std::fill(out + n, out + count, 0.0f);
            return;
        }
        fadePosition_ += step;
        out[n] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * fadePosition_ / fadeLength));
    }
}

}  // namespace zk
