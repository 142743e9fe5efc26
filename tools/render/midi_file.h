// Standard MIDI files (formats 0, 1 and 2) read into channel messages at times
// in seconds: every track's events merged in time order (a track's own order
// kept at equal times), the tempo map of set-tempo events applied, metrical
// (ticks per quarter note) and SMPTE divisions. System exclusive and meta
// events other than the tempo are skipped. Pure: bytes in, events out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chain/midi_voices.h"

namespace zk::render {

struct TimedMidiMessage {
    double seconds;
    MidiMessage message;
};

// False, with `error` saying what is wrong, when `bytes` is not a MIDI file.
bool ParseMidiFile(const uint8_t* bytes, std::size_t size, std::vector<TimedMidiMessage>& events,
                   std::string& error);
bool ReadMidiFile(const std::string& path, std::vector<TimedMidiMessage>& events, std::string& error);

}  // namespace zk::render
