#include "chain/machine_bytes.h"

#include "chain/note_mapping.h"

namespace zk {
namespace {

// The mode byte of PitchShift; every other mode byte is Harmonizer.
constexpr uint8_t kPitchShiftMode = 0;

uint8_t Changed(uint8_t was, uint8_t now, uint8_t noValue) { return was == now ? noValue : now; }

}  // namespace

void TracksFromMidi(const VoiceAllocator& midi, MachineBytes& bytes) {
    // In Harmonizer mode the first track's note gates every voice. While the
    // first voice's key is up and others sound, the first track keeps its last
    // note at level 0: silent, it keeps the gate open. No held note moves to
    // another voice, where it would take over that voice's phases (and, with
    // Vonk's hack, the first voice's own pitch rule).
    const bool keepGateOpen = bytes.global.mode != kPitchShiftMode && midi.FirstVoiceFreeUnderOthers();
    for (int v = 0; v < kMaxTracks; ++v) {
        TrackParams& track = bytes.tracks[v];
        const MidiVoice& voice = midi.Voice(v);
        track.note = voice.active ? MidiToNoteCode(voice.note) : kNoteOff;
        track.velocity = VelocityToLevel(voice.velocity);
        if (v == 0 && keepGateOpen) {
            track.note = MidiToNoteCode(voice.note);
            track.velocity = 0;
        }
    }
    bytes.trackCount = midi.VoicesInUse();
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

}  // namespace zk
