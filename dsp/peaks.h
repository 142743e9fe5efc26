// Peak picking, pitch tracking and onset marking on one analysed frame.
// Work on plain arrays so that they can be driven by synthetic spectra.
#pragma once

#include <cstdint>

#include "dsp/spectral_state.h"

namespace zk {

struct SpectralPeak {
    int32_t startBin;       // valley before the peak (bin 1 for the first region)
    int32_t peakBin;
    int32_t endBin;         // one past the region: the valley after the peak
    float position;         // parabolic peak position in bins
    float timeOffset;       // energy-weighted time from the frame centre / 2048
    float regionMagnitude;  // sqrt of the summed squared magnitudes
};

// The peak list of one frame step; fixed size, held by the signal path.
struct PeakList {
    PeakList() = default;
    // A copy of a 1024-record list on the audio path is never intended.
    PeakList(const PeakList&) = delete;
    PeakList& operator=(const PeakList&) = delete;

    SpectralPeak records[1024];
    int32_t count = 0;
};

// Scratch of the peak scan and of onset marking, held by the signal path so that
// nothing of it lives on the processing stack. Its contents mean nothing between calls.
struct PeakWork {
    static constexpr int32_t kMaxCloses = 512;  // at most 511 strict maxima among bins 2..1022, then 1023
    static constexpr int32_t kScanBins = 1024;  // bins 0..1023

    int32_t closes[kMaxCloses + 3];   // room for a block of four past the last
    uint8_t startFlags[kScanBins];
    double sums[2 * kMaxCloses];      // energy and time weighting of each region
    int32_t marked[kScanBins + 2];    // the marked bins, with room for a block of four past the last
};

// Divides magnitudes[0..1024] into peak regions (ascending). frameSpectrum and
// rampSpectrum are halfcomplex (re of bin k at k, im at 2048 - k).
void PickPeaks(const float* magnitudes, const float* frameSpectrum, const float* rampSpectrum,
               PeakList& peaks, PeakWork& work);

// Pitch estimate from the first region stronger than 100, smoothed against the
// two previous estimates. Call only with a non-empty list and the detector on.
void TrackPitch(PitchTracker& tracker, const PeakList& peaks, int32_t sampleRate);

// The smoothing of TrackPitch for any detector's estimate in Hz (0 = none): the
// average with the previous estimate within half a semitone, the estimate two
// updates back over a jump, and the note nearest the result.
void SmoothPitch(PitchTracker& tracker, float estimate);

// Marks the bins of late-energy regions; once less than half of the marked
// magnitude is freshly marked, resets those bins' rotors (voices 0..trackCount-1),
// clears the marks and gives the bins gain 2.0. Non-empty lists only.
void MarkOnsetBins(const PeakList& peaks, const float* magnitudes, BinState& bins,
                   VoiceRotors& rotors, int32_t trackCount, PeakWork& work);

}  // namespace zk
