// What a host's controls and held notes ask of the machine, as the bytes a
// host writes into its parameter blocks: the full set (MachineBytes), each
// update from one full set to the next (a new value where something changed,
// the parameter's no-value elsewhere), and the tracks that the held MIDI
// notes stand for. Pure functions over plain records: every plug-in format and
// the render tool make their updates here, so equal requests give equal bytes.
#pragma once

#include <cstdint>

#include "boundary/parameters.h"
#include "chain/midi_voices.h"

namespace zk {

// Every byte as it stands, never a no-value, except BaseNote: kNoteNoValue
// when no base note is set.
struct MachineBytes {
    GlobalParams global;
    TrackParams tracks[kMaxTracks];
    int32_t trackCount;
};

// One update: bytes as a host writes them before ApplyParameters. When the
// track count changes, the machine's voices are cleared as SetTrackCount
// clears them and every byte of the tracks in use is written again.
struct MachineUpdate {
    GlobalParams global;
    TrackParams tracks[kMaxTracks];
    int32_t trackCount;
    bool trackCountChanged;
};

// The tracks' notes, levels and count from the held notes: voice v plays the
// allocator's voice v at its velocity (the detunes stay as `bytes` has them);
// the count is VoicesInUse(). In Harmonizer mode (`mode` not PitchShift's 0),
// while the first voice is free and a later one sounds, the first track holds
// the first voice's last note at level 0, so that the machine's rule (no voice
// sounds while the first track has no note) never silences a held note.
void TracksFromMidi(const VoiceAllocator& midi, MachineBytes& bytes);

// The update that takes a machine from `applied` to `wanted`; with `applied`
// null (a machine just reset) every byte is written.
void MakeUpdate(const MachineBytes* applied, const MachineBytes& wanted, MachineUpdate& update);

// Whether an update writes anything at all.
bool UpdateWritesSomething(const MachineUpdate& update);

}  // namespace zk
