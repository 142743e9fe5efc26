/*
 * Takes one voice's bins from region values to sums in an accumulator. SpreadOverBins copies each
 * region's shift and rotation onto its bins, RotateBins turns these and the rotors into a product,
 * a fraction and a target per bin, and AddBins or AddBinsPanned splits the products over
 * neighbouring slots. The steps hand data on through VoiceWork, so they run in that order for each
 * voice. RotateBins and AdvanceRotors both step the rotors, so a bin gets one or the other in a
 * frame.
 */
#include "dsp/voice_kernels.h"

#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "dsp/float_bits.h"
#include "dsp/frame_constants.h"
#include "dsp/simd_variants.h"

namespace zk {

namespace {

// The lower word of 1023.0 is zero, so a non-negative position is below 1023 exactly when its
// upper word is below this one. Infinity and NaN have upper words from 0x7FF00000 up and fail the
// same test.
constexpr uint32_t kDropPositionHigh = 0x408FF800;  // upper word of 1023.0 as a double

// Selections in the vectorised loops work on bits: a select between floating-point values
// would keep the compiler from vectorising them.
inline float Choose(bool first, float a, float b) {
    const uint32_t mask = 0u - static_cast<uint32_t>(first);
    return FloatOf((BitsOf(a) & mask) | (BitsOf(b) & ~mask));
}

// Computes in double and rounds to float when storing the product and the rotor; the product uses
// the rotor as it stood before the advance. The __restrict promises hold only if no output array
// overlaps an input or another output.
template <bool kFormantGains>
ZK_ALWAYS_INLINE void RotateBinsLoop(const float* __restrict spectrum, const float* __restrict gains,
                                     const int32_t* __restrict marks, const float* __restrict binShift,
                                     const float* __restrict binCos, const float* __restrict binSin,
                                     const float* __restrict binFormant,
                                     float* __restrict rotorRe, float* __restrict rotorIm,
                                     float* __restrict product, double* __restrict fraction,
                                     int32_t* __restrict target, double amplitude, int32_t first,
                                     int32_t end) {
    for (int32_t j = first; j < end; ++j) {
        const double fr = spectrum[j];
        const double fi = spectrum[kFrameLength - j];
        // Both old parts are read before either is written, because each new part needs both, and
        // a marked bin gets these very floats back.
        const float oldRe = rotorRe[j];
        const float oldIm = rotorIm[j];
        const double rr = oldRe;
        const double ri = oldIm;
        const double gain = gains[j];
        if constexpr (kFormantGains) {
            const double formant = binFormant[j];
            product[2 * j] = static_cast<float>((fr * rr - fi * ri) * gain * amplitude * formant);
            product[2 * j + 1] = static_cast<float>((fr * ri + fi * rr) * gain * amplitude * formant);
        } else {
            product[2 * j] = static_cast<float>((fr * rr - fi * ri) * gain * amplitude);
            product[2 * j + 1] = static_cast<float>((fr * ri + fi * rr) * gain * amplitude);
        }

        const double cosA = binCos[j];
        const double sinA = binSin[j];
        const bool marked = marks[j] != 0;
        // With cosA = 0 and sinA = 1, a rotor (1, 0) becomes (0, 1), while a marked bin stays at
        // (1, 0).
        rotorRe[j] = Choose(marked, oldRe, static_cast<float>(cosA * rr - sinA * ri));
        rotorIm[j] = Choose(marked, oldIm, static_cast<float>(cosA * ri + sinA * rr));

        // pos >= 0, so pos < 1023 compares as its upper word; the bounded copy is 0 otherwise,
        // which keeps the conversion defined. Truncation of pos >= 0 is its floor.
        const double pos = std::abs(static_cast<double>(j) + static_cast<double>(binShift[j]));
        // The absolute value mirrors positions below bin 0: j = 2 with shift -5.5 gives pos 3.5,
        // so n = 3 and the fraction is 0.5. For j = 100 with shift -2.75, pos is 97.25, n is 97
        // and the fraction 0.25.
        const bool inRange = static_cast<uint32_t>(BitsOf(pos) >> 32) < kDropPositionHigh;
        const double bounded = DoubleOf(BitsOf(pos) & (0 - static_cast<uint64_t>(inRange)));
        const auto n = static_cast<int32_t>(bounded);
        fraction[j] = bounded - static_cast<double>(n);
        // The & evaluates both conditions without a branch, which suits vectorising. An n that
        // passes is at most 1022, so its upper slot is at most 1023.
        target[j] = (inRange & !marked) ? n : kSinkBin;
    }
}

// Has to make the same step as RotateBinsLoop, down to the roundings, so that a bin's phase runs
// on evenly whether its content is dropped or added. It reads binCos and binSin, so the regions
// have to be spread first.
ZK_ALWAYS_INLINE void AdvanceRotorsLoop(const int32_t* __restrict marks,
                                        const float* __restrict binCos,
                                        const float* __restrict binSin, float* __restrict rotorRe,
                                        float* __restrict rotorIm, int32_t first, int32_t end) {
    for (int32_t j = first; j < end; ++j) {
        const float oldRe = rotorRe[j];
        const float oldIm = rotorIm[j];
        const double rr = oldRe;
        const double ri = oldIm;
        const double cosA = binCos[j];
        const double sinA = binSin[j];
        const bool marked = marks[j] != 0;
        rotorRe[j] = Choose(marked, oldRe, static_cast<float>(cosA * rr - sinA * ri));
        rotorIm[j] = Choose(marked, oldIm, static_cast<float>(cosA * ri + sinA * rr));
    }
}

// The mono adds of bin j.
ZK_ALWAYS_INLINE void AddBin(const int32_t* __restrict target, const float* __restrict product,
                             const double* __restrict fraction, TargetSlot* __restrict accumulator,
                             int32_t j) {
    // With n = kSinkBin both writes land in the two slots past the stage's bins, so a dropped bin
    // needs no branch.
    const int32_t n = target[j];
    const double f = fraction[j];
    const double low = 1.0 - f;
    const double yr = product[2 * j];
    const double yi = product[2 * j + 1];
    TargetSlot& below = accumulator[n];
    // The two weights sum to 1: yr = 0.8 with f = 0.25 adds 0.6 here and 0.2 to the slot above.
    // Each sum is rounded to float when stored, so the order in which bins reach a slot can change
    // its last bits.
    below.re = static_cast<float>(below.re + yr * low);
    below.im = static_cast<float>(below.im + yi * low);
    TargetSlot& above = accumulator[n + 1];
    above.re = static_cast<float>(above.re + yr * f);
    above.im = static_cast<float>(above.im + yi * f);
}

// The panned adds of bin j. A gain of 1 leaves a term as it is, so a side that takes every
// voice at gain 1 gets the mono sums bit for bit.
ZK_ALWAYS_INLINE void AddBinPanned(const int32_t* __restrict target, const float* __restrict product,
                                   const double* __restrict fraction, PannedSlot* __restrict accumulator,
                                   double leftGain, double rightGain, int32_t j) {
    const int32_t n = target[j];
    const double f = fraction[j];
    const double low = 1.0 - f;
    const double yr = product[2 * j];
    const double yi = product[2 * j + 1];
    // The split by fraction comes before the pan gain, the same grouping as in the AVX2 version;
    // another order could round differently. With yr = 0.8, f = 0.25 and gains 0.5 and 1, the
    // lower slot takes 0.3 left and 0.6 right, the upper one 0.1 and 0.2.
    const double lowRe = yr * low;
    const double lowIm = yi * low;
    const double highRe = yr * f;
    const double highIm = yi * f;
    PannedSlot& below = accumulator[n];
    below.leftRe = static_cast<float>(below.leftRe + lowRe * leftGain);
    below.leftIm = static_cast<float>(below.leftIm + lowIm * leftGain);
    below.rightRe = static_cast<float>(below.rightRe + lowRe * rightGain);
    below.rightIm = static_cast<float>(below.rightIm + lowIm * rightGain);
    PannedSlot& above = accumulator[n + 1];
    above.leftRe = static_cast<float>(above.leftRe + highRe * leftGain);
    above.leftIm = static_cast<float>(above.leftIm + highIm * leftGain);
    above.rightRe = static_cast<float>(above.rightRe + highRe * rightGain);
    above.rightIm = static_cast<float>(above.rightIm + highIm * rightGain);
}

// `add(j)` for the bins of [first, end) in ascending order; marked bins add only into the
// sink, which is never copied back, so they are left out where the frame has any.
template <class Add>
ZK_ALWAYS_INLINE void ForAddedBins(const UnmarkedBins& unmarked, int32_t first, int32_t end, Add&& add) {
    if (!unmarked.anyMarked) {
        for (int32_t j = first; j < end; ++j) add(j);
        return;
    }
    // before[x] serves as the index in bins of the first unmarked bin from x on. If bin 2 alone is
    // marked, bins starts 0, 1, 3, 4, before[1] is 1 and before[4] is 3, so [1, 4) visits bins 1
    // and 3. The entry at end is read too and has to be filled.
    for (int32_t i = unmarked.before[first]; i < unmarked.before[end]; ++i) add(unmarked.bins[i]);
}

void AddBinsMono(const UnmarkedBins& unmarked, const int32_t* __restrict target,
             const float* __restrict product, const double* __restrict fraction,
             TargetSlot* __restrict accumulator, int32_t first, int32_t end) {
    // Neighbouring bins share slots: at shift 0.25, bin 10 adds into slots 10 and 11 and bin 11
    // into 11 and 12. An add therefore has to see what the one before it stored, and the bins go
    // one at a time.
    ForAddedBins(unmarked, first, end,
                 [=](int32_t j) { AddBin(target, product, fraction, accumulator, j); });
}

void AddBinsPannedBaseline(const UnmarkedBins& unmarked, const int32_t* __restrict target,
                           const float* __restrict product, const double* __restrict fraction,
                           PannedSlot* __restrict accumulator, double leftGain, double rightGain,
                           int32_t first, int32_t end) {
    ForAddedBins(unmarked, first, end, [=](int32_t j) {
        AddBinPanned(target, product, fraction, accumulator, leftGain, rightGain, j);
    });
}

#if defined(__SSE2__) && defined(__GNUC__)
// AddBinPanned with a slot's four sums in one register of four doubles: the same
// products, sums and roundings lane by lane (no fused multiply-add).
ZK_TARGET_AVX2 inline void AddBinPannedAvx2(const int32_t* __restrict target, const float* __restrict product,
                                            const double* __restrict fraction, PannedSlot* __restrict accumulator,
                                            double leftGain, double rightGain, int32_t j) {
    // Scalars in, vectors inside: the caller may be built without AVX, whose vectors pass differently.
    const __m256d gains = _mm256_set_pd(rightGain, rightGain, leftGain, leftGain);
    const int32_t n = target[j];
    const __m256d f = _mm256_set1_pd(fraction[j]);
    const __m256d low = _mm256_sub_pd(_mm256_set1_pd(1.0), f);
    // The double load just moves 8 bytes, the two floats yr and yi, without converting them;
    // movelh then repeats the pair for the right side.
    const __m128 pair = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(product + 2 * j)));
    const __m256d y = _mm256_cvtps_pd(_mm_movelh_ps(pair, pair));  // yr, yi, yr, yi
    // The pointer to leftRe stands for the slot's four floats in a row; the aligned loads and
    // stores below rely on PannedSlot's 16-byte alignment.
    float* below = &accumulator[n].leftRe;
    float* above = &accumulator[n + 1].leftRe;
    const __m256d lowTerms = _mm256_mul_pd(_mm256_mul_pd(y, low), gains);
    _mm_store_ps(below, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(below)), lowTerms)));
    const __m256d highTerms = _mm256_mul_pd(_mm256_mul_pd(y, f), gains);
    _mm_store_ps(above, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(above)), highTerms)));
}

// Flattened: the bin loop and every add inlined into this AVX2 function.
ZK_TARGET_AVX2 ZK_FLATTEN void AddBinsPannedAvx2(const UnmarkedBins& unmarked, const int32_t* target,
                                                 const float* product, const double* fraction,
                                                 PannedSlot* accumulator, double leftGain, double rightGain,
                                                 int32_t first, int32_t end) {
    ForAddedBins(unmarked, first, end, [=](int32_t j) {
        AddBinPannedAvx2(target, product, fraction, accumulator, leftGain, rightGain, j);
    });
}
#else
// Where the AVX2 version is not compiled, its name stands for the baseline, so AddBinsPanned can
// name a pair in either case.
#define AddBinsPannedAvx2 AddBinsPannedBaseline
#endif

// Each region's shift, cos and sin onto its bins, in region order; with formant
// gains, each region's gain too.
template <bool kFormantGains>
ZK_ALWAYS_INLINE void SpreadOverBinsLoop(const int32_t* __restrict startBins,
                                         const float* __restrict shifts,
                                         const float* __restrict cosA, const float* __restrict sinA,
                                         const float* __restrict regionFormant,
                                         float* __restrict binShift, float* __restrict binCos,
                                         float* __restrict binSin, float* __restrict binFormant,
                                         int32_t firstRegion, int32_t endRegion) {
    // Regions have to go in ascending order. A region over bins 10 to 20 writes blocks from 10 and
    // 18, up to bin 25, and the region starting at 21 then puts its own values over 21 to 25. The
    // last region's overrun stays, so a following span has to be spread after this one, not
    // before.
    for (int32_t r = firstRegion; r < endRegion; ++r) {
        const float shift = shifts[r];
        const float c = cosA[r];
        const float s = sinA[r];
        const int32_t end = startBins[r + 1];
        int32_t j = startBins[r];
        do {
            for (int32_t i = 0; i < kFillWidth; ++i) {
                binShift[j + i] = shift;
                binCos[j + i] = c;
                binSin[j + i] = s;
            }
            if constexpr (kFormantGains) {
                const float gain = regionFormant[r];
                for (int32_t i = 0; i < kFillWidth; ++i) binFormant[j + i] = gain;
            }
            j += kFillWidth;
        } while (j < end);
    }
}

}  // namespace

void SpreadOverBins(const RegionLayout& layout, const Span& span, bool formants, VoiceWork& work) {
    const auto spread = formants ? cpu::kVariantOf<&SpreadOverBinsLoop<true>>
                                 : cpu::kVariantOf<&SpreadOverBinsLoop<false>>;
    spread(layout.startBins, work.shifts, work.cosA, work.sinA, work.regionFormant, work.binShift,
           work.binCos, work.binSin, work.binFormant, span.firstRegion, span.endRegion);
}

void RotateBins(const VoiceView& voice, bool formants, int32_t first, int32_t end, VoiceWork& work) {
    // The flag has to match the one given to SpreadOverBins: if it is set in this call alone,
    // binFormant has not been filled for this voice.
    const auto rotate = formants ? cpu::kVariantOf<&RotateBinsLoop<true>>
                                 : cpu::kVariantOf<&RotateBinsLoop<false>>;
    rotate(voice.frameSpectrum, voice.binGains, voice.binMarks, work.binShift, work.binCos,
           work.binSin, work.binFormant, voice.rotorRe, voice.rotorIm, work.product, work.fraction,
           work.target, voice.amplitude, first, end);
}

void AdvanceRotors(const VoiceView& voice, const VoiceWork& work, int32_t first, int32_t end) {
    cpu::kVariantOf<&AdvanceRotorsLoop>(voice.binMarks, work.binCos, work.binSin, voice.rotorRe,
                                        voice.rotorIm, first, end);
}

void AddBins(const UnmarkedBins& unmarked, const VoiceWork& work, TargetSlot* accumulator,
             int32_t first, int32_t end) {
    // Products, fractions and targets have to be filled for the whole of [first, end) beforehand,
    // by RotateBins for this same voice.
    AddBinsMono(unmarked, work.target, work.product, work.fraction, accumulator, first, end);
}

void AddBinsPanned(const UnmarkedBins& unmarked, const VoiceWork& work, PannedSlot* accumulator,
                   double leftGain, double rightGain, int32_t first, int32_t end) {
    // The voice's amplitude is already in the products, so the two gains carry the pan alone.
    cpu::kVariantOfPair<&AddBinsPannedBaseline, &AddBinsPannedAvx2>(
        unmarked, work.target, work.product, work.fraction, accumulator, leftGain, rightGain, first, end);
}

}  // namespace zk
