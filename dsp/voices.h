// The voice stage: every active voice moves each peak region of the frame by
// its ratio into outputSpectrum, keeping phase continuous with per-bin rotors.
#pragma once

#include <cstdint>
#include <optional>

#include "dsp/panned_output.h"
#include "dsp/peaks.h"
#include "dsp/region_layout.h"
#include "dsp/spectral_envelope.h"
#include "dsp/spectral_state.h"
#include "dsp/voice_accumulator.h"
#include "dsp/voice_kernels.h"
#include "harmony/settings.h"

namespace zk {

struct VoiceStageInput {
    const PeakList* peaks;
    const float* frameSpectrum;  // halfcomplex
    const VoiceParams* voices;
    const Settings* settings;
    const PitchTracker* tracker;  // currentHz must be non-zero
    int32_t trackCount;           // 0..16
    // Formants preserved: each moved region takes this envelope's level at its
    // new place (FormantGain); null keeps them moving with the pitch.
    const SpectralEnvelope* envelope = nullptr;
};

// The stage's scratch, held by the signal path so that nothing of it lives on the
// processing stack (about 130 KB). Its contents mean nothing between calls.
struct VoiceStageWork {
    RegionLayout layout;
    UnmarkedBins unmarked;
    VoiceWork voice;
    TargetSlot monoAccumulator[kSlotCount];
    PannedSlot pannedAccumulator[kSlotCount];
};

// Voice v's ratio from the shared state (ChooseVoiceRatio with the track's
// request and the tracker's pitch, whose currentHz must be non-zero), or none
// when the voice is silent. Every engine's voices take their ratio here.
std::optional<double> VoiceRatioOf(const Settings& settings, const VoiceParams& voices,
                                   const PitchTracker& tracker, int32_t v);

// The shift ratio of voice v, or 0 when the voice is skipped this frame.
double VoiceRatio(const VoiceStageInput& in, int32_t v);

// Adds every voice into outputSpectrum (regions ascending, inside bins 1..1023, as the
// peak scan makes them), advances the rotors of processed
// voices, then sets bins.binGains[0..1023] to 1.0.
void ShiftVoices(const VoiceStageInput& in, VoiceRotors& rotors, BinState& bins,
                 float* outputSpectrum, VoiceStageWork& work);

// The same with each voice panned: voice v's adds go into leftSpectrum times
// pans.left[v] and into rightSpectrum times pans.right[v]. Detection, rotors and
// products are those of ShiftVoices; a side whose gains are all 1 gets its
// outputSpectrum bit for bit.
void ShiftVoicesPanned(const VoiceStageInput& in, const PanGains& pans, VoiceRotors& rotors,
                       BinState& bins, float* leftSpectrum, float* rightSpectrum,
                       VoiceStageWork& work);

}  // namespace zk
