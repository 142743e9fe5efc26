/*
 * Keeps the sixteen voices that stand for held MIDI notes. Handle drops messages of channels
 * outside the filter and turns the rest into NoteOn, NoteOff, SetSustain or FreeAll, which share
 * the voice table and a bit mask of the pedals that are down. A voice stays active until its key
 * and its channel's pedal are both up, so a key release and a pedal release each test the other
 * condition.
 */
#include "chain/midi_voices.h"

namespace zk {
namespace {
constexpr uint8_t kSustainPedal = 64;
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kResetAllControllers = 121;
constexpr uint8_t kAllNotesOff = 123;
}  // namespace

VoiceAllocator::VoiceAllocator(int lowestNote, int highestNote) : lowest_(lowestNote), highest_(highestNote) {
    // TracksFromMidi may convert the first voice's note before that voice was ever struck, so it
    // must already lie in the machine's range.
    for (MidiVoice& voice : voices_) voice.note = static_cast<uint8_t>(lowestNote);
}

void VoiceAllocator::SetChannel(int channel) {
    const int filter = channel >= 1 && channel <= kMidiChannels ? channel : 0;
    if (filter == channel_) return;
    channel_ = filter;
    for (MidiVoice& voice : voices_) {
        if (FilterAdmits(channel_, voice.channel)) continue;
        voice.active = false;
        voice.keyDown = false;
    }
    // The pedal-up message of a channel no longer heard would be dropped. Its bit would then still
    // hold notes after the filter admits the channel again.
    for (int c = 0; c < kMidiChannels; ++c) {
        if (!FilterAdmits(channel_, c)) sustain_ = static_cast<uint16_t>(sustain_ & ~(1u << c));
    }
}

void VoiceAllocator::Handle(const MidiMessage& message) {
    if (!IsForChannel(message, channel_)) return;
    const int channel = message.status & 0x0F;
    switch (message.status & 0xF0) {
        case 0x90:
            // A note-on of velocity 0 is a note-off.
            if (message.data2 == 0) {
                NoteOff(message.data1, channel);
            } else {
                NoteOn(message.data1, message.data2, channel);
            }
            return;
        case 0x80:
            NoteOff(message.data1, channel);
            return;
        case 0xB0:
            if (message.data1 == kSustainPedal) SetSustain(message.data2 >= 64, channel);
            if (message.data1 == kResetAllControllers) SetSustain(false, channel);
            // FreeAll leaves the pedal bits alone: a note struck afterwards is still sustained if
            // its channel's pedal is down.
            if (message.data1 == kAllNotesOff || message.data1 == kAllSoundOff) FreeAll();
            return;
        default:
            return;
    }
}

void VoiceAllocator::NoteOn(int note, int velocity, int channel) {
    if (note < lowest_ || note > highest_ || velocity <= 0 || velocity > 127) return;
    if (channel < 0 || channel >= kMidiChannels) return;
    // Each search runs only if the one before found nothing. The sounding key comes first, or a
    // key repeated under the pedal would take a second voice.
    int chosen = -1;
    for (int v = 0; v < kAllocatorVoices && chosen < 0; ++v) {
        if (voices_[v].active && voices_[v].note == note && voices_[v].channel == channel) chosen = v;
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
    voice.channel = static_cast<uint8_t>(channel);
    // A re-strike also renews the age, so that voice becomes the last to be stolen.
    voice.age = nextAge_++;
}

void VoiceAllocator::NoteOff(int note, int channel) {
    for (MidiVoice& voice : voices_) {
        if (!voice.active || !voice.keyDown || voice.note != note || voice.channel != channel) continue;
        voice.keyDown = false;
        if (!SustainDown(channel)) voice.active = false;
    }
}

void VoiceAllocator::SetSustain(bool down, int channel) {
    // Channel 3 gives the mask 8; a channel outside 0..15 gives 0, which leaves the pedals as they
    // were.
    const uint32_t pedals = channel == kEveryChannel ? 0xFFFFu
                            : channel >= 0 && channel < kMidiChannels ? 1u << channel
                                                                     : 0u;
    sustain_ = static_cast<uint16_t>(down ? sustain_ | pedals : sustain_ & ~pedals);
    if (!down) ReleaseUnpedalled();
}

// Frees every voice whose key is up and whose channel's pedal is up.
void VoiceAllocator::ReleaseUnpedalled() {
    for (MidiVoice& voice : voices_) {
        if (!voice.keyDown && !SustainDown(voice.channel)) voice.active = false;
    }
}

void VoiceAllocator::FreeAll() {
    for (MidiVoice& voice : voices_) {
        voice.active = false;
        voice.keyDown = false;
    }
}

int VoiceAllocator::VoicesInUse() const {
    int used = 0;
    // Gaps count, because tracks are addressed by voice index: with voices 0 and 4 active the
    // result is 5, while SoundingCount gives 2.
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

}  // namespace zk
