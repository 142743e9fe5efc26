/*
 * Turns settings, a track's request and the detected pitch into a frequency ratio, or nothing for
 * a silent voice.
 */
#include "harmony/voice_ratio.h"

#include "harmony/harmony_target.h"
#include "harmony/pitch.h"

namespace zk {

std::optional<double> ChooseVoiceRatio(const Settings& settings, int32_t voice,
                                       const VoiceRequest& request, int32_t firstTrackNote,
                                       const InputPitch& input) {
    if (request.frequency == 0.0f) return std::nullopt;
    if (settings.Mode == 0) {
        // A 440 Hz track over a 220 Hz input gives 2.
        return static_cast<double>(request.frequency) / input.hz * request.detune;
    }
    // Harmonizer: the first track's note gates every voice.
    if (firstTrackNote == 0) return std::nullopt;
    const double target = VoiceTargetNote(voice, request.note, input.note, settings);
    // Target 60 over input 57 gives 2^(3/12), about 1.189.
    return NoteToFrequency(target) * request.detune / NoteToFrequency(input.note);
}

}  // namespace zk
