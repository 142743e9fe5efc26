// The two process-wide 2048-point transforms, made once at library load and
// destroyed at unload. Spectra are halfcomplex: the real part of bin k at
// index k (0..1024), its imaginary part at 2048 - k (1..1023); unnormalised,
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

}  // namespace zk::fft
