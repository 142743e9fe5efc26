#include "dsp/peaks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/float_bits.h"
#include "dsp/index_compaction.h"
#include "harmony/pitch.h"

namespace zk {

namespace {

constexpr int kLastScanBin = 1023;        // closes the last candidate; never a peak or a valley
constexpr float kPitchThreshold = 100.0f; // regionMagnitude a record must exceed to set the pitch
constexpr double kOnsetTimeOffset = 0.07; // about 143 samples after the frame centre
constexpr double kHalfSemitoneOctaves = 1.0 / 24.0;
constexpr float kResetGain = 2.0f;

static_assert(PeakWork::kScanBins == kLastScanBin + 1, "the scratch holds every scanned bin");


// The bins that close a candidate: the strict local maxima among bins 2..1022, in ascending
// order, then bin 1023. Branch-free: every bin is written, only maxima advance the count.
// Four bins at a time where SSE2 is there: one packed comparison each way, and the maxima
// among the four listed as one block (`closes` has room for three entries past the last).
int32_t FindCloses(const float* m, int32_t* closes) {
    int32_t count = 0;
    int32_t k = 2;
#if defined(__SSE2__)
    for (; k + 3 < kLastScanBin; k += 4) {
        const __m128 centre = _mm_loadu_ps(m + k);
        const __m128 maxima = _mm_and_ps(_mm_cmpgt_ps(centre, _mm_loadu_ps(m + k - 1)),
                                         _mm_cmpgt_ps(centre, _mm_loadu_ps(m + k + 1)));
        count += compaction::AppendSet(_mm_movemask_ps(maxima), k, closes + count);
    }
#endif
    for (; k < kLastScanBin; ++k) {
        closes[count] = k;
        count += static_cast<int32_t>(m[k] > m[k - 1]) & static_cast<int32_t>(m[k] > m[k + 1]);
    }
    closes[count++] = kLastScanBin;
    return count;
}

// The first bin of [from, to) with the lowest magnitude; `from` when the range is empty.
// Most ranges between two maxima hold one to four bins: those take four fixed steps without
// branches, each step reading a bin clamped into the range (a bin read twice compares equal,
// which does not move a strict minimum). Longer ranges go on in a loop.
inline int32_t FirstLowest(const float* m, int32_t from, int32_t to) {
    const int32_t last = to > from ? to - 1 : from;
    int32_t lowestBin = from;
    float lowest = m[from];
    for (int32_t step = 1; step < 4; ++step) {
        const int32_t j = std::min(from + step, last);
        const float value = m[j];
        const bool lower = value < lowest;
        lowestBin = lower ? j : lowestBin;
        lowest = lower ? value : lowest;
    }
    for (int32_t j = from + 4; j < to; ++j) {
        const bool lower = m[j] < lowest;
        lowestBin = lower ? j : lowestBin;
        lowest = lower ? m[j] : lowest;
    }
    return lowestBin;
}

// Vertex of the parabola through the peak bin and its two neighbours.
inline float ParabolaPosition(const float* m, int32_t peak) {
    const double below = m[peak - 1];
    const double centre = m[peak];
    const double above = m[peak + 1];
    const double a = 0.5 * (above - below);
    const double b = a + below - centre;
    return b == 0.0 ? static_cast<float>(peak)
                    : static_cast<float>(static_cast<double>(peak) - a / (2.0 * b));
}

// Both sums of every region, along bins [first, end) in bin order: at a region's first bin
// (startFlags 1) each sum restarts from +0, as a fresh sum does, and the region count moves
// on; after every bin the sums are stored as their region's, so that the last store, after
// its last bin, stays. Both sums sit side by side in one register, and the restart is a
// bitwise and: each sum's chain of dependent operations is one and and one add per bin,
// where a branch would be mispredicted at most region starts.
void RegionSums(const float* m, const float* frameSpectrum, const float* rampSpectrum,
                const uint8_t* startFlags, int32_t first, int32_t end, double* sums) {
    int32_t region = -1;
#if defined(__SSE2__)
    // Indexed by the start flag: keep both sums, or clear them.
    alignas(16) static constexpr uint64_t kKeep[2][2] = {{~uint64_t{0}, ~uint64_t{0}}, {0, 0}};
    __m128d sum = _mm_setzero_pd();  // energy, time weighting
    for (int32_t j = first; j < end; ++j) {
        const double mj = m[j];
        const double timeTerm = static_cast<double>(frameSpectrum[j]) * rampSpectrum[j] +
                                static_cast<double>(frameSpectrum[kFrameLength - j]) *
                                    rampSpectrum[kFrameLength - j];
        region += startFlags[j];
        const __m128d keep = _mm_load_pd(reinterpret_cast<const double*>(kKeep[startFlags[j]]));
        sum = _mm_add_pd(_mm_and_pd(sum, keep), _mm_set_pd(timeTerm, mj * mj));
        _mm_storeu_pd(sums + 2 * region, sum);
    }
#else
    double energy = 0.0;
    double timeWeighted = 0.0;
    for (int32_t j = first; j < end; ++j) {
        const double mj = m[j];
        const double timeTerm = static_cast<double>(frameSpectrum[j]) * rampSpectrum[j] +
                                static_cast<double>(frameSpectrum[kFrameLength - j]) *
                                    rampSpectrum[kFrameLength - j];
        region += startFlags[j];
        const uint64_t keep = static_cast<uint64_t>(static_cast<int64_t>(startFlags[j]) - 1);
        energy = DoubleOf(BitsOf(energy) & keep) + mj * mj;
        timeWeighted = DoubleOf(BitsOf(timeWeighted) & keep) + timeTerm;
        sums[2 * region] = energy;
        sums[2 * region + 1] = timeWeighted;
    }
#endif
}

// `sums` holds energy and time weighting of each record side by side.
void RecordValues(const float* m, const double* sums, PeakList& peaks) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d frameLength = _mm_set1_pd(kFrameLength);
    const __m128d zero = _mm_setzero_pd();
    for (; i + 1 < peaks.count; i += 2) {
        SpectralPeak& r0 = peaks.records[i];
        SpectralPeak& r1 = peaks.records[i + 1];
        const __m128d peak = _mm_set_pd(r1.peakBin, r0.peakBin);
        const __m128d below = _mm_set_pd(m[r1.peakBin - 1], m[r0.peakBin - 1]);
        const __m128d centre = _mm_set_pd(m[r1.peakBin], m[r0.peakBin]);
        const __m128d above = _mm_set_pd(m[r1.peakBin + 1], m[r0.peakBin + 1]);
        const __m128d a = _mm_mul_pd(half, _mm_sub_pd(above, below));
        const __m128d b = _mm_sub_pd(_mm_add_pd(a, below), centre);
        const __m128d vertex = _mm_sub_pd(peak, _mm_div_pd(a, _mm_mul_pd(two, b)));
        const __m128d flat = _mm_cmpeq_pd(b, zero);
        const __m128d position = _mm_or_pd(_mm_and_pd(flat, peak), _mm_andnot_pd(flat, vertex));

        const __m128d first = _mm_loadu_pd(sums + 2 * i);
        const __m128d second = _mm_loadu_pd(sums + 2 * i + 2);
        const __m128d energy = _mm_unpacklo_pd(first, second);
        const __m128d timeWeighted = _mm_unpackhi_pd(first, second);
        const __m128d offset = _mm_div_pd(timeWeighted, _mm_mul_pd(frameLength, energy));
        const __m128d timeOffset = _mm_andnot_pd(_mm_cmpeq_pd(energy, zero), offset);
        const __m128d magnitude = _mm_sqrt_pd(energy);

        float positions[4];
        float offsets[4];
        float magnitudes[4];
        _mm_storeu_ps(positions, _mm_cvtpd_ps(position));
        _mm_storeu_ps(offsets, _mm_cvtpd_ps(timeOffset));
        _mm_storeu_ps(magnitudes, _mm_cvtpd_ps(magnitude));
        r0.position = positions[0];
        r1.position = positions[1];
        r0.timeOffset = offsets[0];
        r1.timeOffset = offsets[1];
        r0.regionMagnitude = magnitudes[0];
        r1.regionMagnitude = magnitudes[1];
    }
#endif
    for (; i < peaks.count; ++i) {
        SpectralPeak& record = peaks.records[i];
        record.position = ParabolaPosition(m, record.peakBin);
        const double energy = sums[2 * i];
        const double timeWeighted = sums[2 * i + 1];
        record.timeOffset =
            energy == 0.0 ? 0.0f : static_cast<float>(timeWeighted / (kFrameLength * energy));
        record.regionMagnitude = static_cast<float>(std::sqrt(energy));
    }
}

}  // namespace

// The scan in passes that give the same records as one pass bin by bin, without a
// data-dependent branch per bin (on a new frame every hop those are mispredicted about every
// other bin): the closing bins; the valley before each close, which fixes the regions; then
// the sums of all regions in one run over their bins, in bin order.
void PickPeaks(const float* magnitudes, const float* frameSpectrum, const float* rampSpectrum,
               PeakList& peaks, PeakWork& work) {
    const float* m = magnitudes;
    int32_t* closes = work.closes;
    const int32_t closeCount = FindCloses(m, closes);

    // Before a close at k the valley is the first lowest bin from the bin after the last
    // close (bin 1 before the first) up to k - 1; a record needs peak and valley to differ.
    peaks.count = 0;
    int32_t start = 1;
    int32_t peak = 1;
    int32_t valleyFrom = 1;
    for (int32_t i = 0; i < closeCount; ++i) {
        const int32_t k = closes[i];
        const int32_t valley = FirstLowest(m, valleyFrom, k);
        if (peak != valley) {
            SpectralPeak& record = peaks.records[peaks.count++];
            record.startBin = start;
            record.peakBin = peak;
            record.endBin = valley;
        }
        start = valley;
        peak = k;
        valleyFrom = k + 1;
    }
    if (peaks.count == 0) return;

    // The regions adjoin, so their sums run over [first, end) and restart at each region's
    // first bin. Regions start at bin 1 or later, so every bin has an imaginary part.
    uint8_t* startFlags = work.startFlags;
    double* sums = work.sums;
    const int32_t first = peaks.records[0].startBin;
    const int32_t end = peaks.records[peaks.count - 1].endBin;
    std::fill(startFlags + first, startFlags + end, uint8_t{0});
    for (int32_t i = 0; i < peaks.count; ++i) startFlags[peaks.records[i].startBin] = 1;
    RegionSums(m, frameSpectrum, rampSpectrum, startFlags, first, end, sums);

    RecordValues(m, sums, peaks);
}

void TrackPitch(PitchTracker& tracker, const PeakList& peaks, int32_t sampleRate) {
    // The first record above the threshold, in ascending bin order, gives the estimate.
    float estimate = 0.0f;
    for (int32_t i = 0; i < peaks.count; ++i) {
        if (peaks.records[i].regionMagnitude > kPitchThreshold) {
            estimate = static_cast<float>(static_cast<double>(sampleRate) *
                                          peaks.records[i].position / kFrameLength);
            break;
        }
    }
    SmoothPitch(tracker, estimate);
}

void SmoothPitch(PitchTracker& tracker, float estimate) {
    const float previous = tracker.previousHz;
    const float earlier = tracker.earlierHz;
    if (!std::isfinite(estimate)) {
        estimate = 0.0f;
    }

    tracker.earlierHz = previous;
    if (estimate == 0.0f || previous == 0.0f || earlier == 0.0f) {
        tracker.previousHz = estimate;
        tracker.currentHz = 0.0f;
    } else {
        const double octaves =
            std::fabs(std::log(static_cast<double>(estimate) / previous) / std::log(2.0));
        if (octaves <= kHalfSemitoneOctaves) {
            const float average =
                static_cast<float>((static_cast<double>(previous) + estimate) * 0.5);
            tracker.previousHz = average;
            tracker.currentHz = average;
        } else {
            // A jump: keep the value from two updates back until the new pitch repeats.
            tracker.previousHz = estimate;
            tracker.currentHz = earlier;
        }
    }

    tracker.detectedNote = 0;
    if (tracker.currentHz != 0.0f) {
        const double note = FrequencyToNote(tracker.currentHz);
        if (std::isfinite(note)) {
            tracker.detectedNote = static_cast<int32_t>(std::floor(note + 0.5));
        } else {
            // A zero, negative or NaN sample rate: no usable pitch.
            tracker.currentHz = 0.0f;
        }
    }
}

void MarkOnsetBins(const PeakList& peaks, const float* magnitudes, BinState& bins,
                   VoiceRotors& rotors, int32_t trackCount, PeakWork& work) {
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

    // The marked bins in ascending order, listed without a branch per bin (a quarter of the
    // bins or so are marked, in no pattern). Their magnitudes are summed in that order, as
    // the plain loop over bins 1..1023 that skips unmarked bins does.
    int32_t* marked = work.marked;
    int32_t markedCount = 0;
    int32_t j = 1;
#if defined(__SSE2__)
    for (; j + 3 <= kLastScanBin; j += 4) {
        const int unmarked = compaction::ZeroFlags(bins.binMarks + j);
        markedCount += compaction::AppendSet(unmarked ^ 15, j, marked + markedCount);
    }
#endif
    for (; j <= kLastScanBin; ++j) {
        marked[markedCount] = j;
        markedCount += static_cast<int32_t>(bins.binMarks[j] != 0);
    }
    double markedMagnitude = 0.0;
    for (int32_t i = 0; i < markedCount; ++i) markedMagnitude += magnitudes[marked[i]];
    if (!(0.5 * markedMagnitude > freshMagnitude)) {
        return;  // the onset is still arriving: keep the marks
    }

    // Voice by voice, so that each voice's rotor arrays are written in ascending order.
    for (int32_t v = 0; v < trackCount; ++v) {
        float* rotorRe = rotors.rotorRe[v];
        float* rotorIm = rotors.rotorIm[v];
        for (int32_t i = 0; i < markedCount; ++i) {
            rotorRe[marked[i]] = 1.0f;
            rotorIm[marked[i]] = 0.0f;
        }
    }
    for (int32_t i = 0; i < markedCount; ++i) {
        bins.binMarks[marked[i]] = 0;
        bins.binGains[marked[i]] = kResetGain;
    }
    bins.marksPresent = 0;
}

}  // namespace zk
