#include "dsp/voices.h"

#include <algorithm>
#include <optional>

#include "dsp/hop_rotation.h"
#include "harmony/voice_ratio.h"

// How the stage is laid out, and why it computes exactly what the bin-by-bin description does.
//
// Per voice, three passes over the bins of the frame's regions:
//  1. The hop rotation of every region: float-rounded cos and sin of its angle, once per
//     region and voice, in one vectorised loop (dsp/hop_rotation.h).
//  2. For every bin, in one vectorised loop: the rotated and scaled product, the rotor
//     advance (kept for marked bins), the target bin n and fraction f of pos = |j + shift|.
//     Bins whose whole region lies at bin 1023 or beyond only advance their rotors.
//  3. The adds, bin by bin in ascending order, into an accumulator that holds each bin's real
//     and imaginary part side by side (dsp/voice_accumulator.h). Each output element receives
//     the same adds in the same order as in the bin-by-bin loop, so every sum is rounded as
//     there, bit for bit. Panned voices take the same adds, each term times the voice's two
//     gains, into one accumulator that holds a left and a right bin per slot: passes 1 and 2
//     run once.
// Every product and sum keeps its precision: double intermediates, float results. The passes
// over bins are in dsp/voice_kernels.h; the frame's regions, laid out once for all voices, in
// dsp/region_layout.h.

namespace zk {

namespace {

constexpr int32_t kGainBins = 1024;  // binGains[0..1023] return to 1.0 after the stage

std::optional<double> RatioOf(const VoiceStageInput& in, int32_t v) {
    return VoiceRatioOf(*in.settings, *in.voices, *in.tracker, v);
}

// Formants preserved: the gain of every region moved by the voice's ratio, from the
// regions' own envelope levels (once per frame); SpreadOverBins puts them onto the bins.
void FormantGains(const SpectralEnvelope& envelope, const RegionLayout& layout,
                  float ratioMinusOne, VoiceWork& work) {
    FormantGainsOfRegions(envelope, layout.positions, work.regionLevel, layout.regionCount,
                          1.0f + ratioMinusOne, work.regionFormant);
}

// `adds(unmarked, work, first, end)` adds the voice's bins [first, end) into the output.
template <class Adds>
void ShiftVoice(const VoiceView& voice, const RegionLayout& layout, const UnmarkedBins& unmarked,
                const SpectralEnvelope* envelope, VoiceWork& work, const Adds& adds) {
    HopRotations(layout.positions, layout.regionCount, voice.ratioMinusOne, work.shifts, work.cosA,
                 work.sinA, work.unsettled);
    const bool formants = envelope != nullptr;
    if (formants) FormantGains(*envelope, layout, voice.ratioMinusOne, work);
    for (int32_t s = 0; s < layout.spanCount; ++s) {
        const Span& span = layout.spans[s];
        SpreadOverBins(layout, span, formants, work);
        const int32_t dropped = DroppedFrom(layout, work.shifts, span);
        RotateBins(voice, formants, span.firstBin, dropped, work);
        AdvanceRotors(voice, work, dropped, span.endBin);
        adds(unmarked, work, span.firstBin, dropped);
    }
}

// The mono output: every voice into one spectrum.
struct MonoOutput {
    float* spectrum;
    TargetSlot* accumulator;

    void Load() { LoadAccumulator(spectrum, accumulator); }
    void Store() const { StoreAccumulator(accumulator, spectrum); }
    auto AddsOf(int32_t) {
        return [this](const UnmarkedBins& unmarked, const VoiceWork& work, int32_t first, int32_t end) {
            AddBins(unmarked, work, accumulator, first, end);
        };
    }
};

// Panned voices: every voice into a left and a right spectrum with its gains.
struct PannedOutputs {
    float* left;
    float* right;
    const PanGains* pans;
    PannedSlot* accumulator;

    void Load() { LoadPannedAccumulator(left, right, accumulator); }
    void Store() const { StorePannedAccumulator(accumulator, left, right); }
    auto AddsOf(int32_t v) {
        return [this, leftGain = pans->left[v], rightGain = pans->right[v]](
                   const UnmarkedBins& unmarked, const VoiceWork& work, int32_t first, int32_t end) {
            AddBinsPanned(unmarked, work, accumulator, leftGain, rightGain, first, end);
        };
    }
};

template <class Output>
void ShiftVoicesInto(const VoiceStageInput& in, VoiceRotors& rotors, BinState& bins,
                     VoiceStageWork& work, Output& output) {
    bool laidOut = false;
    for (int32_t v = 0; v < in.trackCount; ++v) {
        const std::optional<double> ratio = RatioOf(in, v);
        if (!ratio) {
            continue;
        }
        const VoiceView voice{in.frameSpectrum,  bins.binGains,     bins.binMarks,
                              rotors.rotorRe[v], rotors.rotorIm[v], in.voices->voiceAmplitude[v],
                              static_cast<float>(*ratio - 1.0)};
        if (!laidOut) {
            // Laid out for the first voice that sounds, so that silent frames pay nothing.
            LayOut(*in.peaks, work.layout);
            ListUnmarked(bins.binMarks, work.layout, work.unmarked);
            output.Load();
            if (in.envelope != nullptr) {
                EnvelopeLog2AtPositions(*in.envelope, work.layout.positions, work.layout.regionCount,
                                        work.voice.regionLevel);
            }
            laidOut = true;
        }
        ShiftVoice(voice, work.layout, work.unmarked, in.envelope, work.voice, output.AddsOf(v));
    }
    if (laidOut) output.Store();
    std::fill(bins.binGains, bins.binGains + kGainBins, 1.0f);
}

}  // namespace

std::optional<double> VoiceRatioOf(const Settings& settings, const VoiceParams& voices,
                                   const PitchTracker& tracker, int32_t v) {
    const VoiceRequest request{voices.voiceFrequency[v], voices.voiceNote[v], voices.voiceDetune[v]};
    const InputPitch input{tracker.currentHz, tracker.detectedNote};
    return ChooseVoiceRatio(settings, v, request, voices.voiceNote[0], input);
}

double VoiceRatio(const VoiceStageInput& in, int32_t v) { return RatioOf(in, v).value_or(0.0); }

void ShiftVoices(const VoiceStageInput& in, VoiceRotors& rotors, BinState& bins,
                 float* outputSpectrum, VoiceStageWork& work) {
    MonoOutput output{outputSpectrum, work.monoAccumulator};
    ShiftVoicesInto(in, rotors, bins, work, output);
}

void ShiftVoicesPanned(const VoiceStageInput& in, const PanGains& pans, VoiceRotors& rotors,
                       BinState& bins, float* leftSpectrum, float* rightSpectrum,
                       VoiceStageWork& work) {
    PannedOutputs output{leftSpectrum, rightSpectrum, &pans, work.pannedAccumulator};
    ShiftVoicesInto(in, rotors, bins, work, output);
}

}  // namespace zk
