#include "dsp/pitch_marks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/float_bits.h"
#include "dsp/sample_bounds.h"
#include "dsp/simd_variants.h"

namespace zk {

namespace live {

int32_t ClampRate(int32_t sampleRate) { return std::clamp(sampleRate, kLowestRate, kHighestRate); }

double ClampLowestPitch(double hz) {
    if (std::isnan(hz)) return kLowestPitchDefaultHz;
    return std::clamp(hz, kLowestPitchMinimumHz, kLowestPitchMaximumHz);
}

int32_t LatencySamples(int32_t sampleRate, double lowestHz) {
    const double rate = ClampRate(sampleRate);
    // The tiny allowance keeps a sum that is an integer in exact arithmetic from flooring below it.
    const double samples = rate / ClampLowestPitch(lowestHz) + rate * kLatencyMarginSeconds + 1.0e-9;
    return static_cast<int32_t>(std::floor(samples));
}

}  // namespace live

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kAnalysisRate = 16000;   // decimate to the largest rate/n of at least this
constexpr double kCutoffOfAnalysisRate = 0.2;
constexpr double kSectionQ[2] = {0.54119610014619698, 1.30656296487637653};  // 4th-order Butterworth
constexpr int32_t kLeastTerms = 8;         // products at the longest lag
constexpr double kWindowBeyondLatency = 0.5;  // periods of the lowest pitch analysed before the latency's samples
constexpr float kDipThreshold = 0.15f;     // d' under which the first dip is taken
constexpr float kVoicingOn = 0.20f;        // aperiodicity under which an unvoiced input turns voiced
constexpr float kVoicingOff = 0.35f;       // ... under which a voiced one stays voiced
constexpr float kVoicingHold = 0.60f;      // ... or at the period followed, for a while
constexpr int32_t kHoldAnalyses = 8;       // that while: a window's length (16 ms)
constexpr double kAgreement = 0.03;        // periods this close are the same pitch
constexpr int32_t kConfirmations = 2;      // analyses in a row that change the decision
constexpr double kSilentPower = 1.0e-20;   // mean square of a window taken as silence (any units)
constexpr double kSearchOfPeriod = 0.125;  // a mark's peak is sought this far either side
constexpr double kPull = 0.25;             // how far a predicted mark moves towards its peak
constexpr double kTinyState = 1.0e-30;     // filter state under this is flushed (no denormals)
constexpr int32_t kLagBlock = 32;          // lags whose products are summed side by side
constexpr int32_t kLanes = 8;              // partial sums of the full-rate difference

// products[lag] = sum over j < length - lag of x[j] x[j + lag], for lags 1..lastLag, each
// sum in ascending j. The lags are taken kLagBlock at a time, their sums held side by
// side, so that the loop over j runs over independent sums (it vectorises without
// reordering any one sum); x must read 0 for kLagBlock samples past `length`.
ZK_ALWAYS_INLINE void LagProductsLoop(const float* __restrict x, int32_t length, int32_t lastLag,
                                      float* __restrict products) {
    for (int32_t first = 1; first <= lastLag; first += kLagBlock) {
        float sums[kLagBlock] = {};
        const float* right = x + first;
        for (int32_t j = 0; j < length - first; ++j) {
            const float left = x[j];
            for (int32_t l = 0; l < kLagBlock; ++l) sums[l] += left * right[j + l];
        }
        const int32_t count = std::min(kLagBlock, lastLag + 1 - first);
        for (int32_t l = 0; l < count; ++l) products[first + l] = sums[l];
    }
}

// 1 - 2 sum x[n] x[n + lag] / sum (x[n]^2 + x[n + lag]^2) over n < terms, in double,
// the sums kept in kLanes partial sums so that the loop vectorises.
ZK_ALWAYS_INLINE double FullRateDifferenceLoop(const float* __restrict x, int32_t lag, int32_t terms) {
    double products[kLanes] = {};
    double energies[kLanes] = {};
    const float* late = x + lag;
    const int32_t whole = terms - terms % kLanes;
    for (int32_t n = 0; n < whole; n += kLanes) {
        for (int32_t l = 0; l < kLanes; ++l) {
            const double a = x[n + l];
            const double b = late[n + l];
            products[l] += a * b;
            energies[l] += a * a + b * b;
        }
    }
    double product = 0.0;
    double energy = 0.0;
    for (int32_t l = 0; l < kLanes; ++l) {
        product += products[l];
        energy += energies[l];
    }
    for (int32_t n = whole; n < terms; ++n) {
        const double a = x[n];
        const double b = late[n];
        product += a * b;
        energy += a * a + b * b;
    }
    return energy > 0.0 ? 1.0 - 2.0 * product / energy : 1.0;
}

// x, or for x = 0 the lowest normal double: a divisor for sums of squares of floats,
// whose nonzero values lie so far above it that the addition leaves them as they are.
ZK_ALWAYS_INLINE double NonZero(double x) { return x + std::numeric_limits<double>::min(); }

// max(0, x) for x not NaN, on bits: a select would stop the loops from vectorising.
ZK_ALWAYS_INLINE double NotNegative(double x) {
    const uint64_t bits = BitsOf(x);
    return DoubleOf(bits & ((bits >> 63) - 1));
}

// d_n of lags 1..lastLag (into values, and rounded into difference) from the lag
// products of the window scaled by 1 / sqrt(unscale), and for each lag the energies
// of the window's first length - lag samples (heads) and of its first lag (prefixes).
// Where both overlapping parts have no energy, neither have the products, and d_n is 1.
ZK_ALWAYS_INLINE void DifferenceLoop(const float* __restrict products, const double* __restrict heads,
                                     const double* __restrict prefixes, double total, int32_t lastLag,
                                     double unscale, double* __restrict values, float* __restrict difference) {
    for (int32_t lag = 1; lag <= lastLag; ++lag) {
        // Samples 0..length-lag-1 and lag..length-1.
        const double energy = heads[lag] + (total - prefixes[lag]);
        const double value = NotNegative(1.0 - 2.0 * products[lag] * unscale / NonZero(energy));
        values[lag] = value;
        difference[lag] = static_cast<float>(value);
    }
}

// d' of lags 1..lastLag from d_n and its running sums; the sums never fall, so those
// still 0 (d' is then 1) come first.
ZK_ALWAYS_INLINE void NormalisedLoop(const double* __restrict values, const double* __restrict runs,
                                     int32_t lastLag, float* __restrict normalised) {
    for (int32_t lag = 1; lag <= lastLag; ++lag) {
        normalised[lag] = static_cast<float>(values[lag] * lag / NonZero(runs[lag]));
    }
    for (int32_t lag = 1; lag <= lastLag && !(runs[lag] > 0.0); ++lag) normalised[lag] = 1.0f;
}

int32_t DecimationAt(int32_t rate) { return std::max(1, rate / kAnalysisRate); }

// The full-rate samples each analysis covers: the latency's and half a period
// of the lowest pitch before them, so that even the longest lag's d_n sums
// over more than the 2 ms margin. Reaching back adds no latency.
int32_t AnalysisSpanAt(int32_t rate, double lowestHz) {
    const auto beyond = static_cast<int32_t>(std::floor(kWindowBeyondLatency * rate / lowestHz));
    return live::LatencySamples(rate, lowestHz) + beyond;
}
int32_t HopAt(int32_t rate) {
    const int32_t decimation = DecimationAt(rate);
    const double analysisRate = static_cast<double>(rate) / decimation;
    const auto analysisHop = static_cast<int32_t>(std::floor(analysisRate * live::kAnalysisHopSeconds + 0.5));
    return std::max(1, analysisHop) * decimation;
}

}  // namespace

PitchMarkTracker::PitchMarkTracker(int32_t sampleRate)
    : rate_(live::ClampRate(sampleRate)),
      decimation_(DecimationAt(rate_)),
      analysisRate_(static_cast<double>(rate_) / decimation_),
      hop_(HopAt(rate_)),
      filtered_(2 * AnalysisSpanAt(rate_, live::kLowestPitchMinimumHz) + 2 * HopAt(rate_) + 8),
      analysis_(AnalysisSpanAt(rate_, live::kLowestPitchMinimumHz) / DecimationAt(rate_) + HopAt(rate_) + 8) {
    // The low-pass: two bilinear sections (prewarped), and its delay at 0 Hz,
    // sum over sections of (sum k b_k) / (sum b_k) - (sum k a_k) / (sum a_k).
    const double warped = std::tan(kPi * kCutoffOfAnalysisRate * analysisRate_ / rate_);
    groupDelay_ = 0.0;
    for (int s = 0; s < 2; ++s) {
        const double q = kSectionQ[s];
        const double norm = 1.0 / (1.0 + warped / q + warped * warped);
        Biquad& section = sections_[s];
        section.b0 = warped * warped * norm;
        section.b1 = 2.0 * section.b0;
        section.b2 = section.b0;
        section.a1 = 2.0 * (warped * warped - 1.0) * norm;
        section.a2 = (1.0 - warped / q + warped * warped) * norm;
        const double numerator = section.b0 + section.b1 + section.b2;
        const double denominator = 1.0 + section.a1 + section.a2;
        groupDelay_ += (section.b1 + 2.0 * section.b2) / numerator -
                       (section.a1 + 2.0 * section.a2) / denominator;
    }
    const int32_t longestWindow = AnalysisSpanAt(rate_, live::kLowestPitchMinimumHz) / decimation_;
    // Zeros past the window for the lag products' last block.
    window_.reset(new float[static_cast<size_t>(longestWindow + kLagBlock)]());
    products_.reset(new float[static_cast<size_t>(longestWindow)]);
    energies_.reset(new double[static_cast<size_t>(longestWindow + 1)]);
    values_.reset(new double[static_cast<size_t>(longestWindow)]);
    runs_.reset(new double[static_cast<size_t>(longestWindow)]);
    difference_.reset(new float[static_cast<size_t>(longestWindow)]);
    normalised_.reset(new float[static_cast<size_t>(longestWindow)]);
    Reconfigure(live::kLowestPitchDefaultHz);
}

void PitchMarkTracker::Reconfigure(double lowestPitchHz) {
    lowestHz_ = live::ClampLowestPitch(lowestPitchHz);
    latency_ = live::LatencySamples(rate_, lowestHz_);
    longestPeriod_ = rate_ / lowestHz_;
    span_ = AnalysisSpanAt(rate_, lowestHz_);
    windowLength_ = span_ / decimation_;
    shortestLag_ = std::max(2, static_cast<int32_t>(std::floor(analysisRate_ / live::kHighestPitchHz)));
    const auto lowestLag = static_cast<int32_t>(std::ceil(analysisRate_ / lowestHz_));
    longestLag_ = std::min(lowestLag, windowLength_ - 2 - kLeastTerms);
    Reset();
}

void PitchMarkTracker::Reset() {
    for (Biquad& section : sections_) section.z1 = section.z2 = 0.0;
    filtered_.Clear();
    analysis_.Clear();
    toDecimation_ = decimation_;
    toAnalysis_ = hop_;
    voiced_ = false;
    confirmations_ = 0;
    candidate_ = 0.0;
    misses_ = 0;
    held_ = 0;
    period_ = 0.0;
    aperiodicity_ = 1.0f;
    markCount_ = 0;
    runStart_ = 0;
    inRun_ = false;
    polarity_ = 1.0f;
    std::fill(marks_, marks_ + live::kMarkHistory, 0.0);
}

int32_t PitchMarkTracker::SamplesToNextAnalysis() const { return toAnalysis_; }

void PitchMarkTracker::Process(const float* in, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const int32_t length = std::min(count - done, toAnalysis_);
        Filter(in + done, length);
        done += length;
        toAnalysis_ -= length;
        if (toAnalysis_ == 0) {
            Analyse();
            toAnalysis_ = hop_;
        }
    }
}

void PitchMarkTracker::Filter(const float* in, int32_t count) {
    // The sections' state in locals, so that it stays in registers through the loop.
    Biquad sections[2] = {sections_[0], sections_[1]};
    int32_t toDecimation = toDecimation_;
    for (int32_t n = 0; n < count; ++n) {
        double y = intake::Sanitize(in[n]);
        for (Biquad& section : sections) {
            y = section.Run(y);
            if (std::fabs(section.z1) < kTinyState) section.z1 = 0.0;
            if (std::fabs(section.z2) < kTinyState) section.z2 = 0.0;
        }
        filtered_.Push(static_cast<float>(y));
        if (--toDecimation == 0) {
            analysis_.Push(static_cast<float>(y));
            toDecimation = decimation_;
        }
    }
    sections_[0] = sections[0];
    sections_[1] = sections[1];
    toDecimation_ = toDecimation;
}

void PitchMarkTracker::Analyse() {
    const int64_t newest = analysis_.Written();
    const float* recent = analysis_.Span(newest - windowLength_);
    std::copy(recent, recent + windowLength_, window_.get());
    DecideVoicing(NormalisedDifference());
    PlaceMarks();
}

double PitchMarkTracker::RefinedPeriod(int32_t dip) const {
    // The dip's position refined by a parabola through d_n at it and its neighbours.
    const double before = difference_[dip - 1];
    const double at = difference_[dip];
    const double after = difference_[dip + 1];
    const double curvature = before - 2.0 * at + after;
    const double offset = curvature > 0.0 ? std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
    return std::min(FullRatePeriod(dip + offset), longestPeriod_);
}

int32_t PitchMarkTracker::NormalisedDifference() {
    const int32_t length = windowLength_;
    const int32_t lastLag = longestLag_ + 1;
    float* __restrict window = window_.get();
    // Without its mean: a constant input matches itself at every lag, and its d_n
    // would be rounding noise whose d' dips anywhere. Removed, it is silence.
    double sum = 0.0;
    for (int32_t i = 0; i < length; ++i) sum += window[i];
    const auto mean = static_cast<float>(sum / length);
    for (int32_t i = 0; i < length; ++i) window[i] -= mean;
    double* energies = energies_.get();
    energies[0] = 0.0;
    for (int32_t i = 0; i < length; ++i) energies[i + 1] = energies[i] + static_cast<double>(window[i]) * window[i];
    aperiodicity_ = 1.0f;
    if (!(energies[length] > kSilentPower * length) || !std::isfinite(energies[length])) return -1;

    // Every lag's products of the window scaled to unit mean square.
    float* __restrict products = products_.get();
    const float scale = static_cast<float>(1.0 / std::sqrt(energies[length] / length));
    for (int32_t i = 0; i < length; ++i) window[i] *= scale;
    std::fill(window + length, window + length + kLagBlock, 0.0f);
    cpu::kVariantOf<&LagProductsLoop>(window, length, lastLag, products);
    double* values = values_.get();
    double* runs = runs_.get();
    for (int32_t lag = 1; lag <= lastLag; ++lag) runs[lag] = energies[length - lag];  // the heads, for now
    cpu::kVariantOf<&DifferenceLoop>(products, runs, energies, energies[length], lastLag, energies[length] / length,
                                     values, difference_.get());
    double running = 0.0;
    for (int32_t lag = 1; lag <= lastLag; ++lag) runs[lag] = running += values[lag];
    cpu::kVariantOf<&NormalisedLoop>(values, runs, lastLag, normalised_.get());
    normalised_[0] = 1.0f;
    difference_[0] = 0.0f;

    // YIN's choice: the first dip under the threshold, else the lowest; a dip
    // at the longest lag that still falls beyond it is a pitch under the lowest.
    int32_t dip = -1;
    int32_t lowest = shortestLag_;
    for (int32_t lag = shortestLag_; lag <= longestLag_; ++lag) {
        if (normalised_[lag] < normalised_[lowest]) lowest = lag;
        if (dip < 0 && normalised_[lag] < kDipThreshold) {
            dip = lag;
            while (dip < longestLag_ && normalised_[dip + 1] < normalised_[dip]) ++dip;
            break;
        }
    }
    if (dip < 0) dip = lowest;
    if (dip == longestLag_ && normalised_[dip + 1] < normalised_[dip]) return -1;
    aperiodicity_ = std::min(normalised_[dip], 1.0f);
    return dip;
}

double PitchMarkTracker::FullRateDifference(int32_t lag) const {
    // Over the window's samples, as at the analysis rate.
    const int64_t newest = filtered_.Written() - 1;
    const int32_t terms = span_ - lag;
    return cpu::kVariantOf<&FullRateDifferenceLoop>(filtered_.Span(newest - span_ + 1), lag, terms);
}

double PitchMarkTracker::FullRatePeriod(double analysisPeriod) const {
    const double coarse = analysisPeriod * decimation_;
    if (decimation_ == 1) return coarse;
    const int32_t longest = span_ - 2 * kLeastTerms;
    auto lag = std::clamp(static_cast<int32_t>(std::floor(coarse + 0.5)), 3, longest - 1);
    double before = FullRateDifference(lag - 1);
    double at = FullRateDifference(lag);
    double after = FullRateDifference(lag + 1);
    for (int32_t step = 0; step < decimation_; ++step) {
        if (before < at && lag - 1 > 2) {
            --lag;
            after = at;
            at = before;
            before = FullRateDifference(lag - 1);
        } else if (after < at && lag + 1 < longest) {
            ++lag;
            before = at;
            at = after;
            after = FullRateDifference(lag + 1);
        } else {
            break;
        }
    }
    const double curvature = before - 2.0 * at + after;
    const double offset = curvature > 0.0 ? std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
    return lag + offset;
}

float PitchMarkTracker::NormalisedNear(double period) const {
    const double lag = period / decimation_;
    const auto first = std::max(shortestLag_, static_cast<int32_t>(std::floor(lag * (1.0 - kAgreement))));
    const auto last = std::min(longestLag_, static_cast<int32_t>(std::ceil(lag * (1.0 + kAgreement))));
    float lowest = 1.0f;
    for (int32_t l = first; l <= last; ++l) lowest = std::min(lowest, normalised_[l]);
    return lowest;
}

void PitchMarkTracker::DecideVoicing(int32_t dip) {
    if (!voiced_) {
        if (dip < 0 || !(aperiodicity_ < kVoicingOn)) {
            confirmations_ = 0;
            return;
        }
        const double period = RefinedPeriod(dip);
        const bool agrees = confirmations_ > 0 && std::fabs(period / candidate_ - 1.0) < kAgreement;
        confirmations_ = agrees ? confirmations_ + 1 : 1;
        candidate_ = period;
        if (confirmations_ < kConfirmations) return;
        voiced_ = true;
        period_ = period;
        confirmations_ = misses_ = held_ = 0;
        return;
    }
    if (dip >= 0 && aperiodicity_ < kVoicingOff) {
        period_ = RefinedPeriod(dip);
        misses_ = held_ = 0;
    } else if (dip >= 0 && held_ < kHoldAnalyses && NormalisedNear(period_) < kVoicingHold) {
        ++held_;  // the period stays as it was
        misses_ = 0;
    } else if (++misses_ >= kConfirmations) {
        voiced_ = false;
        misses_ = held_ = 0;
    }
}

void PitchMarkTracker::AddMark(double position) {
    marks_[static_cast<size_t>(markCount_ % live::kMarkHistory)] = position;
    ++markCount_;
}

double PitchMarkTracker::PeakIn(double from, double to, float polarity) const {
    const auto first = static_cast<int64_t>(std::ceil(from));
    const auto last = static_cast<int64_t>(std::floor(to));
    int64_t best = first;
    float bestValue = polarity * filtered_.At(first);
    for (int64_t k = first + 1; k <= last; ++k) {
        const float value = polarity * filtered_.At(k);
        if (value > bestValue) {
            bestValue = value;
            best = k;
        }
    }
    const double before = polarity * filtered_.At(best - 1);
    const double after = polarity * filtered_.At(best + 1);
    const double curvature = before - 2.0 * bestValue + after;
    const double offset = curvature < 0.0 ? std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
    return static_cast<double>(best) + offset;
}

void PitchMarkTracker::PlaceMarks() {
    if (!voiced_) {
        inRun_ = false;
        return;
    }
    const double period = period_;
    const double search = kSearchOfPeriod * period;
    const auto newest = static_cast<double>(filtered_.Written() - 1);
    if (!inRun_) {
        // A new run starts on the largest peak of the last whole period, kept
        // clear of the newest samples so that the peak is complete.
        const double to = newest - 1.0 - search;
        const double from = to - period;
        const double high = PeakIn(from, to, 1.0f);
        const double low = PeakIn(from, to, -1.0f);
        const float highValue = filtered_.At(static_cast<int64_t>(std::floor(high + 0.5)));
        const float lowValue = -filtered_.At(static_cast<int64_t>(std::floor(low + 0.5)));
        polarity_ = highValue >= lowValue ? 1.0f : -1.0f;
        runStart_ = markCount_;
        inRun_ = true;
        AddMark((polarity_ > 0.0f ? high : low) - groupDelay_);
    }
    for (;;) {
        const double predicted = Mark(markCount_ - 1) + period;
        const double centre = predicted + groupDelay_;  // in the low-passed input's time
        if (centre + search + 1.0 > newest) break;
        const double peak = PeakIn(centre - search, centre + search, polarity_);
        AddMark(predicted + kPull * (peak - centre));
    }
}

double PitchMarkTracker::MarkAt(int64_t index) const {
    const double period = period_ > 0.0 ? period_ : longestPeriod_;
    if (markCount_ == runStart_) return static_cast<double>(index - runStart_) * period;
    const int64_t newest = markCount_ - 1;
    const int64_t oldest = std::max(runStart_, markCount_ - live::kMarkHistory);
    if (index > newest) return Mark(newest) + static_cast<double>(index - newest) * period;
    if (index < oldest) return Mark(oldest) - static_cast<double>(oldest - index) * period;
    return Mark(index);
}

double PitchMarkTracker::PhaseOf(double time) const {
    const double period = period_ > 0.0 ? period_ : longestPeriod_;
    if (markCount_ == runStart_) return static_cast<double>(runStart_) + time / period;
    const int64_t newest = markCount_ - 1;
    const int64_t oldest = std::max(runStart_, markCount_ - live::kMarkHistory);
    if (time >= Mark(newest)) return static_cast<double>(newest) + (time - Mark(newest)) / period;
    for (int64_t i = newest - 1; i >= oldest; --i) {
        if (Mark(i) <= time) return static_cast<double>(i) + (time - Mark(i)) / (Mark(i + 1) - Mark(i));
    }
    return static_cast<double>(oldest) - (Mark(oldest) - time) / period;
}

}  // namespace zk
