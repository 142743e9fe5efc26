// What the plug-in's controls and held notes ask of the machine, as the full
// set of bytes a host writes into its parameter blocks (the updates between
// two sets: chain/machine_bytes.h). A pure function over plain records.
#pragma once

#include <cstdint>

#include "chain/machine_bytes.h"
#include "chain/plugin_controls.h"

namespace zk {

// The control values, already clamped to their ports' ranges, indexed by port id.
struct ControlValues {
    float value[kPortIdCount];
};

// The bytes the controls and, with the voice source on MIDI, the held notes
// stand for. Voice source "Controls": voice v plays its note control (Off:
// note off), at its level, with its detune; the track count is the last voice
// with a note, plus one. "MIDI": the tracks of TracksFromMidi, with voice v's
// detune control.
void BytesFromControls(const ControlValues& controls, const VoiceAllocator& midi, MachineBytes& bytes);

}  // namespace zk
