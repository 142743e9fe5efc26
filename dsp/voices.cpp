#include "dsp/voices.h"

#include <algorithm>
#include <cmath>

#include "harmony/harmony_target.h"
#include "harmony/pitch.h"

namespace zk {

namespace {

constexpr int32_t kFirstDegreeNote = 60;    // the track note that names the first scale degree
constexpr double kHopAngleStep = 0.0015339807880859375;  // 3.141592654 / 2048
constexpr double kHopLengthSamples = 256.0;
constexpr double kDropPosition = 1023.0;    // content shifted to this bin or above is dropped
constexpr int32_t kGainBins = 1024;         // binGains[0..1023] return to 1.0 after the stage

// Within these bounds j + shift is exact in double for every bin j <= 1023 (a float shift
// carries 24 bits; from 2^-19 on the sum fits in 53), so floor(j + shift) = j + floor(shift)
// and one region shares one fraction. Other shifts take the per-bin path.
constexpr double kExactShiftMin = 1.0 / 524288.0;  // 2^-19
constexpr double kExactShiftMax = 1073741824.0;    // 2^30

// What stays fixed while one voice moves one region.
struct RegionMove {
    const float* frameSpectrum;
    const float* binGains;
    const int32_t* binMarks;
    float* rotorRe;
    float* rotorIm;
    float* outputSpectrum;
    double amplitude;
    // Float-rounded cos and sin of the hop angle, kept as float: native GCC 12.2 at -O2
    // drops the rounding when two such values are stored side by side as doubles.
    float cosA;
    float sinA;
};

// rotor *= e^(i angle), from the values before the update.
inline void AdvanceRotor(const RegionMove& move, int32_t j, double rotorRe, double rotorIm) {
    const double cosA = move.cosA;
    const double sinA = move.sinA;
    move.rotorRe[j] = static_cast<float>(cosA * rotorRe - sinA * rotorIm);
    move.rotorIm[j] = static_cast<float>(cosA * rotorIm + sinA * rotorRe);
}

// Adds bin j, rotated and scaled, between output bins n and n + 1 (n <= 1022), then
// advances its rotor. Bin 0 has no imaginary element: kHasLowImag is false for n == 0.
template <bool kHasLowImag>
inline void MoveBin(const RegionMove& move, int32_t j, int32_t n, double weightLow,
                    double weightHigh) {
    const double fr = move.frameSpectrum[j];
    const double fi = move.frameSpectrum[kFrameLength - j];
    const double rr = move.rotorRe[j];
    const double ri = move.rotorIm[j];
    const double gain = move.binGains[j];
    const float yr = static_cast<float>((fr * rr - fi * ri) * gain * move.amplitude);
    const float yi = static_cast<float>((fr * ri + fi * rr) * gain * move.amplitude);
    float* out = move.outputSpectrum;
    out[n] = static_cast<float>(out[n] + yr * weightLow);
    out[n + 1] = static_cast<float>(out[n + 1] + yr * weightHigh);
    if constexpr (kHasLowImag) {
        out[kFrameLength - n] = static_cast<float>(out[kFrameLength - n] + yi * weightLow);
    }
    out[kFrameLength - 1 - n] = static_cast<float>(out[kFrameLength - 1 - n] + yi * weightHigh);
    AdvanceRotor(move, j, rr, ri);
}

// Bins whose content is dropped: only the rotors of unmarked bins move.
void AdvanceOnly(const RegionMove& move, int32_t first, int32_t last) {
    for (int32_t j = first; j < last; ++j) {
        if (move.binMarks[j] == 0) {
            AdvanceRotor(move, j, move.rotorRe[j], move.rotorIm[j]);
        }
    }
}

// pos = |j + shift| computed per bin; for shifts whose sums may round.
void MoveRegionPerBin(const RegionMove& move, int32_t start, int32_t end, double shift) {
    for (int32_t j = start; j < end; ++j) {
        if (move.binMarks[j] != 0) {
            continue;
        }
        const double pos = std::fabs(j + shift);
        if (pos < kDropPosition) {
            const int32_t n = static_cast<int32_t>(pos);  // pos >= 0: truncation is floor
            const double f = pos - n;
            if (n == 0) {
                MoveBin<false>(move, j, n, 1.0 - f, f);
            } else {
                MoveBin<true>(move, j, n, 1.0 - f, f);
            }
        } else {
            AdvanceRotor(move, j, move.rotorRe[j], move.rotorIm[j]);
        }
    }
}

// Moves bins [start, end) by `shift`. In ascending j the bins fall into four runs: reflected
// to bin 1023 or beyond (dropped), reflected, direct, at or beyond bin 1023 (dropped). Within a
// run the target bin is linear in j and the fraction is constant, as floor would give per bin.
void MoveRegion(const RegionMove& move, int32_t start, int32_t end, float shiftBins) {
    const double shift = shiftBins;
    const double size = std::fabs(shift);
    if (!(size < kExactShiftMax) || (shift != 0.0 && size < kExactShiftMin)) {
        MoveRegionPerBin(move, start, end, shift);
        return;
    }
    const double wholeShift = std::floor(shift);
    const double fraction = shift - wholeShift;
    const int32_t whole = static_cast<int32_t>(wholeShift);
    const bool onBin = fraction == 0.0;
    const int32_t dropBin = static_cast<int32_t>(kDropPosition);
    // First bins with j + shift > -1023, with j + shift >= 0 and with j + shift >= 1023.
    const int32_t reflectedFrom = std::clamp(-dropBin - whole + (onBin ? 1 : 0), start, end);
    const int32_t directFrom = std::clamp(-whole, reflectedFrom, end);
    const int32_t droppedFrom = std::clamp(dropBin - whole, directFrom, end);

    AdvanceOnly(move, start, reflectedFrom);

    // Reflected: pos = -j - shift, so n = reflectedBase - j; it reaches 0 at the last bin at most.
    {
        const int32_t reflectedBase = -whole - (onBin ? 0 : 1);
        const double weightHigh = onBin ? 0.0 : 1.0 - fraction;
        const double weightLow = 1.0 - weightHigh;
        const int32_t last = std::min(directFrom, std::max(reflectedFrom, reflectedBase));
        for (int32_t j = reflectedFrom; j < last; ++j) {
            if (move.binMarks[j] == 0) {
                MoveBin<true>(move, j, reflectedBase - j, weightLow, weightHigh);
            }
        }
        if (reflectedBase >= reflectedFrom && reflectedBase < directFrom &&
            move.binMarks[reflectedBase] == 0) {
            MoveBin<false>(move, reflectedBase, 0, weightLow, weightHigh);
        }
    }

    // Direct: pos = j + shift, so n = j + whole; it is 0 at the first bin at most.
    {
        const double weightHigh = fraction;
        const double weightLow = 1.0 - fraction;
        int32_t first = directFrom;
        if (first < droppedFrom && first + whole == 0) {
            if (move.binMarks[first] == 0) {
                MoveBin<false>(move, first, 0, weightLow, weightHigh);
            }
            ++first;
        }
        for (int32_t j = first; j < droppedFrom; ++j) {
            if (move.binMarks[j] == 0) {
                MoveBin<true>(move, j, j + whole, weightLow, weightHigh);
            }
        }
    }

    AdvanceOnly(move, droppedFrom, end);
}

// The ratio of voice v; false when the voice is skipped this frame.
bool FindVoiceRatio(const VoiceStageInput& in, int32_t v, double& ratio) {
    const VoiceParams& voices = *in.voices;
    if (voices.voiceFrequency[v] == 0.0f) {
        return false;
    }
    const HarmonySettings& settings = *in.settings;
    if (settings.mode == 0) {
        ratio = static_cast<double>(voices.voiceFrequency[v]) / in.tracker->currentHz *
                voices.voiceDetune[v];
        return true;
    }
    // Harmonizer: the first track's note gates every voice.
    if (voices.voiceNote[0] == 0) {
        return false;
    }
    const int32_t detectedNote = in.tracker->detectedNote;
    double target = HarmonyTargetNote(voices.voiceNote[v], settings.scaleOffsets,
                                      settings.scaleSteps, detectedNote, settings.root,
                                      settings.scaleShift);
    if (v == 0 && settings.vonkHack != 0) {
        // Move voice 0 by the whole semitones the input lies above its scale step.
        const double aboveStep =
            static_cast<double>(detectedNote) -
            HarmonyTargetNote(kFirstDegreeNote, settings.scaleOffsets, settings.scaleSteps,
                              detectedNote, settings.root, settings.scaleShift);
        target += std::trunc(aboveStep);
    }
    ratio = NoteToFrequency(target) * voices.voiceDetune[v] / NoteToFrequency(detectedNote);
    return true;
}

}  // namespace

double VoiceRatio(const VoiceStageInput& in, int32_t v) {
    double ratio = 0.0;
    return FindVoiceRatio(in, v, ratio) ? ratio : 0.0;
}

void ShiftVoices(const VoiceStageInput& in, VoiceRotors& rotors, BinState& bins,
                 float* outputSpectrum) {
    const PeakList& peaks = *in.peaks;
    for (int32_t v = 0; v < in.trackCount; ++v) {
        double ratio = 0.0;
        if (!FindVoiceRatio(in, v, ratio)) {
            continue;
        }
        const float ratioMinusOne = static_cast<float>(ratio - 1.0);
        RegionMove move{in.frameSpectrum,  bins.binGains,     bins.binMarks,
                        rotors.rotorRe[v], rotors.rotorIm[v], outputSpectrum,
                        in.voices->voiceAmplitude[v], 1.0f, 0.0f};
        for (int32_t i = 0; i < peaks.count; ++i) {
            const SpectralPeak& record = peaks.records[i];
            const float shift = static_cast<float>(static_cast<double>(ratioMinusOne) *
                                                   record.position);
            // The phase a shift of `shift` bins gathers over one hop.
            const double angle = 2.0 * shift * kHopAngleStep * kHopLengthSamples;
            move.cosA = static_cast<float>(std::cos(angle));
            move.sinA = static_cast<float>(std::sin(angle));
            MoveRegion(move, record.startBin, record.endBin, shift);
        }
    }
    std::fill(bins.binGains, bins.binGains + kGainBins, 1.0f);
}

}  // namespace zk
