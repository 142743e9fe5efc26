/*
 * Finds the longest stretch in which the input holds a pitched sound but the voices give next to
 * nothing. The input is cut into windows of about 50 ms, each stored with its energy and whether
 * it is periodic; the voices are cut into windows of the same length and compared with them in
 * order. Input has to be added ahead of the voices, because a voice window that closes with no
 * input window waiting is dropped. A last, partly filled window is not counted.
 */
#include "tools/render/silence_report.h"

#include <algorithm>
#include <cmath>

namespace zk::render {
namespace {

constexpr double kWindowSeconds = 0.05;
constexpr double kAnalysisRate = 11025.0;
constexpr double kHighestPitchHz = 1000.0;
constexpr double kLowestPitchHz = 60.0;
constexpr double kPeriodicity = 0.6;            // the normalised autocorrelation's peak
constexpr double kQuietestVoicedRms = 1e-3;     // -60 dBFS: quieter windows are silence
constexpr double kSilentVoicesRatio = 1e-4;     // voices' energy 40 dB under the input's

}  // namespace

// Returns whether the normalised autocorrelation climbs back above kPeriodicity at a lag in the
// given range. Dividing by the energy of both stretches makes the result independent of level.
bool IsPeriodic(const float* samples, int32_t count, int32_t shortestLag, int32_t longestLag) {
    // The best peak after the correlation has first dipped: noise whose
    // spectrum falls off (pink, brown) stays correlated at short lags without
    // ever coming back to a peak.
    constexpr double kDip = 0.3;
    bool dipped = false;
    double best = 0.0;
    // Starts at lag 1, not at shortestLag, so that a dip at the short lags is seen.
    for (int32_t lag = 1; lag <= longestLag && lag < count; ++lag) {
        double cross = 0.0;
        double head = 0.0;
        double tail = 0.0;
        for (int32_t n = 0; n + lag < count; ++n) {
            cross += static_cast<double>(samples[n]) * samples[n + lag];
            head += static_cast<double>(samples[n]) * samples[n];
            tail += static_cast<double>(samples[n + lag]) * samples[n + lag];
        }
        const double r = head > 0.0 && tail > 0.0 ? cross / std::sqrt(head * tail) : 0.0;
        dipped = dipped || r < kDip;
        if (dipped && lag >= shortestLag) best = std::max(best, r);
    }
    return best > kPeriodicity;
}

// At 48000 Hz a window is 2400 samples and the decimation is round(4.35) = 4. windowSeconds_ is
// taken from the rounded length so that reported times match the samples counted.
SilenceReport::SilenceReport(int32_t sampleRate)
    : windowLength_(std::max(1, static_cast<int32_t>(std::lround(kWindowSeconds * sampleRate)))),
      decimation_(std::max(1, static_cast<int32_t>(std::lround(sampleRate / kAnalysisRate)))),
      windowSeconds_(static_cast<double>(windowLength_) / std::max(1, sampleRate)) {
    inputWindow_.reserve(static_cast<size_t>(windowLength_));
}

void SilenceReport::AddInput(const float* samples, int64_t count) {
    for (int64_t n = 0; n < count; ++n) {
        // A non-finite sample becomes zero and is not skipped, which keeps the windows aligned
        // with the voices'.
        inputWindow_.push_back(std::isfinite(samples[n]) ? samples[n] : 0.0f);
        if (static_cast<int32_t>(inputWindow_.size()) == windowLength_) CloseInputWindow();
    }
}

void SilenceReport::CloseInputWindow() {
    double energy = 0.0;
    for (float s : inputWindow_) energy += static_cast<double>(s) * s;
    const double rms = std::sqrt(energy / windowLength_);
    bool voiced = false;
    if (rms >= kQuietestVoicedRms) {
        // Averages of `decimation_` samples: enough for pitches up to 1 kHz.
        std::vector<float> decimated;
        decimated.reserve(inputWindow_.size() / static_cast<size_t>(decimation_) + 1);
        for (size_t n = 0; n + static_cast<size_t>(decimation_) <= inputWindow_.size(); n += decimation_) {
            float sum = 0.0f;
            for (int32_t k = 0; k < decimation_; ++k) sum += inputWindow_[n + static_cast<size_t>(k)];
            decimated.push_back(sum / static_cast<float>(decimation_));
        }
        // The first division gives back the sample rate. At 48000 Hz with decimation 4 the rate is
        // 12000, so lags 12 to 200 are searched in 600 values.
        const double rate = static_cast<double>(windowLength_) / windowSeconds_ / decimation_;
        voiced = IsPeriodic(decimated.data(), static_cast<int32_t>(decimated.size()),
                            static_cast<int32_t>(rate / kHighestPitchHz), static_cast<int32_t>(rate / kLowestPitchHz));
    }
    windows_.push_back(Window{voiced, energy});
    inputWindow_.clear();
}

void SilenceReport::AddVoices(const float* samples, int64_t count) {
    for (int64_t n = 0; n < count; ++n) {
        if (std::isfinite(samples[n])) voiceEnergy_ += static_cast<double>(samples[n]) * samples[n];
        if (++voiceFill_ == windowLength_) CloseVoiceWindow();
    }
}

// Windows without pitch are passed over: they neither lengthen a silent run nor end it. Only a
// voiced window with audible voices resets it.
void SilenceReport::CloseVoiceWindow() {
    if (nextVoiceWindow_ < windows_.size()) {
        const Window& input = windows_[nextVoiceWindow_++];
        if (input.voiced) {
            ++voiced_;
            const bool silent = voiceEnergy_ < kSilentVoicesRatio * input.energy;
            silentVoiced_ += silent ? 1 : 0;
            run_ = silent ? run_ + 1 : 0;
            longestRun_ = std::max(longestRun_, run_);
        }
    }
    voiceEnergy_ = 0.0;
    voiceFill_ = 0;
}

double SilenceReport::LongestSilenceSeconds() const { return static_cast<double>(longestRun_) * windowSeconds_; }

}  // namespace zk::render
