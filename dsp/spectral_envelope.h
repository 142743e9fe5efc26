// The spectral envelope of one frame, estimated once for all voices, and the
// gain that gives a moved peak region the envelope's level at its new place.
//
// Cepstral over a peak hold, not true-envelope: the frame's magnitudes are held
// at their running maximum over one harmonic spacing (given the pitch; 5 bins
// without it) and taken at 257 points (bins 0, 4, ..., 1024); their log is
// transformed (512 points, an even sequence), liftered with a raised-cosine
// window and transformed back. Two small transforms and three passes: a fixed
// cost of about a microsecond. A true envelope iterates a cepstrum 5 to 20
// times, at a cost that depends on the frame; the plain cepstrum's weakness,
// sinking into the valleys between harmonics, is what the peak hold removes.
//
// The lifter keeps quefrencies under 2 ms (88 samples at 44.1 kHz: formant
// detail of about 500 Hz) and, given the pitch, under 0.9 of its period, so
// that the harmonic ripple never enters the envelope.
//
// Real-time safe: no allocation, lock or system call; the caller owns all memory.
#pragma once

#include <cstdint>

#include "dsp/fft.h"
#include "dsp/frame_constants.h"

namespace zk {

namespace envelope {
constexpr int kBinsPerPoint = 4;
constexpr int kPoints = (kBinCount - 1) / kBinsPerPoint + 1;  // 257
constexpr double kLifterSeconds = 0.002;
constexpr double kLifterOfPeriod = 0.9;
constexpr int kShortestLifter = 4;  // quefrencies kept at the least
constexpr int kShortestHoldHalfWidth = 2;   // bins either side of a point
constexpr int kLongestHoldHalfWidth = 64;
// Levels more than 100 dB under the frame's strongest point count as that.
constexpr float kFloorLog2 = -16.61f;
// The formant gain's bounds: it never boosts by more than 12 dB nor cuts by
// more than 24 dB, whatever the envelope or the ratio.
constexpr float kLowestGainLog2 = -4.0f;
constexpr float kHighestGainLog2 = 2.0f;
}  // namespace envelope

// log2 of the magnitude envelope at bins 0, 4, ..., 1024 (and a copy of the
// last point, so that interpolation needs no test). A silent frame's is flat.
struct SpectralEnvelope {
    alignas(32) float log2Level[envelope::kPoints + 1];
};

struct EnvelopeWork {
    alignas(32) float even[fft::kEnvelopeLength];
    alignas(32) float smoothed[fft::kEnvelopeLength];
    alignas(32) float cepstrum[fft::kEnvelopeLength / 2 + 8];
    alignas(32) float prefix[kBinCount];
    alignas(32) float suffix[kBinCount];
    alignas(32) float transform[fft::kScratchFloats];
};

// From the frame's magnitudes[0..1024] (any scale); `pitchHz` 0 when unknown.
void EstimateEnvelope(const float* magnitudes, int32_t sampleRate, float pitchHz,
                      SpectralEnvelope& envelope, EnvelopeWork& work);

// The envelope at a bin position (linear between points, clamped to 0..1024).
float EnvelopeLog2At(const SpectralEnvelope& envelope, float binPosition);

// The gain for a peak region moved from bin position `position` to
// position * ratio: envelope(position * ratio) / envelope(position), bounded to
// [2^kLowestGainLog2, 2^kHighestGainLog2] = [1/16, 4]; 1 for a ratio or
// position that is not finite and positive.
float FormantGain(const SpectralEnvelope& envelope, float position, float ratio);

}  // namespace zk
