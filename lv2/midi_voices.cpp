/*
 * Turns MIDI messages into the state of a fixed set of voices. Handle passes notes, the sustain
 * pedal and the all-off controllers on to the other methods and ignores the channel bits. A voice
 * sounds while active; keyDown separately records a held key, so a released note can sound on
 * until the pedal lifts. Freed voices keep their last note, which BytesFromControls uses to hold
 * the gate open.
 */
#include "lv2/midi_voices.h"

namespace zk::lv2 {
namespace {
constexpr uint8_t kSustainPedal = 64;
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kResetAllControllers = 121;
constexpr uint8_t kAllNotesOff = 123;
}  // namespace

VoiceAllocator::VoiceAllocator(int lowestNote, int highestNote) : lowest_(lowestNote), highest_(highestNote) {
    for (MidiVoice& voice : voices_) voice.note = static_cast<uint8_t>(lowestNote);
}

void VoiceAllocator::Handle(const MidiMessage& message) {
    switch (message.status & 0xF0) {
        case 0x90:
            // A note-on of velocity 0 is a note-off.
            if (message.data2 == 0) {
                NoteOff(message.data1);
            } else {
                NoteOn(message.data1, message.data2);
            }
            return;
        case 0x80:
            NoteOff(message.data1);
            return;
        case 0xB0:
            if (message.data1 == kSustainPedal) SetSustain(message.data2 >= 64);
            if (message.data1 == kResetAllControllers) SetSustain(false);
            if (message.data1 == kAllNotesOff || message.data1 == kAllSoundOff) FreeAll();
            return;
        default:
            return;
    }
}

void VoiceAllocator::NoteOn(int note, int velocity) {
    if (note < lowest_ || note > highest_ || velocity <= 0 || velocity > 127) return;
    // A note already sounding retakes its own voice, else the lowest free voice serves, else the
    // one with the smallest age, the longest since its note-on, is taken over.
    int chosen = -1;
    for (int v = 0; v < kAllocatorVoices && chosen < 0; ++v) {
        if (voices_[v].active && voices_[v].note == note) chosen = v;
    }
    for (int v = 0; v < kAllocatorVoices && chosen < 0; ++v) {
        if (!voices_[v].active) chosen = v;
    }
    if (chosen < 0) {
        chosen = 0;
        for (int v = 1; v < kAllocatorVoices; ++v) {
            if (voices_[v].age < voices_[chosen].age) chosen = v;
        }
    }
    MidiVoice& voice = voices_[chosen];
    voice.active = true;
    voice.keyDown = true;
    voice.note = static_cast<uint8_t>(note);
    voice.velocity = static_cast<uint8_t>(velocity);
    voice.age = nextAge_++;
}

void VoiceAllocator::NoteOff(int note) {
    for (MidiVoice& voice : voices_) {
        if (!voice.active || !voice.keyDown || voice.note != note) continue;
        voice.keyDown = false;
        // With the pedal down the voice stays active until SetSustain(false).
        if (!sustain_) voice.active = false;
    }
}

void VoiceAllocator::SetSustain(bool down) {
    sustain_ = down;
    if (down) return;
    for (MidiVoice& voice : voices_) {
        if (!voice.keyDown) voice.active = false;
    }
}

// Leaves sustain_ alone, so a pedal still down also holds later notes.
void VoiceAllocator::FreeAll() {
    for (MidiVoice& voice : voices_) {
        voice.active = false;
        voice.keyDown = false;
    }
}

int VoiceAllocator::VoicesInUse() const {
    int used = 0;
    // Gaps count: with only voices 0 and 3 active this gives 4, while SoundingCount gives 2.
    for (int v = 0; v < kAllocatorVoices; ++v) {
        if (voices_[v].active) used = v + 1;
    }
    return used;
}

int VoiceAllocator::SoundingCount() const {
    int count = 0;
    for (const MidiVoice& voice : voices_) count += voice.active ? 1 : 0;
    return count;
}

}  // namespace zk::lv2
