// Maps a track note to the note its voice sounds in Harmonizer mode: a degree
// of the shifted scale on `root`, counted from the detected input note.
#pragma once

#include <cstdint>

namespace zk {

// Returns a whole NoteNumber as float. Pure; any thread.
float HarmonyTargetNote(int32_t voiceNote, const float* offsets, int32_t stepCount,
                        int32_t detectedNote, int32_t root, int32_t shift);

}  // namespace zk
