#include "dsp/periodicity_detector.h"

#include <algorithm>
#include <cmath>

#include "dsp/float_bits.h"
#include "dsp/frame_transform.h"

namespace zk {

namespace {

using namespace periodicity;

constexpr float kFrameScale = 0.00048828125f;  // 1/2048, as the signal path scales its frame
constexpr int kLags = kLongestPeriod + 2;      // lags 0 .. longest + 1 (the parabola's right point)
constexpr double kOctaveTolerance = 1.06;      // about a semitone either way
constexpr float kTinySum = 1.0e-30f;           // keeps the division by a running sum of 0 defined

// The signal path's window and its circular autocorrelation (as the factor that
// takes a frame's autocorrelation at each lag to the untapered one), made once at load.
struct WindowTables {
    WindowTables() {
        ComputeWindow(window);
        double lags[kLags];
        for (int lag = 0; lag < kLags; ++lag) {
            double sum = 0.0;
            for (int n = 0; n < kFrameLength - lag; ++n) sum += static_cast<double>(window[n]) * window[n + lag];
            for (int n = kFrameLength - lag; n < kFrameLength; ++n) {
                sum += static_cast<double>(window[n]) * window[n + lag - kFrameLength];
            }
            lags[lag] = sum;
        }
        for (int lag = 0; lag < kLags; ++lag) untaper[lag] = static_cast<float>(lags[0] / lags[lag]);
    }
    float window[kFrameLength];
    float untaper[kLags];
};

const WindowTables gTables;

struct PeriodRange {
    int32_t shortest;
    int32_t longest;
    bool Empty() const { return longest < shortest + 1; }
};

PeriodRange RangeAt(int32_t sampleRate) {
    if (sampleRate <= 0) return PeriodRange{2, 0};
    const double rate = sampleRate;
    const auto shortest = static_cast<int32_t>(std::max(2.0, std::floor(rate / kHighestHz)));
    const double longestAtRate = std::ceil(rate / kLowestHz);
    const auto longest = static_cast<int32_t>(std::min<double>(kLongestPeriod, longestAtRate));
    return PeriodRange{std::min(shortest, kLongestPeriod + 1), longest};
}

// d(tau) and d'(tau) for tau in 0 .. last + 1, computed on demand in blocks from
// lag 1 up: a voiced frame's first dip lies in the first few hundred lags, and
// since only the running sum is sequential, every lag's value is the same however
// far the blocks reach. Each block takes three passes, so that d and d' vectorise.
class NormalisedDifference {
public:
    NormalisedDifference(const float* autocorrelation, int32_t last, PeriodicityWork& work)
        : autocorrelation_(autocorrelation), differences_(work.difference),
          normalised_(work.normalised), last_(last), power_(autocorrelation[0]) {
        differences_[0] = 0.0f;
        normalised_[0] = 1.0f;
    }

    // False for a silent (or non-finite) frame, whose d and d' are not to be read.
    bool Audible() const { return power_ > kSilentPower && std::isfinite(power_); }

    float At(int32_t lag) {
        Reach(lag);
        return normalised_[lag];
    }
    float DifferenceAt(int32_t lag) {
        Reach(lag);
        return differences_[lag];
    }
    // d' with every lag up to `lag` computed.
    const float* NormalisedUpTo(int32_t lag) {
        Reach(lag);
        return normalised_;
    }
    // The last lag computed, after computing `lag` (and at least up to the next block).
    int32_t ComputedFrom(int32_t lag) {
        Reach(lag);
        return computed_;
    }

private:
    static constexpr int32_t kBlock = 64;

    void Reach(int32_t lag) {
        if (lag > computed_) Extend(std::min(last_ + 1, std::max(lag, computed_ + kBlock)));
    }

    void Extend(int32_t to) {
        const float* __restrict autocorrelation = autocorrelation_;
        float* __restrict differences = differences_;
        float* __restrict normalised = normalised_;
        const int32_t from = computed_ + 1;
        const float scale = 1.0f / power_;
        for (int32_t lag = from; lag <= to; ++lag) {
            const float rho = autocorrelation[lag] * gTables.untaper[lag] * scale;
            differences[lag] = std::max(0.0f, 1.0f - rho);
        }
        float sum = sum_;  // the running sum, in d' until the last pass
        for (int32_t lag = from; lag <= to; ++lag) {
            sum += differences[lag];
            normalised[lag] = sum;
        }
        sum_ = sum;
        for (int32_t lag = from; lag <= to; ++lag) {
            // d' is 1 while the sum is 0; a select on bits, as a float select would not vectorise.
            const float running = normalised[lag];
            const float value = differences[lag] * static_cast<float>(lag) / std::max(running, kTinySum);
            const uint32_t mask = 0u - static_cast<uint32_t>(running > 0.0f);
            normalised[lag] = FloatOf((BitsOf(value) & mask) | (BitsOf(1.0f) & ~mask));
        }
        computed_ = to;
    }

    const float* autocorrelation_;
    float* differences_;
    float* normalised_;
    int32_t last_;
    float power_;
    int32_t computed_ = 0;
    float sum_ = 0.0f;
};

// The lowest local minimum of d' within [from, to], clamped to the range.
int32_t LowestIn(NormalisedDifference& d, const PeriodRange& range, double from, double to) {
    const auto first = std::max(range.shortest, static_cast<int32_t>(std::floor(from)));
    const auto last = std::min(range.longest, static_cast<int32_t>(std::ceil(to)));
    const float* normalised = d.NormalisedUpTo(last);
    int32_t best = -1;
    for (int32_t lag = first; lag <= last; ++lag) {
        if (best < 0 || normalised[lag] < normalised[best]) best = lag;
    }
    return best;
}

// The first lag whose d' is under `threshold`, followed down to its dip's bottom; -1 for none.
int32_t FirstUnder(NormalisedDifference& d, const PeriodRange& range, float threshold) {
    int32_t lag = range.shortest;
    while (lag <= range.longest) {
        const int32_t available = std::min(range.longest, d.ComputedFrom(lag));
        const float* normalised = d.NormalisedUpTo(available);
        for (; lag <= available; ++lag) {
            if (normalised[lag] < threshold) {
                while (lag < range.longest && d.At(lag + 1) < d.At(lag)) ++lag;
                return lag;
            }
        }
    }
    return -1;
}

struct Dip {
    int32_t lag;
    float aperiodicity;
};

// YIN's choice: the first dip under the threshold. When none goes under it,
// the first dip within a margin of the lowest rather than the lowest itself:
// a frame that holds two notes (a release under the next attack) is periodic
// at their common period, two to four times either note's, whose dip is
// often the deepest. The frame's aperiodicity is the lowest d' (the first
// dip's when it is under the threshold: the frame is voiced either way).
Dip FirstDip(NormalisedDifference& d, const PeriodRange& range) {
    const int32_t dip = FirstUnder(d, range, kDipThreshold);
    if (dip >= 0) return Dip{dip, d.At(dip)};
    const int32_t lowest = LowestIn(d, range, range.shortest, range.longest);
    const int32_t early = FirstUnder(d, range, d.At(lowest) + kDipMargin);
    return Dip{early >= 0 ? early : lowest, d.At(lowest)};
}

// Keeps the previous octave when the candidate is an octave away from it and
// not clearly more periodic: a melody that really leaps an octave shows a
// clearly better dip at the new period.
int32_t GuardOctave(NormalisedDifference& d, const PeriodRange& range, const PeriodicityState& state,
                    int32_t candidate) {
    if (state.voiced == 0 || !(state.lastPeriod > 0.0f)) return candidate;
    const double previous = state.lastPeriod;
    const double ratio = candidate / previous;
    const bool upOctave = ratio > 0.5 / kOctaveTolerance && ratio < 0.5 * kOctaveTolerance;
    const bool downOctave = ratio > 2.0 / kOctaveTolerance && ratio < 2.0 * kOctaveTolerance;
    if (!upOctave && !downOctave) return candidate;
    const int32_t kept = LowestIn(d, range, previous / kOctaveTolerance, previous * kOctaveTolerance);
    if (kept < 0) return candidate;
    const float keptValue = d.At(kept);
    const float candidateValue = d.At(candidate);
    if (upOctave && keptValue + kOctaveUpMargin < candidateValue) return kept;
    if (downOctave && keptValue < candidateValue + kOctaveDownMargin && keptValue < kVoicingOff) {
        return kept;
    }
    return candidate;
}

// The dip's position refined by a parabola through d at it and its neighbours
// (d rather than d', whose running mean tilts the parabola).
double RefinedPeriod(NormalisedDifference& d, int32_t lag) {
    const double before = d.DifferenceAt(lag - 1);
    const double at = d.DifferenceAt(lag);
    const double after = d.DifferenceAt(lag + 1);
    const double curvature = before - 2.0 * at + after;
    if (!(curvature > 0.0)) return lag;
    const double offset = std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5);
    return lag + offset;
}

PeriodicityResult Decide(PeriodicityState& state, bool measured, double period,
                         float aperiodicity, int32_t sampleRate) {
    if (measured) {
        state.voiced = 1;
        state.heldFrames = 0;
        state.lastPeriod = static_cast<float>(period);
        state.lastHz = static_cast<float>(sampleRate / period);
        return PeriodicityResult{true, false, state.lastHz, aperiodicity};
    }
    if (state.voiced != 0 && state.heldFrames < HoldFrames(sampleRate)) {
        ++state.heldFrames;
        return PeriodicityResult{true, true, state.lastHz, aperiodicity};
    }
    ResetPeriodicity(state);
    return PeriodicityResult{false, false, 0.0f, aperiodicity};
}

// Detection from the power spectrum in work.power[0..1024].
PeriodicityResult DetectFromPower(PeriodicityState& state, int32_t sampleRate, PeriodicityWork& work) {
    const PeriodRange range = RangeAt(sampleRate);
    if (range.Empty()) return Decide(state, false, 0.0, 1.0f, sampleRate);
    AutocorrelationFromPower(work.power, range.longest + 1, work.autocorrelation, work.autocorrelationWork);
    NormalisedDifference d(work.autocorrelation, range.longest, work);
    if (!d.Audible()) return Decide(state, false, 0.0, 1.0f, sampleRate);
    const Dip first = FirstDip(d, range);
    const int32_t dip = GuardOctave(d, range, state, first.lag);
    const float aperiodicity = std::min(first.aperiodicity, 1.0f);
    const bool voiced = VoicingDecision(state.voiced != 0, aperiodicity);
    return Decide(state, voiced, RefinedPeriod(d, dip), aperiodicity, sampleRate);
}

}  // namespace

void ResetPeriodicity(PeriodicityState& state) { state = PeriodicityState{0, 0, 0.0f, 0.0f}; }

bool VoicingDecision(bool wasVoiced, float aperiodicity) {
    return aperiodicity < (wasVoiced ? kVoicingOff : kVoicingOn);
}

int32_t HoldFrames(int32_t sampleRate) {
    const double frames = std::floor(kHoldSeconds * std::max(sampleRate, 0) / kHopLength + 0.5);
    return static_cast<int32_t>(std::clamp(frames, 1.0, 1000.0));
}

PeriodicityResult DetectFromMagnitudes(PeriodicityState& state, const float* magnitudes,
                                       int32_t sampleRate, PeriodicityWork& work) {
    work.power[0] = 0.0f;
    for (int k = 1; k < kBinCount - 1; ++k) work.power[k] = magnitudes[k] * magnitudes[k];
    work.power[kBinCount - 1] = 0.0f;
    return DetectFromPower(state, sampleRate, work);
}

PeriodicityResult DetectFromFrame(PeriodicityState& state, const float* frame, int32_t sampleRate,
                                  PeriodicityWork& work) {
    for (int n = 0; n < kFrameLength; ++n) {
        work.windowed[n] = frame[n] * kFrameScale * gTables.window[n];
    }
    float* spectrum = work.autocorrelation;  // free until the inverse transform
    fft::ForwardHalfcomplex(work.windowed, spectrum, work.transform);
    // As the signal path's magnitudes: no DC or Nyquist bin.
    work.power[0] = 0.0f;
    for (int k = 1; k < kBinCount - 1; ++k) {
        const float re = spectrum[k];
        const float im = spectrum[kFrameLength - k];
        work.power[k] = re * re + im * im;
    }
    work.power[kBinCount - 1] = 0.0f;
    return DetectFromPower(state, sampleRate, work);
}

}  // namespace zk
