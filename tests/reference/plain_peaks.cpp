/*
 * Splits the spectrum into regions around local maxima, measures each one, and uses the measured
 * time offsets to handle onsets. PlainPickPeaks hands every region it closes to MeasureRegion, and
 * PlainMarkOnsetBins then reads the records. Marks stay in BinState between calls until the onset
 * has settled, when the marked bins get fresh rotors and a raised gain.
 */
#include "tests/reference/plain_peaks.h"

#include <cmath>

namespace zk::reference {

namespace {

constexpr int kLastScanBin = 1023;
// In frame lengths after the centre: 0.07 * 2048 is about 143 samples.
constexpr double kOnsetTimeOffset = 0.07;
constexpr float kResetGain = 2.0f;

// Fills the values of region [start, end) around peak bin `peak`.
SpectralPeak MeasureRegion(const float* magnitudes, const float* frameSpectrum,
                           const float* rampSpectrum, int32_t start, int32_t peak, int32_t end) {
    SpectralPeak record;
    record.startBin = start;
    record.peakBin = peak;
    record.endBin = end;

    // Vertex of the parabola through the peak bin and its two neighbours.
    const double below = magnitudes[peak - 1];
    const double centre = magnitudes[peak];
    const double above = magnitudes[peak + 1];
    // With magnitudes 1, 3, 2 around the peak, a = 0.5 and b = -1.5, so the position is peak +
    // 0.167. Three values on a line give b = 0 and keep the whole bin.
    const double a = 0.5 * (above - below);
    const double b = a + below - centre;
    record.position = b == 0.0 ? static_cast<float>(peak)
                               : static_cast<float>(static_cast<double>(peak) - a / (2.0 * b));

    // Energy and its time weighting; regions start at bin 1, so every bin has an imaginary part.
    double energy = 0.0;
    double timeWeighted = 0.0;
    for (int32_t j = start; j < end; ++j) {
        const double m = magnitudes[j];
        energy += m * m;
        timeWeighted += static_cast<double>(frameSpectrum[j]) * rampSpectrum[j] +
                        static_cast<double>(frameSpectrum[kFrameLength - j]) *
                            rampSpectrum[kFrameLength - j];
    }
    // The ramp counts samples from the centre, so an impulse 200 samples after it gives 200 /
    // 2048, about 0.098. Zero energy gives 0.
    record.timeOffset = energy == 0.0
                            ? 0.0f
                            : static_cast<float>(timeWeighted / (kFrameLength * energy));
    record.regionMagnitude = static_cast<float>(std::sqrt(energy));
    return record;
}

}  // namespace

void PlainPickPeaks(const float* magnitudes, const float* frameSpectrum, const float* rampSpectrum,
                    PeakList& peaks) {
    peaks.count = 0;
    int32_t start = 1;
    int32_t peak = 1;
    int32_t valley = 1;
    for (int32_t k = 2; k <= kLastScanBin; ++k) {
        // The last scan bin closes the open region whatever its magnitude, and the test order
        // avoids reading past it.
        const bool closes = k == kLastScanBin ||
                            (magnitudes[k] > magnitudes[k - 1] && magnitudes[k] > magnitudes[k + 1]);
        if (closes) {
            // Equal only while nothing has fallen below bin 1, so silence yields no records.
            if (peak != valley) {
                peaks.records[peaks.count++] =
                    MeasureRegion(magnitudes, frameSpectrum, rampSpectrum, start, peak, valley);
            }
            // Magnitudes 1, 5, 2, 1, 4, 3 from bin 1 give region [1, 4) with peak 2; valley bin 4
            // opens the next region.
            start = valley;
            peak = k;
            valley = k + 1;
        } else if (magnitudes[k] < magnitudes[valley]) {
            valley = k;  // strict: the first of equal lowest bins stays the valley
        }
    }
}

void PlainMarkOnsetBins(const PeakList& peaks, const float* magnitudes, BinState& bins,
                        VoiceRotors& rotors, int32_t trackCount) {
    double freshMagnitude = 0.0;
    for (int32_t i = 0; i < peaks.count; ++i) {
        const SpectralPeak& record = peaks.records[i];
        if (static_cast<double>(record.timeOffset) >= kOnsetTimeOffset) {
            for (int32_t j = record.startBin; j < record.endBin; ++j) {
                freshMagnitude += magnitudes[j];
                bins.binMarks[j] = 1;
                bins.marksPresent = 1;
            }
        }
    }
    if (bins.marksPresent == 0) {
        return;
    }

    double markedMagnitude = 0.0;
    for (int32_t j = 1; j <= kLastScanBin; ++j) {
        if (bins.binMarks[j] != 0) {
            markedMagnitude += magnitudes[j];
        }
    }
    // On the first frame marked equals fresh, so the marks stay. With 10 marked they are released
    // once fresh drops below 5.
    if (!(0.5 * markedMagnitude > freshMagnitude)) {
        return;  // the onset is still arriving: keep the marks
    }

    for (int32_t j = 1; j <= kLastScanBin; ++j) {
        if (bins.binMarks[j] == 0) {
            continue;
        }
        for (int32_t v = 0; v < trackCount; ++v) {
            rotors.rotorRe[v][j] = 1.0f;
            rotors.rotorIm[v][j] = 0.0f;
        }
        bins.binMarks[j] = 0;
        bins.binGains[j] = kResetGain;
    }
    bins.marksPresent = 0;
}

}  // namespace zk::reference
