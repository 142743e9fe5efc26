/*
 * Turns the bytes of a Standard MIDI file into channel messages stamped in seconds. The parser
 * checks the header, then walks the chunks and decodes each track into events at absolute ticks,
 * gathered in one list. That list is sorted before times are computed, because a tempo change in
 * one track alters the timing of the others. A last pass then turns ticks into seconds. Failures
 * return false with a reason, to which the callers here add the track number or the path.
 */
#include "tools/render/midi_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zk::render {
namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note: 120 bpm

// A bounds-checked reader over one chunk.
class Bytes {
public:
    Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return at_ >= size_; }
    bool Take(uint32_t count, uint32_t& value) {
        // Subtracting from the size, rather than adding to the position, keeps a huge count from
        // wrapping around; at_ never passes size_.
        if (size_ - at_ < count) return false;
        value = 0;
        for (uint32_t i = 0; i < count; ++i) value = value << 8 | data_[at_++];
        return true;
    }
    bool Byte(uint8_t& value) {
        if (at_ >= size_) return false;
        value = data_[at_++];
        return true;
    }
    bool Peek(uint8_t& value) const {
        if (at_ >= size_) return false;
        value = data_[at_];
        return true;
    }
    // A variable-length quantity: at most four bytes of seven bits.
    bool Quantity(uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t byte = 0;
            if (!Byte(byte)) return false;
            // A set high bit announces another byte: 81 48 gives 1 << 7 | 0x48 = 200.
            value = value << 7 | (byte & 0x7Fu);
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    bool Skip(uint32_t count) {
        if (size_ - at_ < count) return false;
        at_ += count;
        return true;
    }
    const uint8_t* Here() const { return data_ + at_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One decoded event, not yet timed. Tick, track and order form the sort key, and order is unique
// within a track, so no two events tie.
struct TickEvent {
    uint64_t tick;
    uint32_t track;
    uint32_t order;     // within the track
    bool tempo;         // a set-tempo event (`value` microseconds per quarter) or a message
    uint32_t value;
    MidiMessage message;
};

// The reader is a copy bounded to one track. Events go on the end of the shared list, and those
// decoded before a failure stay there.
bool ReadTrack(Bytes track, uint32_t index, std::vector<TickEvent>& events, std::string& error) {
    uint64_t tick = 0;
    uint8_t running = 0;
    uint32_t order = 0;
    while (!track.AtEnd()) {
        uint32_t delta = 0;
        uint8_t status = 0;
        // Peek leaves the byte in place, since under running status it is data that the message
        // loop below must still read.
        if (!track.Quantity(delta) || !track.Peek(status)) {
            error = "a track ends inside an event";
            return false;
        }
        // Deltas count from the previous event, skipped ones included, so the tick advances before
        // the event's kind is known.
        tick += delta;
        if (status >= 0x80) {
            track.Byte(status);
        } else if (running != 0) {
            status = running;  // running status: the data byte is the event's first
        } else {
            error = "a data byte with no status in a track";
            return false;
        }
        if (status == 0xFF) {
            uint8_t type = 0;
            uint32_t length = 0;
            if (!track.Byte(type) || !track.Quantity(length)) {
                error = "a meta event cut short";
                return false;
            }
            // Taken before Skip moves past the body, and read only after Skip has confirmed that
            // the bytes exist.
            const uint8_t* body = track.Here();
            if (!track.Skip(length)) {
                error = "a meta event longer than its track";
                return false;
            }
            if (type == 0x51 && length == 3) {
                // Bytes 07 A1 20 give 0x07A120 = 500000. A zero tempo is dropped, so the previous
                // one stays in force.
                const uint32_t tempo = static_cast<uint32_t>(body[0]) << 16 | body[1] << 8 | body[2];
                if (tempo > 0) events.push_back(TickEvent{tick, index, order++, true, tempo, {}});
            }
            // Bytes after this event are ignored; a track that runs out without it is accepted
            // too.
            if (type == 0x2F) return true;  // end of track
            running = 0;  // meta and system exclusive events cancel running status
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (!track.Quantity(length) || !track.Skip(length)) {
                error = "a system exclusive event longer than its track";
                return false;
            }
            running = 0;
            continue;
        }
        if (status >= 0xF0) {
            error = "a system message inside a track";
            return false;
        }
        running = status;
        uint8_t data[2] = {0, 0};
        const int count = DataBytesOf(status);
        for (int i = 0; i < count; ++i) {
            if (!track.Byte(data[i]) || data[i] >= 0x80) {
                error = "a channel message cut short";
                return false;
            }
        }
        events.push_back(TickEvent{tick, index, order++, false, 0, MidiMessage{status, data[0], data[1]}});
    }
    return true;
}

}  // namespace

bool ParseMidiFile(const uint8_t* bytes, std::size_t size, std::vector<TimedMidiMessage>& events,
                   std::string& error) {
    Bytes file(bytes, size);
    uint32_t magic = 0;
    uint32_t headerLength = 0;
    uint32_t format = 0;
    uint32_t trackCount = 0;
    uint32_t division = 0;
    // The chain reads the fields in file order and stops at the first failure, so headerLength - 6
    // is computed only when it cannot go below zero. Extra bytes of a longer header are skipped.
    if (!file.Take(4, magic) || magic != 0x4D546864 || !file.Take(4, headerLength) || headerLength < 6 ||
        !file.Take(2, format) || !file.Take(2, trackCount) || !file.Take(2, division) ||
        !file.Skip(headerLength - 6)) {
        error = "not a standard MIDI file (no MThd header)";
        return false;
    }
    if (format > 2 || division == 0) {
        error = "a MIDI file of format " + std::to_string(format) + " and division " + std::to_string(division);
        return false;
    }
    std::vector<TickEvent> ticks;
    for (uint32_t t = 0; t < trackCount; ++t) {
        uint32_t kind = 0;
        uint32_t length = 0;
        if (!file.Take(4, kind) || !file.Take(4, length)) {
            error = "the MIDI file ends before its track " + std::to_string(t + 1);
            return false;
        }
        const uint8_t* body = file.Here();
        if (!file.Skip(length)) {
            error = "track " + std::to_string(t + 1) + " is longer than the MIDI file";
            return false;
        }
        if (kind != 0x4D54726B) continue;  // an unknown chunk: skipped, as the format asks
        if (!ReadTrack(Bytes(body, length), t, ticks, error)) {
            error = "track " + std::to_string(t + 1) + ": " + error;
            return false;
        }
    }
    std::stable_sort(ticks.begin(), ticks.end(), [](const TickEvent& a, const TickEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track != b.track ? a.track < b.track : a.order < b.order;
    });
    // SMPTE: frames per second (negative, two's complement) times ticks per frame.
    const bool smpte = (division & 0x8000) != 0;
    // For example, division 0xE728 has the high byte 231, so 256 - 231 = 25 frames times 0x28 = 40
    // ticks gives 1000 ticks per second.
    const double smpteTicksPerSecond =
        smpte ? static_cast<double>(256 - (division >> 8)) * static_cast<double>(division & 0xFF) : 0.0;
    double seconds = 0.0;
    uint64_t lastTick = 0;
    uint32_t tempo = kDefaultTempo;
    // Cleared only now, so a failed parse leaves the caller's list as it was.
    events.clear();
    for (const TickEvent& e : ticks) {
        const double elapsed = static_cast<double>(e.tick - lastTick);
        // The span up to this event runs at the tempo in force before it, so tempo changes only
        // afterwards. At division 480 and tempo 500000, 480 ticks add 0.5 s. SMPTE times ignore
        // the tempo.
        seconds += smpte ? elapsed / smpteTicksPerSecond : elapsed * tempo / 1e6 / division;
        lastTick = e.tick;
        if (e.tempo) {
            tempo = e.value;
        } else {
            events.push_back(TimedMidiMessage{seconds, e.message});
        }
    }
    return true;
}

bool ReadMidiFile(const std::string& path, std::vector<TimedMidiMessage>& events, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the MIDI file '" + path + "'";
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ParseMidiFile(bytes.data(), bytes.size(), events, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    return true;
}

}  // namespace zk::render
