#include "dsp/frame_transform.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "dsp/cpu_features.h"
#include "dsp/fft.h"
#include "dsp/frame_constants.h"

namespace zk {

namespace {

constexpr int kHalfFrame = kFrameLength / 2;
constexpr float kFrameScale = 0.00048828125f;  // 1/2048

#if defined(__SSE2__) && defined(__GNUC__)
// Four square roots at a time where the processor has AVX, two (SSE2, part of both
// builds' baseline) otherwise; both round as the scalar root.
__attribute__((target("avx"))) int MagnitudesAvx(const float* frameSpectrum, float* magnitudes) {
    int k = 1;
    for (; k + 3 < kBinCount - 1; k += 4) {
        const __m256d re = _mm256_set_pd(frameSpectrum[k + 3], frameSpectrum[k + 2],
                                         frameSpectrum[k + 1], frameSpectrum[k]);
        const __m256d im = _mm256_set_pd(frameSpectrum[kFrameLength - k - 3], frameSpectrum[kFrameLength - k - 2],
                                         frameSpectrum[kFrameLength - k - 1], frameSpectrum[kFrameLength - k]);
        const __m256d power = _mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im));
        _mm_storeu_ps(magnitudes + k, _mm256_cvtpd_ps(_mm256_sqrt_pd(power)));
    }
    return k;
}

// Without AVX the leading four-at-a-time loop does nothing.
int MagnitudesNoAvx(const float*, float*) { return 1; }
const auto kMagnitudesAvx = cpu::Pick(cpu::HasAvx(), &MagnitudesNoAvx, &MagnitudesAvx);
#endif

int MagnitudesSse2(const float* frameSpectrum, float* magnitudes, int k) {
#if defined(__SSE2__)
    for (; k + 1 < kBinCount - 1; k += 2) {
        const __m128d re = _mm_set_pd(frameSpectrum[k + 1], frameSpectrum[k]);
        const __m128d im = _mm_set_pd(frameSpectrum[kFrameLength - k - 1], frameSpectrum[kFrameLength - k]);
        const __m128d power = _mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im));
        const __m128 magnitude = _mm_cvtpd_ps(_mm_sqrt_pd(power));
        _mm_storel_pi(reinterpret_cast<__m64*>(magnitudes + k), magnitude);
    }
#else
    (void)frameSpectrum;
    (void)magnitudes;
#endif
    return k;
}

}  // namespace

void ComputeWindow(float* window) {
    const double step = 2.0 * 3.141592654 / 2047.0;
    for (int n = 0; n < kFrameLength; ++n) {
        window[n] = static_cast<float>(0.25 - 0.25 * std::cos(n * step));
    }
}

// Scaling, ramp, window and half swap of both frames in one pass: each stored value is the
// same single float product as in the separate passes (scale; ramp from the scaled frame;
// window; swap), only computed where it ends up.
void AnalyseFrame(float* frame, float* rampFrame, const float* window, float* frameSpectrum,
                  float* rampSpectrum, float* scratch) {
    for (int n = 0; n < kHalfFrame; ++n) {
        const float early = frame[n] * kFrameScale;             // frame sample n
        const float late = frame[n + kHalfFrame] * kFrameScale;  // frame sample n + 1024
        const float earlyRamp = early * static_cast<float>(n - kHalfFrame);
        const float lateRamp = late * static_cast<float>(n);
        frame[n] = window[n + kHalfFrame] * late;
        frame[n + kHalfFrame] = window[n] * early;
        rampFrame[n] = window[n + kHalfFrame] * lateRamp;
        rampFrame[n + kHalfFrame] = window[n] * earlyRamp;
    }
    fft::ForwardHalfcomplex(frame, frameSpectrum, scratch);
    fft::ForwardHalfcomplex(rampFrame, rampSpectrum, scratch);
}

// sqrt(re^2 + im^2) in double, stored as float. The square roots are taken several at a
// time with the packed instructions, which are correctly rounded as the scalar one is: the
// compiler does not vectorise std::sqrt while it must keep errno.
void ComputeMagnitudes(const float* frameSpectrum, float* magnitudes) {
    magnitudes[0] = 0.0f;
    magnitudes[kBinCount - 1] = 0.0f;
    int k = 1;
#if defined(__SSE2__) && defined(__GNUC__)
    k = kMagnitudesAvx(frameSpectrum, magnitudes);
#endif
    k = MagnitudesSse2(frameSpectrum, magnitudes, k);
    for (; k < kBinCount - 1; ++k) {
        const double re = frameSpectrum[k];
        const double im = frameSpectrum[kFrameLength - k];
        magnitudes[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

// The inverse transform, then half swap and window in one pass.
void SynthesiseFrame(const float* outputSpectrum, float* outputFrame, const float* window,
                     float* scratch) {
    fft::InverseHalfcomplex(outputSpectrum, outputFrame, scratch);
    for (int n = 0; n < kHalfFrame; ++n) {
        const float early = outputFrame[n];
        const float late = outputFrame[n + kHalfFrame];
        outputFrame[n] = window[n] * late;
        outputFrame[n + kHalfFrame] = window[n + kHalfFrame] * early;
    }
}

// The add, the emission of the oldest hop and the shift in one pass: the emitted samples and
// every accumulator value are the same single float sums as in three passes.
void OverlapAddAndEmit(const float* outputFrame, float* accumulator, SampleRing& outputRing) {
    float emitted[kHopLength];
    for (int n = 0; n < kHopLength; ++n) emitted[n] = outputFrame[n] + accumulator[n];
    for (int n = 0; n < kFrameLength - kHopLength; ++n) {
        accumulator[n] = outputFrame[n + kHopLength] + accumulator[n + kHopLength];
    }
    std::fill(accumulator + kFrameLength - kHopLength, accumulator + kFrameLength, 0.0f);
    outputRing.Write(emitted, kHopLength);
}

}  // namespace zk
