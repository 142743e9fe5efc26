/*
 * Shifts each peak region by its voice's ratio and adds the result into a halfcomplex spectrum.
 * PlainVoiceRatio decides whether a voice sounds and by how much it moves; PlainShiftVoices
 * applies that to the peaks. Output is added to what the array already holds. Rotors carry each
 * voice's phase per bin from call to call, while the bin gains last for one call.
 */
#include "tests/reference/plain_voice_stage.h"

#include <cmath>

#include "dsp/frame_constants.h"
#include "harmony/harmony_target.h"
#include "harmony/pitch.h"

namespace zk::reference {

bool PlainVoiceRatio(const VoiceStageInput& in, int32_t v, double& ratio) {
    const VoiceParams& voices = *in.voices;
    const Settings& settings = *in.settings;
    if (voices.voiceFrequency[v] == 0.0f) return false;
    if (settings.Mode == 0) {
        // PitchShift: from the input's pitch onto the voice's frequency.
        ratio = static_cast<double>(voices.voiceFrequency[v]) /
                static_cast<double>(in.tracker->currentHz) * static_cast<double>(voices.voiceDetune[v]);
        return true;
    }
    // Harmonizer: from the detected note onto the voice's scale degree.
    if (voices.voiceNote[0] == 0) return false;
    const int32_t detected = in.tracker->detectedNote;
    const double target = VoiceTargetNote(v, voices.voiceNote[v], detected, settings);
    // A target equal to the detected note leaves just the detune as the ratio.
    ratio = NoteToFrequency(target) * static_cast<double>(voices.voiceDetune[v]) /
            NoteToFrequency(detected);
    return true;
}

void PlainShiftVoices(const VoiceStageInput& in, VoiceRotors& rotors, BinState& bins,
                      float* out) {
    for (int32_t v = 0; v < in.trackCount; ++v) {
        double ratio = 0.0;
        if (!PlainVoiceRatio(in, v, ratio)) continue;  // the voice is skipped this frame
        const float ratioMinusOne = static_cast<float>(ratio - 1.0);
        const double amplitude = in.voices->voiceAmplitude[v];
        float* rotorRe = rotors.rotorRe[v];
        float* rotorIm = rotors.rotorIm[v];
        for (int32_t i = 0; i < in.peaks->count; ++i) {
            const SpectralPeak& peak = in.peaks->records[i];
            // One shift serves the whole region, so its shape is kept: ratio 1.5 at position 40
            // moves every bin by 20.
            const float shift = static_cast<float>(static_cast<double>(ratioMinusOne) *
                                                   static_cast<double>(peak.position));
            // About 0.7854 radians per bin of shift, so a shift of 8 bins is one full turn.
            const double angle = 2.0 * static_cast<double>(shift) * 0.0015339807880859375 * 256.0;
            const float cosA = static_cast<float>(std::cos(angle));
            const float sinA = static_cast<float>(std::sin(angle));
            for (int32_t j = peak.startBin; j < peak.endBin; ++j) {
                // A marked bin neither sounds nor turns; its rotor is set afresh when the mark is
                // released.
                if (bins.binMarks[j] != 0) continue;
                // Folds positions below zero back up: bin 3 shifted by -5 lands on 2.
                const double pos = std::fabs(static_cast<double>(j) + static_cast<double>(shift));
                const double rr = rotorRe[j];
                const double ri = rotorIm[j];
                // Keeps n + 1 at 1023 or less. Bins beyond add nothing, yet their rotors still
                // turn below.
                if (pos < 1023.0) {
                    const double fr = in.frameSpectrum[j];
                    const double fi = in.frameSpectrum[kFrameLength - j];
                    const double gain = bins.binGains[j];
                    const double yr = static_cast<float>((fr * rr - fi * ri) * gain * amplitude);
                    const double yi = static_cast<float>((fr * ri + fi * rr) * gain * amplitude);
                    const double whole = std::floor(pos);
                    const double f = pos - whole;
                    const auto n = static_cast<int32_t>(whole);
                    // Position 60.25 puts 0.75 of the value in bin 60 and 0.25 in bin 61.
                    out[n] = static_cast<float>(out[n] + yr * (1.0 - f));
                    out[n + 1] = static_cast<float>(out[n + 1] + yr * f);
                    // Bin 0 has no imaginary part, and its index would be kFrameLength, past the
                    // end.
                    if (n != 0) {
                        out[kFrameLength - n] = static_cast<float>(out[kFrameLength - n] + yi * (1.0 - f));
                    }
                    out[kFrameLength - 1 - n] = static_cast<float>(out[kFrameLength - 1 - n] + yi * f);
                }
                // Uses the copies rr and ri, since the first store would spoil the second line.
                // The output above used the rotor before this turn.
                rotorRe[j] = static_cast<float>(static_cast<double>(cosA) * rr - static_cast<double>(sinA) * ri);
                rotorIm[j] = static_cast<float>(static_cast<double>(cosA) * ri + static_cast<double>(sinA) * rr);
            }
        }
    }
    // Reset after the voice loop so that every voice sees the same gains; a raised gain thus lasts
    // one call.
    for (int j = 0; j < 1024; ++j) bins.binGains[j] = 1.0f;
}

}  // namespace zk::reference
