// The window, the transforms in halfcomplex order, magnitudes and overlap-add.

#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <vector>

#include "audio_signals.h"
#include "dsp/fft.h"
#include "dsp/frame_transform.h"

namespace zk {
namespace {

// Laid out as in the machine: every transform array 32-byte aligned.
struct Frames {
    alignas(32) float frame[2048];
    alignas(32) float ramp[2048];
    alignas(32) float frameSpectrum[2048];
    alignas(32) float rampSpectrum[2048];
    alignas(32) float magnitudes[1025];
    alignas(32) float window[2048];
    alignas(32) float scratch[fft::kScratchFloats];
};

// The cosine step 0.00306946 is 2*pi/2047, so the window is symmetric about 1023.5 and its two
// middle samples sit half a step off the peak. Each gives 0.25 + 0.25 * cos(pi/2047) = 0.4999997,
// which is why 0.5 itself is not reached.
TEST(FrameTransform, WindowIsTheStatedHannOfAmplitudeHalf) {
    Frames f;
    ComputeWindow(f.window);
    EXPECT_EQ(f.window[0], 0.0f);
    EXPECT_EQ(f.window[1023], 0.4999997f);
    EXPECT_EQ(f.window[1024], 0.4999997f);
    for (int n = 0; n < 2048; ++n) {
        const double expected = 0.25 - 0.25 * std::cos(n * 0.0030694603361016122);
        ASSERT_EQ(f.window[n], static_cast<float>(expected)) << n;
        if (n >= 1) {
            ASSERT_NEAR(f.window[n], f.window[2047 - n], 1e-7) << n;
        }
    }
}

// Halfcomplex order keeps the real part of bin k at index k and its imaginary part at index 2048 -
// k. Comparing with FFTW pins the sign of the imaginary half as well as the layout.
TEST(FrameTransform, TransformsMatchTheHalfcomplexLayoutAndScaling) {
    alignas(32) float input[2048], halfcomplex[2048], back[2048], scratch[fft::kScratchFloats];
    const std::vector<float> noise = test::Noise(7, 1000.0, 2048);
    std::copy(noise.begin(), noise.end(), input);
    ASSERT_TRUE(fft::PlansReady());
    fft::ForwardHalfcomplex(input, halfcomplex, scratch);
    // The reference: FFTW's halfcomplex real-to-real kind, with its own layout and signs.
    float* in = fftwf_alloc_real(2048);
    float* out = fftwf_alloc_real(2048);
    fftwf_plan plan = fftwf_plan_r2r_1d(2048, in, out, FFTW_R2HC, FFTW_ESTIMATE);
    // The input is copied in after planning because FFTW planners may overwrite their arrays; only
    // some flags, FFTW_ESTIMATE among them, leave the arrays alone.
    std::copy(noise.begin(), noise.end(), in);
    fftwf_execute(plan);
    for (int k = 0; k < 2048; ++k) ASSERT_NEAR(halfcomplex[k], out[k], 0.05) << k;
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    // The forward transform must leave its input intact, since it writes to a separate array.
    EXPECT_EQ(input[5], noise[5]);
    // Neither direction divides by the length, so a round trip returns 2048 times the input. The
    // tolerance of 4 applies to those scaled values.
    fft::InverseHalfcomplex(halfcomplex, back, scratch);
    for (int n = 0; n < 2048; ++n) ASSERT_NEAR(back[n], 2048.0f * noise[n], 4.0) << n;
}

// Frames leaves its arrays uninitialised and only window and frame are filled here, so
// AnalyseFrame must write the ramp and both spectra itself.
TEST(FrameTransform, SilenceGivesZeroSpectraAndConstantInputNoEnergy) {
    Frames f;
    ComputeWindow(f.window);
    std::fill(std::begin(f.frame), std::end(f.frame), 0.0f);
    AnalyseFrame(f.frame, f.ramp, f.window, f.frameSpectrum, f.rampSpectrum, f.scratch);
    ComputeMagnitudes(f.frameSpectrum, f.magnitudes);
    for (int k = 0; k < 2048; ++k) ASSERT_EQ(f.frameSpectrum[k] + f.rampSpectrum[k], 0.0f);
    for (float m : f.magnitudes) ASSERT_EQ(m, 0.0f);
    std::fill(std::begin(f.frame), std::end(f.frame), 5000.0f);
    AnalyseFrame(f.frame, f.ramp, f.window, f.frameSpectrum, f.rampSpectrum, f.scratch);
    ComputeMagnitudes(f.frameSpectrum, f.magnitudes);
    // The window sums to 511.75, so a constant 5000 gives 5000 * 511.75 / 2048, about 1249, in bin
    // 0. ComputeMagnitudes still reports 0 for bins 0 and 1024, which keeps a DC offset out of the
    // magnitudes.
    EXPECT_GT(std::fabs(f.frameSpectrum[0]), 1000.0f);
    EXPECT_EQ(f.magnitudes[0], 0.0f);
    EXPECT_EQ(f.magnitudes[1024], 0.0f);
}

// Phase is measured from sample 1024: counted from sample 0, this impulse would alternate in sign
// from bin to bin. The level is the window's centre value over 2048, which shows that AnalyseFrame
// scales by 1/2048. The ramp weight is 0 at the centre, so its spectrum vanishes.
TEST(FrameTransform, ImpulseAtTheFrameCentreGivesAFlatRealSpectrumAndNoRamp) {
    Frames f;
    ComputeWindow(f.window);
    std::fill(std::begin(f.frame), std::end(f.frame), 0.0f);
    f.frame[1024] = 1.0f;
    AnalyseFrame(f.frame, f.ramp, f.window, f.frameSpectrum, f.rampSpectrum, f.scratch);
    ComputeMagnitudes(f.frameSpectrum, f.magnitudes);
    const float flat = 0.4999997f / 2048.0f;
    for (int k = 0; k <= 1024; ++k) ASSERT_FLOAT_EQ(f.frameSpectrum[k], flat) << k;
    for (int k = 1025; k < 2048; ++k) ASSERT_EQ(f.frameSpectrum[k], 0.0f) << k;
    for (int k = 1; k < 1024; ++k) ASSERT_FLOAT_EQ(f.magnitudes[k], flat) << k;
    for (int k = 0; k < 2048; ++k) ASSERT_EQ(f.rampSpectrum[k], 0.0f) << k;
}

// The accumulator starts at 1 where earlier frames overlap and at 0 in the newest 256 samples.
// After the add, samples 0..255 leave as n + 1 and the rest moves down by 256: index 0 holds 257,
// index 1536 holds 1792, and the last hop is cleared for the next frame.
TEST(FrameTransform, OverlapAddEmitsTheOldestHopAndShifts) {
    alignas(32) float frame[2048], accumulator[2048];
    for (int n = 0; n < 2048; ++n) {
        frame[n] = static_cast<float>(n);
        accumulator[n] = n < 1792 ? 1.0f : 0.0f;
    }
    SampleRing ring;
    ring.Clear();
    OverlapAddAndEmit(frame, accumulator, ring);
    ASSERT_EQ(ring.Fill(), 256);
    float emitted[256];
    ring.Read(emitted, 256);
    for (int n = 0; n < 256; ++n) ASSERT_EQ(emitted[n], n + 1.0);
    for (int n = 0; n < 1536; ++n) ASSERT_EQ(accumulator[n], n + 256 + 1.0);
    for (int n = 1536; n < 1792; ++n) ASSERT_EQ(accumulator[n], n + 256.0);
    for (int n = 1792; n < 2048; ++n) ASSERT_EQ(accumulator[n], 0.0f);
}

// After the skip 1000 samples remain (5000 to 5999), so 7191 more reach the limit of 8191 and the
// rest of the write is dropped. The zero at out[1000] is data[0], whereas the one at out[8191] is
// padding that replaced the preset -1.
TEST(SampleRing, WrapsInTwoPiecesAndFillsShortReadsWithZeros) {
    SampleRing ring;
    ring.Clear();
    std::vector<float> data(8000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i);
    ring.Write(data.data(), 6000);
    ring.Skip(5000);
    ring.Write(data.data(), 8000);  // only 7191 fit
    EXPECT_EQ(ring.Fill(), 8191);
    std::vector<float> out(8200, -1.0f);
    EXPECT_EQ(ring.Read(out.data(), 8200), 8191);
    EXPECT_EQ(out[999], 5999.0f);
    EXPECT_EQ(out[1000], 0.0f);
    EXPECT_EQ(out[8190], 7190.0f);
    EXPECT_EQ(out[8191], 0.0f);
    EXPECT_EQ(ring.Fill(), 0);
}

}  // namespace
}  // namespace zk
