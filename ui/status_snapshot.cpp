/*
 * Gathers the settings, pitch readings and voice notes in a single hold of the machine's lock, so
 * the values belong together and the text can be formatted after the lock is released.
 */
#include "ui/status_snapshot.h"

#include <algorithm>

#include "harmony/scales.h"
#include "plugin/chord_machine.h"

namespace zk {

StatusSnapshot CopyStatusSnapshot(ChordMachine& machine) {
    // Zero-filled first, so with 3 tracks notes[3] to notes[15] stay 0.
    StatusSnapshot snapshot{};
    platform::ScopedLock guard(machine.lock);
    const ScaleDefinition& scale = ScaleTable[machine.settings.Scale];
    snapshot.currentHz = machine.tracker.currentHz;
    snapshot.detectedNote = machine.tracker.detectedNote;
    snapshot.scale = ScaleRef{scale.offsets, scale.stepCount};
    snapshot.shift = machine.settings.ScaleShift;
    snapshot.root = machine.settings.Root;
    snapshot.vonkHack = machine.settings.VonkHack;
    snapshot.pitchDetect = machine.settings.PitchDtct;
    snapshot.trackCount = machine.trackCount;
    std::copy(machine.voices.voiceNote, machine.voices.voiceNote + machine.trackCount,
              snapshot.notes);
    return snapshot;
}

}  // namespace zk
