// The live engine's causal pitch-mark tracker: one mark per period on the input,
// at the same point of each period (its largest peak), and a voicing decision.
//
// The input is low-passed (fourth-order Butterworth at a fifth of the analysis
// rate) and decimated to an analysis rate of 16 to 32 kHz. Every 2 ms the last
// window of one and a half periods of the lowest pitch plus 2 ms (the latency's
// samples and half a period before them: the longest lag still sums over more
// than 2 ms), its mean removed (a constant is silence, a level under the
// signal changes nothing), is analysed as dsp/periodicity_detector analyses a
// frame: the difference function (normalised by the window's energy at each
// lag, so that no level matters), its cumulative-mean normalisation d', the
// first dip under a threshold and a parabola through it. The lowest d' is the aperiodicity; it
// alone decides voicing, with hysteresis: two analyses in a row, periodic at
// the same period, turn the input voiced; two that are neither periodic nor,
// for a short while, still nearly periodic at the period followed (a loudness
// step inside the window) turn it unvoiced.
// While voiced, each next mark is predicted one period after the last and
// pulled a quarter of the way towards the peak of the low-passed input near the
// prediction, so that marks stay one period apart and locked to the waveform.
//
// Real-time safe after construction: no allocation, lock or system call.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/live_ring.h"

namespace zk {

namespace live {
constexpr int32_t kLowestRate = 8000;
constexpr int32_t kHighestRate = 384000;
constexpr double kLowestPitchMinimumHz = 50.0;
constexpr double kLowestPitchMaximumHz = 400.0;
constexpr double kLowestPitchDefaultHz = 80.0;
constexpr double kHighestPitchHz = 1600.0;
constexpr double kLatencyMarginSeconds = 0.002;  // beyond one period of the lowest pitch
constexpr double kAnalysisHopSeconds = 0.002;
constexpr int32_t kMarkHistory = 64;             // marks kept for the voices (and tests)

// A rate within 8..384 kHz; a lowest pitch within 50..400 Hz (NaN: the default).
int32_t ClampRate(int32_t sampleRate);
double ClampLowestPitch(double hz);
// floor(rate * (1 / lowestHz + 2 ms)): one period of the lowest pitch plus 2 ms.
int32_t LatencySamples(int32_t sampleRate, double lowestHz);
}  // namespace live

class PitchMarkTracker {
public:
    // Storage for the lowest allowed pitch (50 Hz) at this rate (clamped to
    // 8..384 kHz). Allocates; the tracker starts reset at the default lowest pitch.
    explicit PitchMarkTracker(int32_t sampleRate);
    PitchMarkTracker(const PitchMarkTracker&) = delete;
    PitchMarkTracker& operator=(const PitchMarkTracker&) = delete;

    // The lowest pitch tracked (clamped to 50..400 Hz); resets the stream. No allocation.
    void Reconfigure(double lowestPitchHz);
    // Position 0, unvoiced, no marks, filters and history cleared.
    void Reset();

    // Takes `count` input samples (any units; non-finite ones as 0), analysing at
    // every hop boundary crossed.
    void Process(const float* in, int32_t count);
    // Input samples until the next analysis (1..hop): a caller that wants to act
    // between analyses splits its blocks here.
    int32_t SamplesToNextAnalysis() const;
    // Input samples from one analysis to the next (2 ms, a whole number of analysis samples).
    int32_t HopSamples() const { return hop_; }

    int32_t SampleRate() const { return rate_; }
    double LowestPitchHz() const { return lowestHz_; }
    int32_t LatencySamples() const { return latency_; }
    // Samples taken since the reset.
    int64_t Position() const { return filtered_.Written(); }

    bool Voiced() const { return voiced_; }
    // The pitch while voiced, else 0.
    double PitchHz() const { return voiced_ ? rate_ / period_ : 0.0; }
    // The last measured period in samples, kept while unvoiced (0 before any).
    double PeriodSamples() const { return period_; }
    // The lowest d' of the last analysis: 0 periodic .. about 1 for noise.
    float Aperiodicity() const { return aperiodicity_; }
    // The longest period tracked, in samples (rate / lowest pitch).
    double LongestPeriod() const { return longestPeriod_; }

    // Marks placed since the reset; mark i (absolute input position, fractional)
    // is readable for the last kMarkHistory of them.
    int64_t MarkCount() const { return markCount_; }
    double Mark(int64_t index) const { return marks_[static_cast<size_t>(index % live::kMarkHistory)]; }
    // Mark `index` of the current run of marks (those placed since the input
    // last turned voiced), and beyond either end of what is kept of it, one
    // period at a time from that end.
    double MarkAt(int64_t index) const;
    // The mark phase of `time`: the index of the last mark at or before it plus
    // the fraction of the way to the next.
    double PhaseOf(double time) const;
    // The index of the current run's first mark: it changes when a new run starts.
    int64_t RunStart() const { return runStart_; }

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double z1, z2;
        double Run(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    // Low-passes `count` samples into filtered_ and, decimated, analysis_.
    void Filter(const float* in, int32_t count);
    void Analyse();
    // The period of the analysis's dip, at the full rate.
    double RefinedPeriod(int32_t dip) const;
    // d_n and d' of the analysis window; returns the chosen dip's lag (or -1 for silence).
    int32_t NormalisedDifference();
    // The period at the full rate from the analysis rate's, by a parabola through d_n
    // of the low-passed input at the nearest lags (its minimum followed at most a
    // decimation's lags either way).
    double FullRatePeriod(double analysisPeriod) const;
    double FullRateDifference(int32_t lag) const;
    // Voicing and period from the analysis's dip (-1 for silence).
    void DecideVoicing(int32_t dip);
    // d' at the period followed: its lowest within a few percent of it.
    float NormalisedNear(double period) const;
    void PlaceMarks();
    void AddMark(double position);
    // The peak of polarity * low-passed input in [from, to] (positions), refined by a parabola.
    double PeakIn(double from, double to, float polarity) const;

    int32_t rate_;
    int32_t decimation_;        // full-rate samples per analysis sample
    double analysisRate_;
    int32_t hop_;               // full-rate samples between analyses
    double groupDelay_;         // of the low-pass at 0 Hz, in full-rate samples
    Biquad sections_[2];

    // From the lowest pitch.
    double lowestHz_;
    int32_t latency_;
    int32_t span_;              // full-rate samples each analysis covers
    double longestPeriod_;
    int32_t windowLength_;      // analysis samples
    int32_t shortestLag_;
    int32_t longestLag_;        // analysis samples; lags up to longestLag_ + 1 are computed

    // Stream state.
    LiveRing filtered_;         // the low-passed input at the full rate
    LiveRing analysis_;         // ... decimated
    int32_t toDecimation_;      // input samples until the next one kept for the analysis rate
    int32_t toAnalysis_;        // ... until the next analysis
    bool voiced_;
    int32_t confirmations_;     // periodic analyses in a row at candidate_ while unvoiced
    double candidate_;          // their period
    int32_t misses_;            // aperiodic analyses in a row while voiced
    int32_t held_;              // nearly periodic analyses in a row while voiced
    double period_;
    float aperiodicity_;
    int64_t markCount_;
    int64_t runStart_;          // index of the first mark of the current run
    bool inRun_;
    float polarity_;
    double marks_[live::kMarkHistory];

    // Scratch of one analysis, sized for 50 Hz.
    std::unique_ptr<float[]> window_;
    std::unique_ptr<float[]> products_;
    std::unique_ptr<double[]> energies_;   // prefix sums of the window's squares
    std::unique_ptr<double[]> values_;     // d_n
    std::unique_ptr<double[]> runs_;       // its running sums
    std::unique_ptr<float[]> difference_;  // d_n, rounded
    std::unique_ptr<float[]> normalised_;  // d'
};

}  // namespace zk
