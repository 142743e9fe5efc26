// A periodicity pitch detector of the YIN family for one 2048-sample frame.
//
// The frame's power spectrum (of the Hann-windowed frame) goes through a cosine
// transform (one half-length real transform) to its circular autocorrelation
// r; dividing by the window's own autocorrelation removes the taper's decay,
// so a periodic frame has
// rho(tau) = 1 at its period at any level. The difference d = 1 - rho is
// normalised by its cumulative mean (d'), the first dip under the threshold (or,
// without one, the first near the lowest) is taken and refined by a parabola.
// The lowest d' is the frame's aperiodicity: 0 for a perfectly periodic frame,
// about 1 for noise (0.44 and over for rumble); it, not a level, decides
// voicing (with hysteresis). A guard keeps the previous octave when the other
// one is not clearly better, and the last pitch is held over a short gap.
//
// Periods from 2000 Hz down to max(50 Hz, rate / 900): the circular
// autocorrelation of one frame loses the period beyond about 900 samples
// (44.1 kHz: 49 Hz, 48 kHz: 53 Hz, 96 kHz: 107 Hz). Any positive rate is safe;
// at rates that leave no period range every frame is unvoiced.
//
// Real-time safe: no allocation, lock or system call; all memory is the
// caller's (the state record and the aligned work record).
#pragma once

#include <cstdint>

#include "dsp/fft.h"
#include "dsp/frame_constants.h"
#include "dsp/power_autocorrelation.h"

namespace zk {

namespace periodicity {
constexpr int kLongestPeriod = 900;       // samples
constexpr double kLowestHz = 50.0;
constexpr double kHighestHz = 2000.0;
constexpr float kVoicingOn = 0.30f;       // aperiodicity under which an unvoiced frame turns voiced
constexpr float kVoicingOff = 0.40f;      // aperiodicity under which a voiced frame stays voiced
constexpr float kDipThreshold = 0.10f;    // d' under which the first dip is taken
constexpr float kDipMargin = 0.20f;       // without one, the first dip this close to the lowest
constexpr double kHoldSeconds = 0.035;    // last pitch kept over unvoiced gaps this long
constexpr float kOctaveUpMargin = 0.05f;  // the previous octave stays when this much better
constexpr float kOctaveDownMargin = 0.10f;  // ... or when at most this much worse
// Frames whose autocorrelation at lag 0 is under this are silence, whatever
// their shape: far below the quantisation noise of 16-bit audio.
constexpr float kSilentPower = 1.0e-6f;
}  // namespace periodicity

// The detector's memory between frames: plain values, reset by ResetPeriodicity.
struct PeriodicityState {
    int32_t voiced;        // 1 while the last frame was voiced (measured or held)
    int32_t heldFrames;    // unvoiced frames since the last measured pitch
    float lastHz;          // the last measured pitch, 0 = none
    float lastPeriod;      // its period in samples, 0 = none
};

void ResetPeriodicity(PeriodicityState& state);

struct PeriodicityResult {
    bool voiced;         // the voices' gate: measured or held
    bool held;           // voiced only by the hold
    float hz;            // 0 when not voiced
    float aperiodicity;  // d' at the chosen dip, 1 for silence
};

// Scratch of one detection, aligned as the transforms need; the caller owns it.
struct PeriodicityWork {
    alignas(32) float windowed[kFrameLength];
    alignas(32) float power[kBinCount];
    alignas(32) float autocorrelation[kFrameLength];
    alignas(32) float difference[periodicity::kLongestPeriod + 2];
    alignas(32) float normalised[periodicity::kLongestPeriod + 2];
    alignas(32) float transform[fft::kScratchFloats];
    AutocorrelationWork autocorrelationWork;
};

// Detection from the magnitudes of the Hann-windowed frame (magnitudes[0..1024],
// any scale, as the signal path computes them): one half-length transform.
PeriodicityResult DetectFromMagnitudes(PeriodicityState& state, const float* magnitudes,
                                       int32_t sampleRate, PeriodicityWork& work);

// Detection from the raw frame (2048 samples, any units): windows it with the
// signal path's window and transforms it, then as above.
PeriodicityResult DetectFromFrame(PeriodicityState& state, const float* frame,
                                  int32_t sampleRate, PeriodicityWork& work);

// The hysteresis of voicing: a measured frame is voiced when its aperiodicity
// is under kVoicingOn, or under kVoicingOff when the frame before was voiced.
bool VoicingDecision(bool wasVoiced, float aperiodicity);

// Frames of the hold at this rate (at least 1).
int32_t HoldFrames(int32_t sampleRate);

}  // namespace zk
