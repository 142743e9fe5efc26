// What the plug-in's controls and held notes ask of the machine, as the bytes
// a host writes into the machine's parameter blocks: the full set the controls
// stand for, and from it each update (a new value where something changed,
// the parameter's no-value elsewhere). Pure functions over plain records.
#pragma once

#include <cstdint>

#include "chain/midi_voices.h"
#include "lv2/port_layout.h"
#include "boundary/parameters.h"

namespace zk::lv2 {

// Every byte as it stands, never a no-value, except BaseNote: kNoteNoValue
// when the base-note control is off.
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

// The control values, already clamped to their ports' ranges, indexed by port id.
struct ControlValues {
    float value[kPortIdCount];
};

// The bytes the controls and, with the voice source on MIDI, the held notes
// stand for. Voice source "Controls": voice v plays its note control (Off:
// note off), at its level, with its detune; the track count is the last voice
// with a note, plus one. "MIDI": voice v plays the allocator's voice v at its
// velocity, with voice v's detune control; the count is VoicesInUse(). In
// Harmonizer mode, while the first voice is free and a later one sounds, the
// first track holds the first voice's last note at level 0, so that the
// machine's rule (no voice sounds while the first track has no note) never
// silences a held note.
void BytesFromControls(const ControlValues& controls, const VoiceAllocator& midi, MachineBytes& bytes);

// The update that takes a machine from `applied` to `wanted`; with `applied`
// null (a machine just reset) every byte is written.
void MakeUpdate(const MachineBytes* applied, const MachineBytes& wanted, MachineUpdate& update);

// Whether an update writes anything at all.
bool UpdateWritesSomething(const MachineUpdate& update);

}  // namespace zk::lv2
