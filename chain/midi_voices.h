// MIDI input of the plug-ins and the render tool: a reader that turns event bytes into channel
// messages (running status, skipping what it does not understand), and the
// voice allocator that gives each held note one of the 16 voices. Plain code
// with fixed storage: it allocates nothing and may run on the audio thread.
#pragma once

#include <cstdint>

namespace zk {

constexpr int kAllocatorVoices = 16;

// A complete channel message: status 0x80..0xEF with its one or two data bytes.
struct MidiMessage {
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

// Reads the bytes of MIDI events one event at a time. The running status
// carries from one event to the next, as on a wire; system common messages
// cancel it, real-time bytes are skipped wherever they are, system exclusive
// is skipped to its end, and a message cut short is dropped.
class MidiReader {
public:
    template <class Sink>
    void Read(const uint8_t* bytes, uint32_t size, Sink&& sink);
    void Reset() { runningStatus_ = 0; }

private:
    uint8_t runningStatus_ = 0;
};

// Channels of the MIDI input, 0..15 as in a status byte's low nibble.
constexpr int kMidiChannels = 16;

// Whether a filter admits a channel: filter 0 is omni (every channel), 1..16
// the one channel `filter - 1`.
constexpr bool FilterAdmits(int filter, int channel) { return filter == 0 || channel == filter - 1; }

// Whether a channel message is for a plug-in listening to `channel`: 0 is
// omni (every channel), 1..16 the one channel.
constexpr bool IsForChannel(const MidiMessage& message, int channel) {
    return FilterAdmits(channel, message.status & 0x0F);
}

// One voice of the allocator: a key held on one channel.
struct MidiVoice {
    bool active = false;     // sounding: held, or released under its channel's sustain pedal
    bool keyDown = false;    // the key is still held
    uint8_t note = 0;        // MIDI note number; kept after the voice is freed
    uint8_t velocity = 127;  // 1..127 of the note-on; kept after the voice is freed
    uint8_t channel = 0;     // 0..15, the channel of the note-on
    uint64_t age = 0;        // order of note-ons: larger is newer
};

// Held notes onto up to 16 voices, one voice per channel and key. A note-on
// takes the lowest free voice, or when all are taken the one whose note began
// longest ago; a note-on of a key already sounding on its channel re-strikes
// that voice (the same key on another channel is a voice of its own). Note-off
// frees the voice of its channel and key unless that channel's sustain pedal
// (CC 64 >= 64) is down, in which case the pedal's release frees it. All Notes
// Off (CC 123) and All Sound Off (CC 120), on any channel heard, free every
// voice (a panic); Reset All Controllers (CC 121) releases its channel's pedal.
// Notes outside `lowest..highest` (the ones the machine can sound) take no
// voice. A voice never struck holds `lowestNote`, so every voice's note is one
// the machine can sound.
//
// The allocator owns the channel filter: Handle drops messages of channels the
// filter does not admit, and a new filter frees at once, pedal or not, every
// voice of a channel it no longer hears (their note-offs would no longer
// arrive) and lifts those channels' pedals.
class VoiceAllocator {
public:
    // SetSustain's channel for every channel's pedal.
    static constexpr int kEveryChannel = -1;

    VoiceAllocator(int lowestNote, int highestNote);

    // The filter as the midi_channel control gives it: 0 omni, 1..16 one
    // channel; any other value is omni. Call it before Handle whenever the
    // control may have changed (once per block); an unchanged filter does nothing.
    void SetChannel(int channel);
    int Channel() const { return channel_; }
    // One message of the MIDI input; ignored unless the filter admits its channel.
    void Handle(const MidiMessage& message);
    // `channel` 0..15; these do not consult the filter.
    void NoteOn(int note, int velocity, int channel = 0);
    void NoteOff(int note, int channel = 0);
    void SetSustain(bool down, int channel = kEveryChannel);
    void FreeAll();

    const MidiVoice& Voice(int index) const { return voices_[index]; }
    // The highest sounding voice plus one: how many voices the machine needs.
    int VoicesInUse() const;
    int SoundingCount() const;
    // Whether the first voice is free while a later one sounds.
    bool FirstVoiceFreeUnderOthers() const { return !voices_[0].active && VoicesInUse() > 0; }
    bool SustainDown(int channel) const { return channel >= 0 && channel < kMidiChannels && (sustain_ >> channel & 1u) != 0; }

private:
    void ReleaseUnpedalled();

    int lowest_;
    int highest_;
    int channel_ = 0;        // the filter: 0 omni, 1..16
    uint16_t sustain_ = 0;   // bit c: channel c's pedal is down
    uint64_t nextAge_ = 1;
    MidiVoice voices_[kAllocatorVoices];
};

// Bytes each channel message carries after its status byte.
constexpr int DataBytesOf(uint8_t status) {
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

template <class Sink>
void MidiReader::Read(const uint8_t* bytes, uint32_t size, Sink&& sink) {
    uint8_t data[2] = {0, 0};
    int have = 0;
    bool inSysex = false;
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t byte = bytes[i];
        if (byte >= 0xF8) continue;  // real-time: clock, start, stop, ...
        if (byte == 0xF0) {
            inSysex = true;
            runningStatus_ = 0;
            continue;
        }
        if (byte == 0xF7) {
            inSysex = false;
            continue;
        }
        if (inSysex) continue;
        if (byte >= 0xF1) {  // system common: not for us, and it ends running status
            runningStatus_ = 0;
            have = 0;
            continue;
        }
        if (byte >= 0x80) {
            runningStatus_ = byte;
            have = 0;
            continue;
        }
        if (runningStatus_ == 0) continue;  // a data byte with no status to belong to
        data[have++] = byte;
        if (have == DataBytesOf(runningStatus_)) {
            sink(MidiMessage{runningStatus_, data[0], have == 2 ? data[1] : uint8_t{0}});
            have = 0;
        }
    }
}

}  // namespace zk
