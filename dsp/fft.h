// The process-wide transforms, made once at library load and destroyed at
// unload: 2048 points for the frame, 512 for the spectral envelope, 1024 for
// the periodicity detector's autocorrelation. Spectra are halfcomplex: the
// real part of bin k at index k (0..1024), its imaginary part at 2048 - k
// (1..1023); unnormalised,
// forward kernel exp(-2 pi i jk / 2048). Safe to call from any thread at once.
#pragma once

namespace zk::fft {

// Scratch for one transform: the complex half spectrum, 1025 bins.
constexpr int kScratchFloats = 2 * 1025 + 2;

// False when the plans could not be made; the transforms then give zeros.
bool PlansReady();

// `input` and `scratch` 32-byte aligned; `input` is left as it was.
void ForwardHalfcomplex(float* input, float* halfcomplex, float* scratch);
void InverseHalfcomplex(const float* halfcomplex, float* output, float* scratch);

// The 2048-point inverse of a spectrum with real bins only (realSpectrum[0..1024],
// imaginary parts zero), e.g. a power spectrum: its circular autocorrelation.
void InverseOfReal(const float* realSpectrum, float* output, float* scratch);

// Points of the envelope's transforms; their scratch fits in kScratchFloats.
constexpr int kEnvelopeLength = 512;

bool EnvelopePlansReady();

// 512 points: the real parts [0..256] of the transform of `input` (an even
// sequence, whose imaginary parts vanish), and the inverse of real bins [0..256].
// Same alignment rules as above; zeros when the plans could not be made.
void EnvelopeForwardOfEven(float* input, float* realSpectrum, float* scratch);
void EnvelopeInverseOfReal(const float* realSpectrum, float* output, float* scratch);

// Points of the half-frame transform, which the periodicity detector's
// autocorrelation is made from.
constexpr int kHalfFrameLength = 1024;

bool HalfFramePlansReady();

// 1024 points forward, r2c: `input` (aligned, left as it was) to bins 0..512 as
// (re, im) pairs in `scratch`, the forward kernel above; zeros when the plans
// could not be made.
void HalfFrameForward(float* input, float* scratch);

}  // namespace zk::fft
