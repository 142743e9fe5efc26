// Test signals and a stand-alone frame analysis, so that spectral tests can start
// from audio without a machine: scale by 1/2048, build the ramp frame, window,
// swap halves, transform to halfcomplex, take magnitudes.
#pragma once

#include <fftw3.h>

#include <cmath>
#include <utility>
#include <vector>

namespace zk::test {

constexpr int kTestFrameLength = 2048;
constexpr int kTestHalfFrame = 1024;

struct AnalysedFrame {
    std::vector<float> frameSpectrum = std::vector<float>(kTestFrameLength);  // halfcomplex
    std::vector<float> rampSpectrum = std::vector<float>(kTestFrameLength);   // halfcomplex
    std::vector<float> magnitudes = std::vector<float>(kTestHalfFrame + 1);
};

// The Hann window of amplitude 0.5 with pi taken as 3.141592654 and period 2047.
inline std::vector<float> AnalysisWindow() {
    std::vector<float> window(kTestFrameLength);
    const double step = 2.0 * 3.141592654 / 2047.0;
    for (int n = 0; n < kTestFrameLength; ++n) {
        window[n] = static_cast<float>(0.25 - 0.25 * std::cos(n * step));
    }
    return window;
}

// A sine of `amplitude` host units at `bin` cycles per frame; zero before `onsetSample`.
inline std::vector<float> SineFrame(double amplitude, double bin, int onsetSample = 0) {
    std::vector<float> samples(kTestFrameLength, 0.0f);
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (int n = onsetSample; n < kTestFrameLength; ++n) {
        samples[n] = static_cast<float>(amplitude * std::sin(twoPi * bin * n / kTestFrameLength));
    }
    return samples;
}

// Forward real transform of 2048 points into halfcomplex order (re k at k, im k at 2048 - k).
inline void TransformToHalfcomplex(const std::vector<float>& input, std::vector<float>& output) {
    float* in = fftwf_alloc_real(kTestFrameLength);
    float* out = fftwf_alloc_real(kTestFrameLength);
    fftwf_plan plan = fftwf_plan_r2r_1d(kTestFrameLength, in, out, FFTW_R2HC, FFTW_ESTIMATE);
    for (int n = 0; n < kTestFrameLength; ++n) in[n] = input[n];
    fftwf_execute(plan);
    for (int n = 0; n < kTestFrameLength; ++n) output[n] = out[n];
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}

inline void WindowAndSwapHalves(std::vector<float>& frame, const std::vector<float>& window) {
    for (int n = 0; n < kTestFrameLength; ++n) frame[n] = window[n] * frame[n];
    for (int n = 0; n < kTestHalfFrame; ++n) std::swap(frame[n], frame[n + kTestHalfFrame]);
}

// Analyses 2048 host samples as the machine's frame analysis does.
inline AnalysedFrame AnalyseSamples(const std::vector<float>& samples) {
    const std::vector<float> window = AnalysisWindow();
    std::vector<float> frame(kTestFrameLength);
    std::vector<float> ramp(kTestFrameLength);
    for (int n = 0; n < kTestFrameLength; ++n) {
        frame[n] = samples[n] * 0.00048828125f;
        ramp[n] = frame[n] * static_cast<float>(n - kTestHalfFrame);
    }
    WindowAndSwapHalves(frame, window);
    WindowAndSwapHalves(ramp, window);

    AnalysedFrame result;
    TransformToHalfcomplex(frame, result.frameSpectrum);
    TransformToHalfcomplex(ramp, result.rampSpectrum);
    for (int k = 1; k < kTestHalfFrame; ++k) {
        const double re = result.frameSpectrum[k];
        const double im = result.frameSpectrum[kTestFrameLength - k];
        result.magnitudes[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
    return result;  // magnitudes[0] and [1024] stay 0
}

}  // namespace zk::test
