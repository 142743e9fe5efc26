// Where a voice's output lies behind its input: cross-correlated 1 ms RMS
// envelopes, which a tone whose loudness jumps marks in time (a plain
// cross-correlation of a periodic signal peaks every period).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zk::test {

// The lag of the highest value of `correlation(lag)` over from..to, refined
// by the parabola through it and its neighbours.
template <class Correlation>
double RefinedPeakLag(const Correlation& correlation, long from, long to) {
    long best = from;
    double bestValue = -2.0;
    for (long lag = from; lag <= to; ++lag) {
        const double value = correlation(lag);
        if (value > bestValue) {
            bestValue = value;
            best = lag;
        }
    }
    const double before = correlation(best - 1), at = correlation(best), after = correlation(best + 1);
    const double curvature = before - 2.0 * at + after;
    return static_cast<double>(best) + (curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0);
}

// 1 ms RMS envelope, one value per sample (the window ending there).
inline std::vector<double> Envelope(const std::vector<float>& y, int rate) {
    const int window = rate / 1000;
    std::vector<double> envelope(y.size(), 0.0);
    double sum = 0.0;
    for (size_t n = 0; n < y.size(); ++n) {
        sum += static_cast<double>(y[n]) * y[n];
        if (n >= static_cast<size_t>(window)) sum -= static_cast<double>(y[n - window]) * y[n - window];
        envelope[n] = std::sqrt(std::max(0.0, sum / window));
    }
    return envelope;
}

// The lag (parabola-refined) at which the output's envelope best matches the
// input's, by normalised cross-correlation over [from, to) of the input, among
// lags shortest..longest.
inline double EnvelopeDelay(const std::vector<double>& in, const std::vector<double>& out, size_t from, size_t to,
                     int shortest, int longest) {
    auto correlation = [&](long lag) {
        double inMean = 0.0, outMean = 0.0;
        for (size_t n = from; n < to; ++n) {
            inMean += in[n];
            outMean += out[n + lag];
        }
        inMean /= static_cast<double>(to - from);
        outMean /= static_cast<double>(to - from);
        double product = 0.0, inPower = 0.0, outPower = 0.0;
        for (size_t n = from; n < to; ++n) {
            product += (in[n] - inMean) * (out[n + lag] - outMean);
            inPower += (in[n] - inMean) * (in[n] - inMean);
            outPower += (out[n + lag] - outMean) * (out[n + lag] - outMean);
        }
        return product / std::sqrt(inPower * outPower + 1e-30);
    };
    return RefinedPeakLag(correlation, shortest, longest);
}

}  // namespace zk::test
