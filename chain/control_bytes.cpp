/*
 * Turns a full set of control values into the machine's parameter bytes. The global bytes and a
 * first version of the tracks come straight from the controls; held MIDI notes then take over the
 * tracks if the voice source asks for it.
 */
#include "chain/control_bytes.h"

#include "chain/note_mapping.h"

namespace zk {
namespace {

uint8_t ByteOf(float clampedValue) { return static_cast<uint8_t>(clampedValue); }

// A note control's byte: its note code, or note off.
uint8_t NoteByteOf(float clampedValue) {
    const int midiNote = static_cast<int>(clampedValue);
    return MidiNoteHasCode(midiNote) ? MidiToNoteCode(midiNote) : kNoteOff;
}

// Cents are cut toward zero and counted from the table's default byte: 0 gives the default itself,
// -5 gives five below it.
uint8_t DetuneByteOf(float cents) {
    return static_cast<uint8_t>(static_cast<int>(cents) + kMachineDescriptor.parameters[kDetuneParam]->defaultValue);
}

}  // namespace

void BytesFromControls(const ControlValues& controls, const VoiceAllocator& midi, MachineBytes& bytes) {
    const float* value = controls.value;
    GlobalParams& global = bytes.global;
    global.pitchDtct = ByteOf(value[kPitchDetect]);
    global.mode = ByteOf(value[kMode]);
    global.root = ByteOf(value[kRoot]);
    global.scale = ByteOf(value[kScale]);
    global.scaleShift = ByteOf(value[kScaleShift]);
    global.vonkHack = ByteOf(value[kVonkHack]);
    const uint8_t baseNote = NoteByteOf(value[kBaseNote]);
    global.baseNote = baseNote == kNoteOff ? kNoteNoValue : baseNote;

    bytes.trackCount = 0;
    for (int v = 0; v < kMaxTracks; ++v) {
        TrackParams& track = bytes.tracks[v];
        track.detune = DetuneByteOf(value[VoiceDetunePort(v)]);
        track.note = NoteByteOf(value[VoiceNotePort(v)]);
        track.velocity = ByteOf(value[VoiceLevelPort(v)]);
        // Ends as the highest voice with a note, plus one: notes on voices 0 and 3 give 4, with
        // voices 1 and 2 counted but off.
        if (track.note != kNoteOff) bytes.trackCount = v + 1;
    }
    if (static_cast<int>(value[kVoiceSource]) == kVoiceSourceMidi) TracksFromMidi(midi, bytes);
}

}  // namespace zk
