// Maps a track note to the note its voice sounds in Harmonizer mode: a degree
// of the shifted scale on `root`, counted from the detected input note.
#pragma once

#include <cstdint>

#include "harmony/settings.h"

namespace zk {

// Returns a whole NoteNumber as float. Pure; any thread.
// The track note that names the first scale degree (C5).
constexpr int32_t kFirstDegreeNote = 60;

float HarmonyTargetNote(int32_t voiceNote, const float* offsets, int32_t stepCount,
                        int32_t detectedNote, int32_t root, int32_t shift);

// The note voice `voice` sounds in Harmonizer mode: the harmony target, and for voice 0
// with VonkHack on, moved by the whole semitones the input lies above its scale step.
// Shared by the voice stage and the generated-chord text. Pure; any thread.
double VoiceTargetNote(int32_t voice, int32_t voiceNote, int32_t detectedNote,
                       const Settings& settings);

}  // namespace zk
