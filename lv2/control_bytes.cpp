#include "lv2/control_bytes.h"

#include "chain/note_mapping.h"

namespace zk::lv2 {
namespace {

// The mode byte of PitchShift; every other mode byte is Harmonizer.
constexpr uint8_t kPitchShiftMode = 0;

uint8_t ByteOf(float clampedValue) { return static_cast<uint8_t>(clampedValue); }

// A note control's byte: its note code, or note off.
uint8_t NoteByteOf(float clampedValue) {
    const int midiNote = static_cast<int>(clampedValue);
    return MidiNoteHasCode(midiNote) ? MidiToNoteCode(midiNote) : kNoteOff;
}

uint8_t DetuneByteOf(float cents) {
    return static_cast<uint8_t>(static_cast<int>(cents) + kMachineDescriptor.parameters[kDetuneParam]->defaultValue);
}

uint8_t Changed(uint8_t was, uint8_t now, uint8_t noValue) { return was == now ? noValue : now; }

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

    const bool fromMidi = static_cast<int>(value[kVoiceSource]) == kVoiceSourceMidi;
    // In Harmonizer mode the first track's note gates every voice. While the
    // first voice's key is up and others sound, the first track keeps its last
    // note at level 0: silent, it keeps the gate open. No held note moves to
    // another voice, where it would take over that voice's phases (and, with
    // Vonk's hack, the first voice's own pitch rule).
    const bool keepGateOpen = fromMidi && global.mode != kPitchShiftMode && midi.FirstVoiceFreeUnderOthers();
    bytes.trackCount = 0;
    for (int v = 0; v < kMaxTracks; ++v) {
        TrackParams& track = bytes.tracks[v];
        track.detune = DetuneByteOf(value[VoiceDetunePort(v)]);
        if (fromMidi) {
            const MidiVoice& voice = midi.Voice(v);
            track.note = voice.active ? MidiToNoteCode(voice.note) : kNoteOff;
            track.velocity = VelocityToLevel(voice.velocity);
            if (v == 0 && keepGateOpen) {
                track.note = MidiToNoteCode(voice.note);
                track.velocity = 0;
            }
        } else {
            track.note = NoteByteOf(value[VoiceNotePort(v)]);
            track.velocity = ByteOf(value[VoiceLevelPort(v)]);
            if (track.note != kNoteOff) bytes.trackCount = v + 1;
        }
    }
    if (fromMidi) bytes.trackCount = midi.VoicesInUse();
}

void MakeUpdate(const MachineBytes* applied, const MachineBytes& wanted, MachineUpdate& update) {
    update.trackCount = wanted.trackCount;
    update.trackCountChanged = applied == nullptr || applied->trackCount != wanted.trackCount;
    if (applied == nullptr) {
        update.global = wanted.global;
    } else {
        const GlobalParams& was = applied->global;
        const GlobalParams& now = wanted.global;
        update.global.pitchDtct = Changed(was.pitchDtct, now.pitchDtct, kByteNoValue);
        update.global.mode = Changed(was.mode, now.mode, kByteNoValue);
        update.global.root = Changed(was.root, now.root, kByteNoValue);
        update.global.scale = Changed(was.scale, now.scale, kByteNoValue);
        update.global.scaleShift = Changed(was.scaleShift, now.scaleShift, kByteNoValue);
        update.global.vonkHack = Changed(was.vonkHack, now.vonkHack, kByteNoValue);
        // A base note switched off clears the input pitch it had set.
        update.global.baseNote = was.baseNote == now.baseNote ? kNoteNoValue
                                 : now.baseNote == kNoteNoValue ? kNoteOff
                                                                : now.baseNote;
    }
    for (int t = 0; t < kMaxTracks; ++t) {
        const TrackParams& now = wanted.tracks[t];
        if (update.trackCountChanged) {
            update.tracks[t] = now;
            continue;
        }
        const TrackParams& was = applied->tracks[t];
        update.tracks[t] = TrackParams{Changed(was.note, now.note, kNoteNoValue),
                                       Changed(was.velocity, now.velocity, kByteNoValue),
                                       Changed(was.detune, now.detune, kByteNoValue)};
    }
}

bool UpdateWritesSomething(const MachineUpdate& update) {
    if (update.trackCountChanged) return true;
    const GlobalParams& g = update.global;
    if (g.pitchDtct != kByteNoValue || g.mode != kByteNoValue || g.root != kByteNoValue ||
        g.scale != kByteNoValue || g.scaleShift != kByteNoValue || g.vonkHack != kByteNoValue ||
        g.baseNote != kNoteNoValue) {
        return true;
    }
    for (int t = 0; t < update.trackCount; ++t) {
        const TrackParams& track = update.tracks[t];
        if (track.note != kNoteNoValue || track.velocity != kByteNoValue || track.detune != kByteNoValue) {
            return true;
        }
    }
    return false;
}

}  // namespace zk::lv2
