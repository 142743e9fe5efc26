// Standard MIDI files read into timed channel messages: running status, the
// tempo map, SMPTE time, tracks merged in time order, and files that are not
// what they claim.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/midi_file.h"

namespace zk::render {
namespace {

// Appends a chunk: its four-letter kind, its length (big-endian) and its body.
void AppendChunk(std::vector<uint8_t>& file, const std::string& kind, const std::vector<uint8_t>& body) {
    const auto size = static_cast<uint32_t>(body.size());
    for (char letter : kind) file.push_back(static_cast<uint8_t>(letter));
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(size >> shift));
    for (uint8_t byte : body) file.push_back(byte);
}

std::vector<uint8_t> File(uint8_t format, uint16_t division, const std::vector<std::vector<uint8_t>>& tracks) {
    std::vector<uint8_t> file;
    AppendChunk(file, "MThd", {0, format, 0, static_cast<uint8_t>(tracks.size()), static_cast<uint8_t>(division >> 8),
                               static_cast<uint8_t>(division & 0xFF)});
    for (const auto& track : tracks) AppendChunk(file, "MTrk", track);
    return file;
}

std::vector<TimedMidiMessage> Parse(const std::vector<uint8_t>& file, std::string& error) {
    std::vector<TimedMidiMessage> events;
    if (!ParseMidiFile(file.data(), file.size(), events, error)) events.clear();
    return events;
}

TEST(MidiFile, RunningStatusTempoChangesAndTracksMergeInTimeOrder) {
    // 480 ticks per quarter. Track 1: tempo 120 bpm, after a quarter 60 bpm.
    // Track 2: a note-on at 0 and, in running status, another a quarter later;
    // a note-off (velocity-0 note-on) after two more quarters, a sysex between.
    const std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                                        0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    const std::vector<uint8_t> notes = {0x00, 0x90, 60, 100, 0x83, 0x60, 64, 90, 0x00, 0xF0, 0x02, 0x01, 0xF7,
                                        0x87, 0x40, 0x90, 60, 0, 0x00, 0xB1, 64, 127, 0x00, 0xFF, 0x2F, 0x00};
    std::string error;
    const auto events = Parse(File(1, 480, {tempo, notes}), error);
    ASSERT_TRUE(error.empty()) << error;
    struct Expected {
        double seconds;
        uint8_t status, data1, data2;
    };
    const Expected expected[] = {{0.0, 0x90, 60, 100}, {0.5, 0x90, 64, 90}, {2.5, 0x90, 60, 0}, {2.5, 0xB1, 64, 127}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_DOUBLE_EQ(events[i].seconds, expected[i].seconds) << i;
        EXPECT_EQ(events[i].message.status, expected[i].status) << i;
        EXPECT_EQ(events[i].message.data1, expected[i].data1) << i;
        EXPECT_EQ(events[i].message.data2, expected[i].data2) << i;
    }
}

TEST(MidiFile, SmpteDivisionCountsTicksPerSecond) {
    // 25 frames a second, 40 ticks a frame: 1000 ticks a second.
    const std::vector<uint8_t> track = {0x87, 0x68, 0xC0, 5, 0x00, 0xFF, 0x2F, 0x00};  // 1000 ticks, program 5
    std::string error;
    const auto events = Parse(File(0, static_cast<uint16_t>((256 - 25) << 8 | 40), {track}), error);
    ASSERT_EQ(events.size(), 1u) << error;
    EXPECT_DOUBLE_EQ(events[0].seconds, 1.0);
    EXPECT_EQ(events[0].message.status, 0xC0);
    EXPECT_EQ(events[0].message.data1, 5);
}

TEST(MidiFile, WhatIsNotAMidiFileIsRefusedWithAReason) {
    const std::vector<uint8_t> good = {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00};
    std::vector<uint8_t> longTrack = File(0, 480, {good});
    longTrack.resize(longTrack.size() - 3);
    struct Case {
        std::vector<uint8_t> file;
        const char* reason;
    };
    const Case cases[] = {
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "no MThd header"},
        {File(3, 480, {good}), "format 3"},
        {longTrack, "longer than the MIDI file"},
        {File(0, 480, {{0x00, 60, 100}}), "no status"},
        {File(0, 480, {{0x00, 0x90, 60}}), "cut short"},
    };
    for (const Case& c : cases) {
        std::string error;
        std::vector<TimedMidiMessage> events;
        EXPECT_FALSE(ParseMidiFile(c.file.data(), c.file.size(), events, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace zk::render
