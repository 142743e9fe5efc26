// The LV2 plug-in's plain parts: note mapping, MIDI reading, the voice
// allocator, the port table and the control bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harmony/pitch.h"
#include "chain/control_bytes.h"
#include "chain/midi_voices.h"
#include "chain/note_mapping.h"
#include "lv2/lv2_ports.h"
#include "boundary/parameters.h"

namespace zk::lv2 {
namespace {

// A note number is the MIDI note less 12, and a code packs octave and semitone into two nibbles,
// the semitone counted from 1. MIDI 69 gives number 57 = 4 * 12 + 9, so octave 4 and semitone 9 +
// 1 = 10, code 0x4A.
TEST(Lv2NoteMapping, MidiNotesLandOnTheMachinesNoteNumbersAndCodes) {
    struct Case {
        int midi;
        NoteNumber number;
        uint8_t code;
    };
    const Case cases[] = {
        {69, 57, 0x4A},   // A4, 440 Hz
        {72, 60, 0x51},   // C5, the first degree in Harmonizer mode
        {12, 0, 0x01},    // C0, the machine's lowest note
        {23, 11, 0x0C},   // B0
        {24, 12, 0x11},   // C1
        {127, 115, 0x98}, // G9, the highest MIDI note
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(MidiNoteHasCode(c.midi)) << c.midi;
        EXPECT_EQ(MidiToNoteNumber(c.midi), c.number) << c.midi;
        EXPECT_EQ(MidiToNoteCode(c.midi), c.code) << c.midi;
        // Going back from the code and from the number as well pins both directions, so an error
        // made the same way in both forward functions still shows.
        EXPECT_EQ(NoteCodeToNumber(c.code), c.number) << c.midi;
        EXPECT_EQ(NoteNumberToMidi(c.number), c.midi);
    }
    for (int midi = kLowestMidiNote; midi <= kHighestMidiNote; ++midi) {
        const uint8_t code = MidiToNoteCode(midi);
        // A low nibble of 0 or above 12 names no semitone. ASSERT ends the test at the first bad
        // note instead of repeating one mistake for the whole range.
        ASSERT_GE(code & 15, 1) << midi;
        ASSERT_LE(code & 15, 12) << midi;
        ASSERT_EQ(NoteCodeToNumber(code), midi - 12) << midi;
        // The same frequency as the host's equal temperament, A4 = 440 Hz.
        ASSERT_NEAR(NoteToFrequency(MidiToNoteNumber(midi)), 440.0 * std::pow(2.0, (midi - 69) / 12.0),
                    1e-4 * 440.0 * std::pow(2.0, (midi - 69) / 12.0));
    }
    // 11 and 128 are the direct neighbours of the lowest and highest notes that have a code, so
    // they catch a bound that is off by one.
    for (int midi : {-1, 0, 11, 128, 200}) EXPECT_FALSE(MidiNoteHasCode(midi)) << midi;
}

// Velocities 1 to 127 have to spread over levels 1 to 128, so one level is skipped. With 64 at 65
// and 127 at 128, the strict rise leaves room for steps of exactly 1 above 64; the skipped level
// lies below that.
TEST(Lv2NoteMapping, VelocityMapsOntoLevelsWithFullVelocityAtFullLevel) {
    EXPECT_EQ(VelocityToLevel(127), 128);
    EXPECT_EQ(VelocityToLevel(1), 1);
    EXPECT_EQ(VelocityToLevel(64), 65);
    for (int v = 2; v <= 127; ++v) EXPECT_GT(VelocityToLevel(v), VelocityToLevel(v - 1));
}

// Feeds the events to one reader in order and returns each message as text, such as "90 60 100",
// with the status in hex and the data in decimal. The caller owns the reader, so running status
// carries over from one event to the next.
std::vector<std::string> ReadAll(MidiReader& reader, const std::vector<std::vector<uint8_t>>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
        // The callback can run several times for one event, or not at all: {0x91, 60, 100, 64, 90}
        // gives two messages, an empty event none.
        reader.Read(event.data(), static_cast<uint32_t>(event.size()), [&out](const MidiMessage& m) {
            char text[16];
            // The longest text, "FF 255 255", takes 11 bytes with its terminator, so 16 are
            // enough.
            std::snprintf(text, sizeof text, "%02X %d %d", m.status, m.data1, m.data2);
            out.emplace_back(text);
        });
    }
    return out;
}

TEST(Lv2MidiReader, ReadsChannelMessagesAndSkipsWhatItDoesNotUnderstand) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> events;
        std::vector<std::string> messages;
    };
    // A status with a single data byte reports 0 as its second one, hence "C0 5 0". After 0xF2 the
    // bytes 1 and 2 belong to that message, and the following 62, 80 have no status left to run
    // on, so they are dropped too.
    const std::vector<Case> cases = {
        {"plain note-on and note-off", {{0x90, 60, 100}, {0x80, 60, 0}}, {"90 60 100", "80 60 0"}},
        {"running status inside one event", {{0x91, 60, 100, 64, 90}}, {"91 60 100", "91 64 90"}},
        {"running status across events", {{0x90, 60, 100}, {62, 80}}, {"90 60 100", "90 62 80"}},
        {"real-time bytes in the middle", {{0x90, 0xF8, 60, 0xFE, 100}}, {"90 60 100"}},
        {"system exclusive skipped", {{0xF0, 1, 2, 3, 0xF7}, {0x90, 61, 1}}, {"90 61 1"}},
        {"system common ends running status", {{0x90, 60, 100}, {0xF2, 1, 2}, {62, 80}}, {"90 60 100"}},
        {"a data byte with no status", {{60, 100}}, {}},
        {"a message cut short", {{0x90, 60}, {0x90}}, {}},
        {"one data byte for programs", {{0xC0, 5, 0xB0, 64, 127}}, {"C0 5 0", "B0 64 127"}},
        {"empty event", {{}}, {}},
    };
    for (const Case& c : cases) {
        // A new reader for each case: a running status left by the case before would turn the lone
        // {60, 100} into a message.
        MidiReader reader;
        EXPECT_EQ(ReadAll(reader, c.events), c.messages) << c.what;
    }
}

int CountSounding(const VoiceAllocator& voices) { return voices.SoundingCount(); }

// Looks at the note of active voices only, because a free voice's note says nothing about what
// sounds. The channel is ignored, so this suits the tests that play on a single channel;
// SoundingKeys tells channels apart.
bool Sounds(const VoiceAllocator& voices, int note) {
    for (int v = 0; v < kAllocatorVoices; ++v) {
        if (voices.Voice(v).active && voices.Voice(v).note == note) return true;
    }
    return false;
}

// Voices are handed out from the lowest index, so 60, 64 and 67 land on voices 0, 1 and 2. Calls
// without a channel act on the same one as status 0x90, which is why the Handle call below can
// release a note started with NoteOn.
TEST(Lv2VoiceAllocator, HeldNotesTakeVoicesAndNoteOffFreesThem) {
    VoiceAllocator voices(kLowestMidiNote, kHighestMidiNote);
    voices.NoteOn(60, 100);
    voices.NoteOn(64, 90);
    voices.NoteOn(67, 80);
    EXPECT_EQ(CountSounding(voices), 3);
    EXPECT_EQ(voices.VoicesInUse(), 3);
    EXPECT_EQ(voices.Voice(1).note, 64);
    EXPECT_EQ(voices.Voice(1).velocity, 90);
    // Frees the middle voice to show that VoicesInUse is one past the highest sounding voice and
    // not a count: two notes sound now, yet voices 0 to 2 must still be looked at.
    voices.NoteOff(64);
    EXPECT_FALSE(Sounds(voices, 64));
    EXPECT_EQ(voices.VoicesInUse(), 3);  // voice 2 still sounds
    voices.NoteOn(72, 50);               // takes the lowest free voice
    EXPECT_EQ(voices.Voice(1).note, 72);
    voices.Handle(MidiMessage{0x90, 72, 0});  // velocity 0 is a note-off
    voices.NoteOff(67);
    EXPECT_EQ(voices.VoicesInUse(), 1);
    voices.NoteOff(99);  // not held: nothing
    EXPECT_EQ(CountSounding(voices), 1);
}

TEST(Lv2VoiceAllocator, TheSeventeenthNoteReplacesTheOldest) {
    VoiceAllocator voices(kLowestMidiNote, kHighestMidiNote);
    // Notes 40 to 59 on 16 voices: the last four, 56 to 59, push out the four oldest, 40 to 43.
    for (int n = 0; n < 20; ++n) voices.NoteOn(40 + n, 100);
    EXPECT_EQ(CountSounding(voices), 16);
    for (int n = 0; n < 4; ++n) EXPECT_FALSE(Sounds(voices, 40 + n)) << n;
    for (int n = 4; n < 20; ++n) EXPECT_TRUE(Sounds(voices, 40 + n)) << n;
    // A note struck again keeps its voice and becomes the newest.
    voices.NoteOn(44, 30);
    // 44 was the oldest note left before it was struck again. If a new strike did not renew its
    // age, 90 would take its voice here; as it is, 45 has become the oldest and goes.
    voices.NoteOn(90, 100);
    EXPECT_TRUE(Sounds(voices, 44));
    EXPECT_FALSE(Sounds(voices, 45));
    EXPECT_EQ(CountSounding(voices), 16);
}

TEST(Lv2VoiceAllocator, TheSustainPedalHoldsReleasedNotesUntilItIsLifted) {
    VoiceAllocator voices(kLowestMidiNote, kHighestMidiNote);
    voices.NoteOn(60, 100);
    // Controller 64 is the sustain pedal. It goes down between the two notes to show that it holds
    // a key pressed before it (60) as well as one pressed after it (64).
    voices.Handle(MidiMessage{0xB0, 64, 127});
    voices.NoteOn(64, 100);
    voices.NoteOff(60);
    voices.NoteOff(64);
    EXPECT_EQ(CountSounding(voices), 2);
    // The key of 67 stays down while the pedal is lifted, so the lift has to tell a released note
    // that is only sustained from one that is still held.
    voices.NoteOn(67, 100);
    voices.Handle(MidiMessage{0xB0, 64, 0});
    EXPECT_EQ(CountSounding(voices), 1);  // only the key still down
    EXPECT_TRUE(Sounds(voices, 67));
    // Reset All Controllers lifts the pedal too.
    voices.Handle(MidiMessage{0xB0, 64, 100});
    // With the pedal down again, the released 67 sounds on by the pedal alone, so what frees it
    // must be controller 121.
    voices.NoteOff(67);
    voices.Handle(MidiMessage{0xB0, 121, 0});
    EXPECT_EQ(CountSounding(voices), 0);
}

TEST(Lv2VoiceAllocator, AllNotesOffAndAllSoundOffFreeEveryVoice) {
    for (uint8_t controller : {uint8_t{123}, uint8_t{120}}) {
        VoiceAllocator voices(kLowestMidiNote, kHighestMidiNote);
        // The pedal is down and one of the five notes is already released, so both kinds of voice
        // are present: held by a key and held by the pedal. Both controllers must free them all
        // the same.
        voices.Handle(MidiMessage{0xB0, 64, 127});
        for (int n = 0; n < 5; ++n) voices.NoteOn(60 + n, 100);
        voices.NoteOff(60);
        // Status 0xB3 is another channel than the one the notes were played on. With no channel
        // filter set, the message still clears every voice.
        voices.Handle(MidiMessage{0xB3, controller, 0});
        EXPECT_EQ(CountSounding(voices), 0) << int{controller};
        EXPECT_EQ(voices.VoicesInUse(), 0);
    }
}

TEST(Lv2VoiceAllocator, NotesTheMachineCannotSoundTakeNoVoice) {
    VoiceAllocator voices(kLowestMidiNote, kHighestMidiNote);
    // A refused note must not take a voice, or it could push out one that sounds and leave a
    // silent voice in its place.
    for (int note : {-5, 0, 11, 128, 255}) voices.NoteOn(note, 100);
    // Velocities 0 and 128 lie just outside 1 to 127 and are refused even though note 60 is
    // playable. The two calls at the end use the lowest and highest note with the lowest and
    // highest velocity, which are accepted.
    voices.NoteOn(60, 0);
    voices.NoteOn(60, 128);
    EXPECT_EQ(CountSounding(voices), 0);
    voices.NoteOn(12, 1);
    voices.NoteOn(127, 127);
    EXPECT_EQ(CountSounding(voices), 2);
}

// The (channel, note) of every sounding voice.
std::set<std::pair<int, int>> SoundingKeys(const VoiceAllocator& voices) {
    // A set folds equal entries together, so one key on two voices would show up once. Tests that
    // care about the number of voices check CountSounding as well.
    std::set<std::pair<int, int>> keys;
    for (int v = 0; v < kAllocatorVoices; ++v) {
        if (voices.Voice(v).active) keys.insert({voices.Voice(v).channel, voices.Voice(v).note});
    }
    return keys;
}

// The channel is counted from 0 here, as in the status byte, while SetChannel counts from 1 and
// keeps 0 for omni. On(3, 62) has status 0x93 and is heard by filter 4.
MidiMessage On(int channel, int note, int velocity = 100) {
    return MidiMessage{static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
}
MidiMessage Off(int channel, int note) {
    return MidiMessage{static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0};
}
MidiMessage Pedal(int channel, bool down) {
    return MidiMessage{static_cast<uint8_t>(0xB0 | channel), 64, static_cast<uint8_t>(down ? 127 : 0)};
}

TEST(Lv2VoiceAllocator, InOmniTheSameKeyOnTwoChannelsIsTwoVoices) {
    VoiceAllocator voices(kLowestMidiNote, kHighestMidiNote);
    voices.Handle(On(0, 60, 100));
    voices.Handle(On(1, 60, 90));
    EXPECT_EQ(SoundingKeys(voices), (std::set<std::pair<int, int>>{{0, 60}, {1, 60}}));
    // Struck again on channel 1: only that voice is re-struck.
    voices.Handle(On(0, 60, 30));
    EXPECT_EQ(CountSounding(voices), 2);
    // The new velocity sits on voice 0, so the second strike reused the voice of its own channel
    // and key instead of taking a third one.
    EXPECT_EQ(voices.Voice(0).velocity, 30);
    EXPECT_EQ(voices.Voice(1).velocity, 90);
    // Released on channel 2: channel 1 still holds it.
    voices.Handle(Off(1, 60));
    EXPECT_EQ(SoundingKeys(voices), (std::set<std::pair<int, int>>{{0, 60}}));
    voices.Handle(On(0, 60, 0));  // a note-on of velocity 0 on channel 1 releases it there
    EXPECT_EQ(CountSounding(voices), 0);
    // Each channel's pedal holds its own channel's notes.
    voices.Handle(Pedal(1, true));
    // Both channels play and release 64, but only channel index 1 has its pedal down. The release
    // on index 0 therefore frees its voice at once and the other one sounds on.
    voices.Handle(On(0, 64));
    voices.Handle(On(1, 64));
    voices.Handle(Off(0, 64));
    voices.Handle(Off(1, 64));
    EXPECT_EQ(SoundingKeys(voices), (std::set<std::pair<int, int>>{{1, 64}}));
    EXPECT_TRUE(voices.SustainDown(1));
    EXPECT_FALSE(voices.SustainDown(0));
    voices.Handle(Pedal(0, false));  // another channel's pedal frees nothing here
    EXPECT_EQ(CountSounding(voices), 1);
    voices.Handle(Pedal(1, false));
    EXPECT_EQ(CountSounding(voices), 0);
}

// A switch of the channel filter frees at once, pedal or not, every voice of a
// channel no longer heard; their note-offs, which no longer arrive, strand nothing.
TEST(Lv2VoiceAllocator, ANewChannelFilterFreesTheVoicesItNoLongerHears) {
    // The channel in here counts from 0, the filters in Case from 1: channel 3 is the one that
    // filter 4 admits.
    struct Held {
        int channel;
        int note;
        bool released;  // note-off sent while the channel's pedal is down
    };
    struct Case {
        const char* what;
        int from;                  // filter: 0 omni, 1..16
        std::vector<Held> held;    // each channel's pedal goes down first
        int to;
        std::set<std::pair<int, int>> sounding;  // after the switch
    };
    // In the omni to channel 4 case, channel index 3 has one note held by its key and one by the
    // pedal, and both survive; the notes of indexes 0 and 9 go. Filter 17 is no channel and acts
    // as omni, so nothing is freed there.
    const std::vector<Case> cases = {
        {"channel 1 to 2", 1, {{0, 60, false}, {0, 64, true}}, 2, {}},
        {"omni to channel 4", 0, {{0, 60, false}, {3, 62, true}, {3, 67, false}, {9, 60, false}}, 4,
         {{3, 62}, {3, 67}}},
        {"channel 3 to omni", 3, {{2, 60, true}, {2, 64, false}}, 0, {{2, 60}, {2, 64}}},
        {"unchanged", 5, {{4, 60, true}}, 5, {{4, 60}}},
        {"out of range is omni", 0, {{0, 60, false}, {7, 61, false}}, 17, {{0, 60}, {7, 61}}},
        {"channel 16 to 1", 16, {{15, 60, true}, {15, 70, false}}, 1, {}},
    };
    for (const Case& c : cases) {
        VoiceAllocator voices(kLowestMidiNote, kHighestMidiNote);
        // The filter comes first, since messages it does not admit would be ignored. The pedals
        // come before the releases, since a release without a pedal would free the voice and leave
        // the switch nothing to decide.
        voices.SetChannel(c.from);
        for (const Held& h : c.held) voices.Handle(Pedal(h.channel, true));
        for (const Held& h : c.held) voices.Handle(On(h.channel, h.note));
        for (const Held& h : c.held) {
            if (h.released) voices.Handle(Off(h.channel, h.note));
        }
        voices.SetChannel(c.to);
        EXPECT_EQ(SoundingKeys(voices), c.sounding) << c.what;
        // A channel no longer heard keeps no pedal down: back on it, a note-off frees its note.
        for (const Held& h : c.held) {
            // A pedal state left behind on a channel that is no longer heard would miss its
            // pedal-up message and hold notes once the filter came back. Pedals of channels that
            // are still admitted must stay down.
            EXPECT_EQ(voices.SustainDown(h.channel), FilterAdmits(voices.Channel(), h.channel)) << c.what;
        }
        voices.SetChannel(c.from);
        for (const Held& h : c.held) voices.Handle(Off(h.channel, h.note));
        // After all the note-offs a voice may go on sounding only because its channel's pedal is
        // down. From channel 3 to omni and back both notes remain this way; from channel 1 to 2
        // and back none does.
        for (const auto& [channel, note] : SoundingKeys(voices)) {
            EXPECT_TRUE(voices.SustainDown(channel)) << c.what << ": note " << note << " stuck";
        }
    }
    // Messages of channels the filter does not admit change nothing.
    VoiceAllocator voices(kLowestMidiNote, kHighestMidiNote);
    // Filter 2 admits channel index 1, so the status bytes ending in 0 are ignored and those
    // ending in 1 are obeyed. This also limits All Notes Off, which in omni clears the voices
    // whatever its channel.
    voices.SetChannel(2);
    voices.Handle(On(0, 60));
    voices.Handle(Pedal(0, true));
    EXPECT_EQ(CountSounding(voices), 0);
    EXPECT_FALSE(voices.SustainDown(0));
    voices.Handle(On(1, 60));
    voices.Handle(MidiMessage{0xB0, 123, 0});  // a panic on another channel is not heard
    EXPECT_EQ(CountSounding(voices), 1);
    voices.Handle(MidiMessage{0xB1, 123, 0});
    EXPECT_EQ(CountSounding(voices), 0);
}

TEST(Lv2PortLayout, PortsHaveUniqueSymbolsAndSaneRanges) {
    for (const PluginLayout* layout : {&MonoLayout(), &StereoLayout()}) {
        std::set<std::string> symbols;
        // Storage for the scale point labels that DescribeLayoutPort has to write out. It is used
        // again for the next port, so the labels are good only until the next call.
        char texts[kMaxScalePoints][16];
        for (uint32_t p = 0; p < layout->portCount; ++p) {
            PortInfo info;
            DescribeLayoutPort(*layout, p, info, texts);
            EXPECT_EQ(info.index, p);
            ASSERT_NE(info.symbol, nullptr);
            // The second member of what insert returns is false if the symbol was already there,
            // which finds duplicates within one layout. The set is new for each layout, as both
            // share most symbols.
            EXPECT_TRUE(symbols.insert(info.symbol).second) << info.symbol;
            // The range checks below apply to control ports alone; the index and symbol checks
            // above apply to all kinds.
            if (info.kind != PortKind::kControl) continue;
            EXPECT_LE(info.minimum, info.defaultValue) << info.symbol;
            EXPECT_GE(info.maximum, info.defaultValue) << info.symbol;
            for (int s = 0; s < info.scalePointCount; ++s) {
                EXPECT_GE(static_cast<float>(info.scalePoints[s].value), info.minimum) << info.symbol;
                EXPECT_LE(static_cast<float>(info.scalePoints[s].value), info.maximum) << info.symbol;
            }
        }
    }
    // The voices end at 64; then detector, formants, midi_channel, native_rate, notify, engine, lowest_pitch.
    EXPECT_EQ(kPortCount, 72u);
}

// The mono plug-in's index is the port id; the stereo one has every id once:
// four audio ports, the mono's other ports in their order, its own controls,
// notify, and the ports appended to both after it (no earlier index moved).
TEST(Lv2PortLayout, TheStereoLayoutHoldsEveryPortOnceAndTheMonoOneIsTheTable) {
    const PluginLayout& mono = MonoLayout();
    const PluginLayout& stereo = StereoLayout();
    ASSERT_EQ(mono.portCount, static_cast<uint32_t>(kPortCount));
    for (uint32_t p = 0; p < mono.portCount; ++p) EXPECT_EQ(mono.ids[p], p);
    ASSERT_EQ(stereo.portCount, static_cast<uint32_t>(kPortIdCount));
    // As many distinct ids as there are ports means that no id comes twice in the stereo layout.
    std::set<uint32_t> ids(stereo.ids, stereo.ids + stereo.portCount);
    EXPECT_EQ(ids.size(), static_cast<size_t>(kPortIdCount));
    std::vector<std::string> symbols;
    for (uint32_t p = 0; p < stereo.portCount; ++p) {
        PortInfo info;
        DescribeLayoutPort(stereo, p, info, nullptr);
        symbols.push_back(info.symbol);
        // Ids from kFirstPanPort up are the pan controls in voice order, and the offset from the
        // first one is the voice's group. A port of another kind with an id in this range would
        // fail here.
        if (stereo.ids[p] >= kFirstPanPort) {
            EXPECT_EQ(info.group, static_cast<int>(stereo.ids[p] - kFirstPanPort));
        }
    }
    const std::vector<std::string> head(symbols.begin(), symbols.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"in_l", "in_r", "out_l", "out_r", "midi_in", "latency"}));
    EXPECT_EQ(symbols[stereo.IndexOf(kInputMix)], "input_mix");
    EXPECT_EQ(symbols[stereo.IndexOf(VoicePanPort(15))], "pan_16");
    // In the mono layout notify is at 69, here 19 places later. A port id is thus no stereo index;
    // IndexOf has to translate it.
    EXPECT_EQ(stereo.IndexOf(kNotifyOut), 88u);
    EXPECT_EQ(symbols[stereo.portCount - 2], "engine");
    EXPECT_EQ(symbols[stereo.portCount - 1], "lowest_pitch");
    EXPECT_EQ(mono.IndexOf(kNotifyOut), 69u);
    EXPECT_EQ(mono.IndexOf(kEngine), 70u);
    EXPECT_EQ(mono.IndexOf(kLowestPitch), 71u);
    // For an id that a layout does not have, IndexOf returns the port count, one past the last
    // index. Callers must test for that before they index with the result.
    EXPECT_EQ(mono.IndexOf(kInputMix), mono.portCount);
    // The addresses are compared: LayoutOf hands out the one shared layout object, and null for a
    // URI it does not know.
    EXPECT_EQ(LayoutOf(kStereoPluginUri), &stereo);
    EXPECT_EQ(LayoutOf(kPluginUri), &mono);
    EXPECT_EQ(LayoutOf("urn:zkchord:other"), nullptr);
    // The default chord spread: voice 1 in the centre, 2 to the left, 3 to the right.
    PortInfo pans[3];
    // DescribePort takes a port id, not an index into a layout, so the pans can be described
    // without choosing the stereo layout.
    for (int v = 0; v < 3; ++v) DescribePort(VoicePanPort(v), pans[v], nullptr);
    EXPECT_EQ(pans[0].defaultValue, 0.0f);
    EXPECT_LT(pans[1].defaultValue, 0.0f);
    EXPECT_GT(pans[2].defaultValue, 0.0f);
}

TEST(Lv2PortLayout, EachVoiceHasItsGroupAndTheLevelsTheirs) {
    for (uint32_t p = 0; p < kPortCount; ++p) {
        PortInfo info;
        DescribePort(p, info, nullptr);
        const std::string symbol = info.symbol;
        int expected = kNoGroup;
        if (p >= kFirstVoicePort && p < kFirstVoicePort + 3 * kVoiceSlots) {
            // Each voice has three ports in a row. Offset 4 gives 4 / 3 = 1, the second voice,
            // whose symbols end in _2 because symbols count from 1 and groups from 0.
            expected = static_cast<int>(p - kFirstVoicePort) / 3;
            // note_N, level_N and detune_N belong to voice N.
            EXPECT_EQ(symbol.substr(symbol.find('_') + 1), std::to_string(expected + 1)) << symbol;
        }
        if (symbol == "input_gain" || symbol == "output_gain" || symbol == "dry_level") expected = kLevelsGroup;
        EXPECT_EQ(info.group, expected) << symbol;
    }
}

// Hosts head groups with their names and may order them by their URIs' text
// (jalv does): the voices' symbols sort as the voices do.
TEST(Lv2PortLayout, GroupsHaveNamesAndTheVoicesSymbolsSortInTheirOrder) {
    for (int group = 0; group < kVoiceSlots; ++group) {
        EXPECT_EQ(std::string(GroupName(group)), "Voice " + std::to_string(group + 1));
        if (group + 1 < kVoiceSlots) {
            // The left side is made a std::string so that the text is compared and not two
            // pointers. Plain numbers would fail this test after the ninth voice, since "10" sorts
            // before "9".
            EXPECT_LT(std::string(GroupSymbol(group)), GroupSymbol(group + 1)) << group;
        }
    }
    EXPECT_STREQ(GroupSymbol(kLevelsGroup), "levels");
    EXPECT_STREQ(GroupName(kLevelsGroup), "Levels");
    // Ports outside any group get a null symbol, and a number past the last group a null name, so
    // callers must check before using either as text.
    EXPECT_EQ(GroupSymbol(kNoGroup), nullptr);
    EXPECT_EQ(GroupName(kLevelsGroup + 1), nullptr);
}

TEST(Lv2PortLayout, NoteControlsNameOffAndTheOctaves) {
    for (uint32_t p : {static_cast<uint32_t>(kBaseNote), VoiceNotePort(0), VoiceNotePort(15)}) {
        PortInfo info;
        // No label store is passed, yet the labels are expected: the note controls have theirs
        // without it, unlike the scale control, which has no scale points in that case.
        DescribePort(p, info, nullptr);
        std::vector<std::pair<int, std::string>> points;
        // Off is the value 11, one below the lowest playable note, so a note control needs no
        // separate switch.
        for (int s = 0; s < info.scalePointCount; ++s) points.emplace_back(info.scalePoints[s].value, info.scalePoints[s].label);
        const std::vector<std::pair<int, std::string>> expected = {
            {11, "Off"}, {12, "C0"}, {24, "C1"}, {36, "C2"}, {48, "C3"}, {60, "C4"}, {69, "A4"},
            {72, "C5"}, {84, "C6"}, {96, "C7"}, {108, "C8"}, {120, "C9"}};
        EXPECT_EQ(points, expected) << info.symbol;
    }
}

TEST(Lv2MidiChannel, OmniTakesEveryChannelAndAChannelOnlyItsOwn) {
    struct Case {
        int control;
        uint8_t status;
        bool taken;
    };
    // The control counts channels from 1 and the status byte from 0: control 10 takes 0x99 and
    // 0xB9 but not 0x98. The upper nibble, the kind of message, plays no part.
    const Case cases[] = {{0, 0x90, true}, {0, 0x8F, true}, {0, 0xBF, true}, {1, 0x90, true}, {1, 0x91, false},
                          {10, 0x99, true}, {10, 0xB9, true}, {10, 0x98, false}, {16, 0xEF, true}, {16, 0xE0, false}};
    for (const Case& c : cases) {
        // The plus sign in the message turns the status into an int; a uint8_t would be printed as
        // a character.
        EXPECT_EQ(IsForChannel(MidiMessage{c.status, 60, 100}, c.control), c.taken)
            << "control " << c.control << ", status " << +c.status;
    }
    PortInfo info;
    DescribePort(kMidiChannel, info, nullptr);
    EXPECT_STREQ(info.symbol, "midi_channel");
    EXPECT_EQ(info.defaultValue, static_cast<float>(kMidiChannelOmni));
    EXPECT_EQ(info.maximum, 16.0f);
    // One point for omni and one for each of the 16 channels.
    EXPECT_EQ(info.scalePointCount, 17);
}

TEST(Lv2PortLayout, MachineControlsCarryTheMachinesRangesAndValueTexts) {
    char texts[kMaxScalePoints][16];
    PortInfo scale;
    // The labels are checked before the next DescribePort call with the same texts, which may
    // overwrite them. Afterwards only the range and style of this description are used.
    DescribePort(kScale, scale, texts);
    EXPECT_STREQ(scale.symbol, "scale");
    EXPECT_EQ(scale.maximum, 7.0f);
    ASSERT_EQ(scale.scalePointCount, 8);
    EXPECT_STREQ(scale.scalePoints[1].label, "Harm.Minor");
    EXPECT_STREQ(scale.scalePoints[7].label, "Blues");
    // Without a store for the labels (the plug-in's case): the range alone.
    PortInfo bare;
    DescribePort(kScale, bare, nullptr);
    EXPECT_EQ(bare.scalePointCount, 0);
    EXPECT_EQ(bare.maximum, scale.maximum);
    EXPECT_EQ(bare.style, scale.style);
    PortInfo shift;
    DescribePort(kScaleShift, shift, texts);
    ASSERT_EQ(shift.scalePointCount, 8);
    EXPECT_STREQ(shift.scalePoints[0].label, "0");
    EXPECT_STREQ(shift.scalePoints[3].label, "+3");  // copied out of the machine's shared buffer
    PortInfo mode;
    DescribePort(kMode, mode, texts);
    EXPECT_STREQ(mode.scalePoints[0].label, "PitchShift");
    EXPECT_STREQ(mode.scalePoints[1].label, "Harmonizer");
    EXPECT_EQ(mode.defaultValue, 1.0f);
    PortInfo detune;
    DescribePort(VoiceDetunePort(15), detune, texts);
    EXPECT_STREQ(detune.symbol, "detune_16");
    EXPECT_EQ(detune.minimum, -64.0f);
    EXPECT_EQ(detune.maximum, 64.0f);
    // The options come after the voices, their defaults the machine's own.
    struct Choice { uint32_t port; uint32_t index; const char* symbol; const char* labels[2]; float byDefault; };
    const Choice choices[] = {
        {kDetector, 65, "detector", {"Spectral peaks", "Periodicity"}, 1.0f},
        {kFormants, 66, "formants", {"Shift with pitch", "Preserve"}, 0.0f},
    };
    for (const Choice& c : choices) {
        PortInfo info;
        DescribePort(c.port, info, texts);
        EXPECT_EQ(c.port, c.index);
        EXPECT_STREQ(info.symbol, c.symbol);
        EXPECT_EQ(info.defaultValue, c.byDefault);
        EXPECT_EQ(info.maximum, 1.0f);
        EXPECT_EQ(info.style, kStyleInteger | kStyleEnumeration);
        ASSERT_EQ(info.scalePointCount, 2);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(info.scalePoints[s].value, s);
            EXPECT_STREQ(info.scalePoints[s].label, c.labels[s]);
        }
    }
}

TEST(Lv2PortLayout, ControlValuesAreClampedToTheDeclaredRanges) {
    char texts[kMaxScalePoints][16];
    struct Case {
        uint32_t port;
        float in;
        float out;
    };
    // Stepped controls are rounded to a whole value as well as limited: 4.4 becomes 4 and 0.7
    // becomes 1. The gains keep fractions, so -2.5 passes unchanged. NaN, which fails every
    // ordinary comparison, must still come out as a number in the range. A note of -1 ends at 11,
    // which is Off.
    const Case cases[] = {
        {kRoot, 99.0f, 11.0f},          {kRoot, -3.0f, 0.0f},        {kRoot, 4.4f, 4.0f},
        {kRoot, NAN, 0.0f},             {kMode, INFINITY, 1.0f},     {kPitchDetect, 0.3f, 0.0f},
        {kPitchDetect, 0.7f, 1.0f},     {VoiceNotePort(0), 500.0f, 127.0f},
        {VoiceNotePort(0), -1.0f, 11.0f}, {VoiceLevelPort(3), 129.0f, 128.0f},
        {kInputGain, 1e9f, 40.0f},      {kDryLevel, -1e9f, -90.0f},  {kOutputGain, -2.5f, -2.5f},
    };
    for (const Case& c : cases) {
        PortInfo info;
        DescribePort(c.port, info, texts);
        EXPECT_EQ(ClampControl(info, c.in), c.out) << info.symbol << " " << c.in;
    }
}

// Fills the controls as a host would before the user touches anything: the value of each port,
// indexed by port id, is its declared default. Tests then change single entries.
ControlValues DefaultControls() {
    ControlValues controls{};
    char texts[kMaxScalePoints][16];
    for (uint32_t p = 0; p < kPortCount; ++p) {
        PortInfo info;
        DescribePort(p, info, texts);
        controls.value[p] = info.defaultValue;
    }
    return controls;
}

TEST(Lv2ControlBytes, DefaultControlsAreTheRenderToolsDefaultChord) {
    // An allocator without notes: the default voice source is the note controls, so the three
    // tracks cannot come from here.
    const VoiceAllocator midi(kLowestMidiNote, kHighestMidiNote);
    MachineBytes bytes;
    BytesFromControls(DefaultControls(), midi, bytes);
    // The expected values are read from the machine's descriptor, so a changed default there must
    // also reach the ports, or this test fails.
    const auto byDefault = [](ParameterIndex index) { return kMachineDescriptor.parameters[index]->defaultValue; };
    EXPECT_EQ(bytes.global.pitchDtct, byDefault(kPitchDtctParam));
    EXPECT_EQ(bytes.global.mode, byDefault(kModeParam));
    EXPECT_EQ(bytes.global.scale, byDefault(kScaleParam));
    EXPECT_EQ(bytes.global.vonkHack, byDefault(kVonkHackParam));
    EXPECT_EQ(bytes.global.baseNote, kNoteNoValue);
    EXPECT_EQ(bytes.trackCount, 3);
    const uint8_t notes[3] = {0x51, 0x55, 0x58};  // C5, E5, G5
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(bytes.tracks[t].note, notes[t]);
        EXPECT_EQ(bytes.tracks[t].velocity, 128);
        // The detune byte is the control plus 64, so a control of 0 gives 64.
        EXPECT_EQ(bytes.tracks[t].detune, 64);
    }
    EXPECT_EQ(bytes.tracks[3].note, kNoteOff);
}

TEST(Lv2ControlBytes, AnUpdateWritesWhatChangedAndNoValuesElsewhere) {
    const VoiceAllocator midi(kLowestMidiNote, kHighestMidiNote);
    ControlValues controls = DefaultControls();
    MachineBytes applied;
    BytesFromControls(controls, midi, applied);
    MachineUpdate update;
    // Wanted and applied are the same bytes, so the update must have nothing to write. Such an
    // update is the base for the differences below.
    MakeUpdate(&applied, applied, update);
    EXPECT_FALSE(UpdateWritesSomething(update));

    controls.value[kRoot] = 9.0f;
    controls.value[VoiceDetunePort(1)] = -6.0f;
    controls.value[kBaseNote] = 69.0f;
    MachineBytes wanted;
    BytesFromControls(controls, midi, wanted);
    MakeUpdate(&applied, wanted, update);
    EXPECT_TRUE(UpdateWritesSomething(update));
    EXPECT_FALSE(update.trackCountChanged);
    // Fields that changed carry their new value: detune -6 becomes 64 - 6 = 58. All fields checked
    // here that did not change hold the no-value mark, which tells the receiver to leave them
    // alone.
    EXPECT_EQ(update.global.root, 9);
    EXPECT_EQ(update.global.mode, kByteNoValue);
    EXPECT_EQ(update.global.baseNote, 0x4A);
    EXPECT_EQ(update.tracks[1].detune, 58);
    EXPECT_EQ(update.tracks[1].note, kNoteNoValue);
    EXPECT_EQ(update.tracks[0].detune, kByteNoValue);

    // Switching the base note off clears the input pitch it set.
    MachineBytes off;
    controls.value[kBaseNote] = static_cast<float>(kNoteControlOff);
    BytesFromControls(controls, midi, off);
    // A base note that is off is kNoteNoValue in the bytes, and written as such it would leave the
    // old pitch standing. The update must therefore turn the change from 0x4A into an explicit
    // kNoteOff.
    MakeUpdate(&wanted, off, update);
    EXPECT_EQ(update.global.baseNote, kNoteOff);

    // A new track count rewrites every byte of the tracks.
    controls.value[VoiceNotePort(5)] = 60.0f;
    // Only the sixth voice gets a note, but the track count is one past the highest voice with a
    // note, so it goes from 3 to 6 and the two tracks between are written as off. Track 0 is sent
    // again although its note is still 0x51.
    MachineBytes more;
    BytesFromControls(controls, midi, more);
    MakeUpdate(&off, more, update);
    EXPECT_TRUE(update.trackCountChanged);
    EXPECT_EQ(update.trackCount, 6);
    EXPECT_EQ(update.tracks[0].note, 0x51);
    EXPECT_EQ(update.tracks[3].note, kNoteOff);
    EXPECT_EQ(update.tracks[5].note, MidiToNoteCode(60));
}

TEST(Lv2ControlBytes, WithTheMidiSourceHeldNotesAreTheVoices) {
    VoiceAllocator midi(kLowestMidiNote, kHighestMidiNote);
    ControlValues controls = DefaultControls();
    controls.value[kVoiceSource] = static_cast<float>(kVoiceSourceMidi);
    controls.value[VoiceDetunePort(1)] = 10.0f;
    MachineBytes bytes;
    BytesFromControls(controls, midi, bytes);
    // The three default note controls are still set, but with the MIDI source they count for
    // nothing while no key is down.
    EXPECT_EQ(bytes.trackCount, 0);
    midi.NoteOn(69, 127);
    midi.NoteOn(76, 64);
    BytesFromControls(controls, midi, bytes);
    EXPECT_EQ(bytes.trackCount, 2);
    EXPECT_EQ(bytes.tracks[0].note, 0x4A);
    EXPECT_EQ(bytes.tracks[0].velocity, 128);
    EXPECT_EQ(bytes.tracks[1].velocity, VelocityToLevel(64));
    // Detune still comes from the control of the same voice: 64 + 10 = 74. With the MIDI source a
    // held key replaces only the note and level.
    EXPECT_EQ(bytes.tracks[1].detune, 74);
    midi.NoteOff(69);
    BytesFromControls(controls, midi, bytes);
    // Voice 1 still sounds, so the count stays 2 and its note does not move down to track 0.
    EXPECT_EQ(bytes.trackCount, 2);
    // Harmonizer: the first track keeps its note at level 0 to keep the gate open.
    EXPECT_EQ(bytes.tracks[0].note, 0x4A);
    EXPECT_EQ(bytes.tracks[0].velocity, 0);
    controls.value[kMode] = 0.0f;  // PitchShift has no gate: the first track is off
    BytesFromControls(controls, midi, bytes);
    EXPECT_EQ(bytes.tracks[0].note, kNoteOff);
    EXPECT_EQ(bytes.tracks[1].velocity, VelocityToLevel(64));
}

// The MIDI notes the machine sounds for these bytes, by track: a track sounds
// when it is in use, has a note and a level above 0, and in Harmonizer mode
// only while the first track has a note. -1 where a track is silent.
std::vector<int> AudibleNotes(const MachineBytes& bytes) {
    // Model of the machine's rule, against which the keyboard test compares the allocator. The
    // result has one entry per track, so the caller can check the place of a note as well as its
    // pitch.
    std::vector<int> notes(kMaxTracks, -1);
    // Mode 0 is PitchShift, which has no gate. The gate looks at the first track's note and not
    // its level, so a first track at level 0 is silent itself but lets the others sound.
    const bool gateOpen = bytes.global.mode == 0 || bytes.tracks[0].note != kNoteOff;
    for (int t = 0; t < bytes.trackCount; ++t) {
        const TrackParams& track = bytes.tracks[t];
        if (!gateOpen || track.note == kNoteOff || track.velocity == 0) continue;
        notes[static_cast<size_t>(t)] = NoteNumberToMidi(NoteCodeToNumber(track.note));
    }
    return notes;
}

// A keyboard step: a key pressed or released, or the pedal moved.
struct KeyStep {
    enum Kind { kPress, kRelease, kPedal } kind;
    int value;  // the note, or the pedal's CC 64 value
};

std::vector<KeyStep> PressThenRelease(const std::vector<int>& pressed, const std::vector<int>& released,
                                      bool pedalOverReleases) {
    // The pedal goes down after the last press and up after the last release. The released notes
    // must therefore sound on until the final step, which ends them all together.
    std::vector<KeyStep> steps;
    for (int note : pressed) steps.push_back({KeyStep::kPress, note});
    if (pedalOverReleases) steps.push_back({KeyStep::kPedal, 127});
    for (int note : released) steps.push_back({KeyStep::kRelease, note});
    if (pedalOverReleases) steps.push_back({KeyStep::kPedal, 0});
    return steps;
}

TEST(Lv2ControlBytes, FromTheKeyboardEveryHeldNoteSoundsOnItsOwnVoiceWhateverTheReleaseOrder) {
    std::vector<std::vector<KeyStep>> cases;
    for (std::vector<int> keys : {std::vector<int>{60, 64}, std::vector<int>{60, 64, 67}}) {
        std::vector<int> order = keys;
        // next_permutation reaches all orders only from a sorted start, which both key lists have.
        // Two keys give 2 orders and three give 6, each with and without the pedal: 16 cases
        // before the two added by hand.
        do {
            for (bool pedal : {false, true}) cases.push_back(PressThenRelease(keys, order, pedal));
        } while (std::next_permutation(order.begin(), order.end()));
    }
    // The first key released, a new key struck, then the pedal caught in between.
    cases.push_back({{KeyStep::kPress, 60}, {KeyStep::kPress, 64}, {KeyStep::kRelease, 60}, {KeyStep::kPress, 71},
                     {KeyStep::kRelease, 64}, {KeyStep::kRelease, 71}});
    // The pedal keeps 60 on voice 0, so 64 takes voice 1. Lifting the pedal frees voice 0, and 67
    // takes it while 64 must stay where it is.
    cases.push_back({{KeyStep::kPress, 60}, {KeyStep::kPedal, 127}, {KeyStep::kRelease, 60}, {KeyStep::kPress, 64},
                     {KeyStep::kPedal, 0}, {KeyStep::kPress, 67}, {KeyStep::kRelease, 64}, {KeyStep::kRelease, 67}});

    // Both modes run, since only Harmonizer has the gate: releasing the key on track 0 first must
    // not silence the other tracks there.
    for (float mode : {0.0f, 1.0f}) {
        for (size_t c = 0; c < cases.size(); ++c) {
            VoiceAllocator midi(kLowestMidiNote, kHighestMidiNote);
            ControlValues controls = DefaultControls();
            controls.value[kVoiceSource] = static_cast<float>(kVoiceSourceMidi);
            controls.value[kMode] = mode;
            std::vector<int> before(kMaxTracks, -1);
            for (size_t s = 0; s < cases[c].size(); ++s) {
                const KeyStep& step = cases[c][s];
                if (step.kind == KeyStep::kPress) midi.NoteOn(step.value, 100);
                if (step.kind == KeyStep::kRelease) midi.NoteOff(step.value);
                if (step.kind == KeyStep::kPedal) midi.Handle(MidiMessage{0xB0, 64, static_cast<uint8_t>(step.value)});
                MachineBytes bytes;
                // The bytes are built anew from the controls and the allocator after each step, so
                // intermediate states are checked and not just the last one.
                BytesFromControls(controls, midi, bytes);
                const std::vector<int> heard = AudibleNotes(bytes);
                // Multisets keep repeats, so a note heard on two tracks but wanted once is a
                // failure that plain sets would hide.
                std::multiset<int> wanted;
                for (int v = 0; v < kAllocatorVoices; ++v) {
                    if (midi.Voice(v).active) wanted.insert(midi.Voice(v).note);
                }
                std::multiset<int> got;
                for (int note : heard) {
                    if (note >= 0) got.insert(note);
                }
                const std::string where = "mode " + std::to_string(static_cast<int>(mode)) + ", case " +
                                          std::to_string(c) + ", step " + std::to_string(s);
                EXPECT_EQ(got, wanted) << where;
                // A note that sounds before and after a step stays on its track.
                for (size_t t = 0; t < heard.size(); ++t) {
                    // Silent tracks are skipped, or their -1 would match the silent tracks of the
                    // step before.
                    if (heard[t] < 0) continue;
                    for (size_t u = 0; u < before.size(); ++u) {
                        if (before[u] == heard[t]) {
                            EXPECT_EQ(u, t) << where << ", note " << heard[t];
                        }
                    }
                }
                // Kept only after the comparison, so that the next step is measured against this
                // one.
                before = heard;
            }
            // Each case ends with all keys and the pedal up, so a note still heard here would be
            // stuck.
            EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](int note) { return note < 0; })) << c;
        }
    }
}

}  // namespace
}  // namespace zk::lv2
