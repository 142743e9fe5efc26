// The status message between the plug-in and its UI: what the forge writes
// reads back, malformed atoms change nothing they should not, the pacer keeps
// the rate, and the view's lines and keys follow port events.

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "harmony/scales.h"
#include "lv2/lv2_ports.h"
#include "lv2/status_message.h"
#include "lv2/ui/status_view.h"
#include "tests/lv2/urid_map.h"

namespace zk::lv2 {
namespace {

using test::UridMap;

// Forges status messages into raw LV2 atoms, reads them back and checks the result field by field,
// with damaged atoms and tight buffers in between. The fixture maps the URIDs once and shares one
// forge; a helper sets a fresh buffer on it, forges a message and trims the bytes to the atom's
// length, and tests then spoil those bytes in place before reading. Reading works on top of an
// existing message, so tests start from a known one to tell a kept value from a read one. The
// pacer test needs no atoms and counts audio frames instead. The last test feeds a forged atom and
// plain control values to the view.
class StatusMessageTest : public testing::Test {
protected:
    StatusMessageTest() {
        MapStatusUris(urids.map, uris);
        lv2_atom_forge_init(&forge, &urids.map);
    }

    // A held A4 over the default chord, in Harm.Minor on A.
    static StatusMessage Sample() {
        // Root, scale and notes are set away from the defaults so that a property lost on the way
        // shows up in a comparison. Note 57 stands for the 440 Hz A here, so 60, 64 and 67 lie
        // above it.
        StatusMessage m = DefaultStatusMessage();
        m.root = 9;
        m.scale = 1;
        m.currentHz = 439.29f;
        m.detectedNote = 57;
        m.trackCount = 3;
        m.notes[0] = 60;
        m.notes[1] = 64;
        m.notes[2] = 67;
        return m;
    }

    // The atom of `message` as the forge writes it.
    std::vector<uint8_t> Forged(const StatusMessage& message) {
        std::vector<uint8_t> buffer(1024, 0);
        lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
        EXPECT_TRUE(ForgeStatus(forge, uris, message));
        // The atom's header holds the size of its body; the total adds the 8 header bytes, so the
        // vector ends exactly where the atom does. Tests pass this length on as the number of
        // bytes received.
        buffer.resize(lv2_atom_total_size(reinterpret_cast<const LV2_Atom*>(buffer.data())));
        return buffer;
    }

    // The first property with `key` in a forged object.
    static LV2_Atom* PropertyValue(std::vector<uint8_t>& atom, LV2_URID key) {
        // The result points into the vector, so it lets a test change the atom in place, and it
        // dangles once the vector is resized or destroyed.
        auto* object = reinterpret_cast<LV2_Atom_Object*>(atom.data());
        LV2_ATOM_OBJECT_FOREACH(object, property) {
            if (property->key == key) return &property->value;
        }
        return nullptr;
    }

    UridMap urids;
    StatusUris uris{};
    LV2_Atom_Forge forge{};
};

TEST_F(StatusMessageTest, WhatIsForgedReadsBackInEveryField) {
    const StatusMessage sent = Sample();
    const std::vector<uint8_t> atom = Forged(sent);
    EXPECT_EQ(atom.size(), kStatusAtomBytes);
    // A property that was not read would leave its default here, for instance the root, and the
    // comparison with the sent message would fail.
    StatusMessage read = DefaultStatusMessage();
    ASSERT_TRUE(ReadStatus(atom.data(), static_cast<uint32_t>(atom.size()), uris, read));
    EXPECT_TRUE(SameStatus(read, sent));
    // And the settings it stands for select the scale it names.
    const Settings settings = SettingsOf(read);
    EXPECT_EQ(settings.scaleOffsets, ScaleTable[1].offsets);
    EXPECT_EQ(settings.scaleSteps, ScaleTable[1].stepCount);
}

TEST_F(StatusMessageTest, ARequestIsAPatchGetAndNothingElse) {
    uint8_t buffer[64] = {};
    lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
    ASSERT_TRUE(ForgeStatusRequest(forge, uris));
    EXPECT_EQ(lv2_atom_total_size(reinterpret_cast<const LV2_Atom*>(buffer)), kStatusRequestAtomBytes);
    EXPECT_TRUE(IsStatusRequest(buffer, kStatusRequestAtomBytes, uris));
    // The header still announces the full size, so one byte less in the buffer must be enough to
    // refuse the request.
    EXPECT_FALSE(IsStatusRequest(buffer, kStatusRequestAtomBytes - 1, uris));  // cut short
    std::vector<uint8_t> status = Forged(Sample());
    // Both kinds are atom objects and differ in their object type, so each reader has to check
    // that type and refuse the other's message.
    EXPECT_FALSE(IsStatusRequest(status.data(), static_cast<uint32_t>(status.size()), uris));
    StatusMessage untouched = Sample();
    EXPECT_FALSE(ReadStatus(buffer, kStatusRequestAtomBytes, uris, untouched));
    EXPECT_FALSE(IsStatusRequest(nullptr, 0, uris));
}

// Each case spoils one property of a forged message; the rest still reads, the spoilt one keeps its value.
TEST_F(StatusMessageTest, APropertyOfTheWrongTypeSizeOrRangeKeepsItsValue) {
    struct Case {
        const char* name;
        // URIDs are known once mapped at run time, so a case names the member that holds its key.
        // The same pointer later tells which field is expected to keep its value.
        LV2_URID StatusUris::*key;
        // A plain function pointer takes lambdas without captures, which is why the URIDs come in
        // as an argument.
        void (*spoil)(LV2_Atom& value, const StatusUris& uris);
    };
    // The limits are taken at their first bad value: kScaleCount is one past the last scale, and
    // 12 one past root 11. The short int keeps the walk intact, because sizes 4 and 2 both pad to
    // 8 and the next property is found where it was. The far-out note spoils element 1 alone, yet
    // the whole vector is refused.
    const Case cases[] = {
        {"scale beyond the table", &StatusUris::scale,
         [](LV2_Atom& v, const StatusUris&) { reinterpret_cast<LV2_Atom_Int&>(v).body = kScaleCount; }},
        {"root 12", &StatusUris::root, [](LV2_Atom& v, const StatusUris&) { reinterpret_cast<LV2_Atom_Int&>(v).body = 12; }},
        {"negative track count", &StatusUris::trackCount,
         [](LV2_Atom& v, const StatusUris&) { reinterpret_cast<LV2_Atom_Int&>(v).body = -1; }},
        {"scale as a float", &StatusUris::scale, [](LV2_Atom& v, const StatusUris& u) { v.type = u.atomFloat; }},
        {"pitch as an int", &StatusUris::currentHz, [](LV2_Atom& v, const StatusUris& u) { v.type = u.atomInt; }},
        {"pitch not a number", &StatusUris::currentHz,
         [](LV2_Atom& v, const StatusUris&) { reinterpret_cast<LV2_Atom_Float&>(v).body = NAN; }},
        {"short int", &StatusUris::detectedNote, [](LV2_Atom& v, const StatusUris&) { v.size = 2; }},
        {"notes of floats", &StatusUris::notes,
         [](LV2_Atom& v, const StatusUris& u) { reinterpret_cast<LV2_Atom_Vector&>(v).body.child_type = u.atomFloat; }},
        {"a note far out", &StatusUris::notes,
         [](LV2_Atom& v, const StatusUris&) { reinterpret_cast<int32_t*>(&reinterpret_cast<LV2_Atom_Vector&>(v).body + 1)[1] = 1 << 30; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> atom = Forged(Sample());
        LV2_Atom* value = PropertyValue(atom, uris.*c.key);
        ASSERT_NE(value, nullptr) << c.name;
        c.spoil(*value, uris);
        // Every field that a case spoils, and mode as well, must differ here from the sample, or a
        // kept value could not be told from one that was read. The third note is 0 to go with a
        // track count of 2.
        StatusMessage before = Sample();
        before.mode = 0;  // differs from what the atom says
        before.scale = 4;
        before.root = 2;
        before.trackCount = 2;
        before.notes[2] = 0;
        before.currentHz = 100.0f;
        before.detectedNote = 40;
        StatusMessage read = before;
        // One bad property does not fail the message: the call still returns true.
        ASSERT_TRUE(ReadStatus(atom.data(), static_cast<uint32_t>(atom.size()), uris, read)) << c.name;
        EXPECT_EQ(read.mode, 1) << c.name << ": the other properties are read";
        StatusMessage expected = Sample();
        if (c.key == &StatusUris::scale) expected.scale = before.scale;
        if (c.key == &StatusUris::root) expected.root = before.root;
        // The count of -1 is refused and stays 2, while the notes 60, 64, 67 are read. The third
        // lies beyond two voices, so the result is 60, 64, 0.
        if (c.key == &StatusUris::trackCount) {
            expected.trackCount = before.trackCount;
            expected.notes[2] = 0;  // beyond the voice count: empty
        }
        if (c.key == &StatusUris::currentHz) expected.currentHz = before.currentHz;
        if (c.key == &StatusUris::detectedNote) expected.detectedNote = before.detectedNote;
        // The notes are kept as a block: the count becomes 3 from the atom, but the notes stay 60,
        // 64, 0 as they were before.
        if (c.key == &StatusUris::notes) std::memcpy(expected.notes, before.notes, sizeof expected.notes);
        EXPECT_TRUE(SameStatus(read, expected)) << c.name;
    }
}

TEST_F(StatusMessageTest, ObjectsCutShortOrOfAnotherKindAreNotRead) {
    const std::vector<uint8_t> atom = Forged(Sample());
    const auto size = static_cast<uint32_t>(atom.size());
    const StatusMessage before = DefaultStatusMessage();
    struct Case {
        const char* name;
        // The number of bytes handed to the reader, apart from the size the atom's own header
        // claims.
        uint32_t size;
        void (*spoil)(std::vector<uint8_t>& atom, const StatusUris& uris);
    };
    // The first two cases leave the bytes intact and shorten the buffer: 8 bytes too few, then 4
    // where the header alone takes 8. In the last, a size of 4 cannot hold the 8 bytes of object
    // id and type.
    const Case cases[] = {
        {"buffer shorter than the atom", size - 8, [](std::vector<uint8_t>&, const StatusUris&) {}},
        {"buffer shorter than a header", 4, [](std::vector<uint8_t>&, const StatusUris&) {}},
        {"not an object", size,
         [](std::vector<uint8_t>& a, const StatusUris& u) { reinterpret_cast<LV2_Atom*>(a.data())->type = u.atomInt; }},
        {"another class", size,
         [](std::vector<uint8_t>& a, const StatusUris& u) { reinterpret_cast<LV2_Atom_Object*>(a.data())->body.otype = u.patchGet; }},
        {"object size below its body", size,
         [](std::vector<uint8_t>& a, const StatusUris&) { reinterpret_cast<LV2_Atom*>(a.data())->size = 4; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> spoilt = atom;
        c.spoil(spoilt, uris);
        StatusMessage read = before;
        EXPECT_FALSE(ReadStatus(spoilt.data(), c.size, uris, read)) << c.name;
        EXPECT_TRUE(SameStatus(read, before)) << c.name;
    }
    // A property whose size runs past the object ends the reading there: what came before counts.
    std::vector<uint8_t> overrun = atom;
    LV2_Atom* notes = PropertyValue(overrun, uris.notes);
    ASSERT_NE(notes, nullptr);
    notes->size = 100000;
    StatusMessage read = before;
    ASSERT_TRUE(ReadStatus(overrun.data(), size, uris, read));
    // This relies on the forge writing the root ahead of the notes. With the order swapped, the
    // root would be lost behind the overrun and keep its default.
    EXPECT_EQ(read.root, 9);
    EXPECT_EQ(read.notes[0], 0);
}

// The notify port at every capacity a host may give: a sequence within the
// capacity holding either the whole, readable event or nothing, and not a byte
// written past the buffer.
TEST_F(StatusMessageTest, AtEveryCapacityTheSequenceHoldsTheWholeEventOrNone) {
    const StatusMessage sent = Sample();
    const LV2_URID chunk = urids.map.map(urids.map.handle, LV2_ATOM__Chunk);
    constexpr uint8_t kUntouched = 0xA5;
    constexpr size_t kGuardBytes = 128;
    for (uint32_t capacity = 0; capacity <= 400; ++capacity) {
        // The cast gives both list elements one type, which the loop needs to deduce it. A null
        // message asks for an empty sequence.
        for (const StatusMessage* message : {&sent, static_cast<const StatusMessage*>(nullptr)}) {
            // The capacity does not count the port's own 8-byte atom header, so the buffer is that
            // much larger.
            const size_t bufferBytes = sizeof(LV2_Atom) + capacity;
            // Words of 64 bits give the 8-byte alignment atoms need. The size is rounded up: at
            // capacity 1, 9 + 128 bytes become 18 words, or 144 bytes.
            std::vector<uint64_t> storage((bufferBytes + kGuardBytes + 7) / 8);
            auto* bytes = reinterpret_cast<uint8_t*>(storage.data());
            std::memset(bytes, kUntouched, storage.size() * 8);
            auto* port = reinterpret_cast<LV2_Atom_Sequence*>(bytes);
            // An LV2 host hands over an output port in this state: the type is a chunk and the
            // size is the room available. The writer must read the capacity from here before it
            // overwrites the header.
            port->atom = LV2_Atom{capacity, chunk};
            const bool written = WriteStatusSequence(forge, uris, *port, message);
            const std::string where = "capacity " + std::to_string(capacity) + (message ? "" : ", no message");
            for (size_t b = bufferBytes; b < storage.size() * 8; ++b) {
                ASSERT_EQ(bytes[b], kUntouched) << where << ": written past the buffer at byte " << b;
            }
            // The switch comes at capacity 336, since 336 + 8 is the minimum of 344; at 335 the
            // sequence stays empty.
            EXPECT_EQ(written, message != nullptr && capacity + sizeof(LV2_Atom) >= kNotifyMinimumBytes) << where;
            if (capacity < sizeof(LV2_Atom_Sequence_Body)) {
                EXPECT_EQ(port->atom.type, chunk) << where << ": too small for a sequence, left alone";
                continue;
            }
            ASSERT_EQ(port->atom.type, uris.atomSequence) << where;
            ASSERT_LE(port->atom.size, capacity) << where;
            ASSERT_GE(port->atom.size, sizeof(LV2_Atom_Sequence_Body)) << where;
            int events = 0;
            uint32_t offset = sizeof(LV2_Atom_Sequence_Body);
            const auto* body = reinterpret_cast<const uint8_t*>(&port->body);
            // The walk is done by hand so that an event's header and then its body are checked
            // against the sequence size before they are read.
            while (offset < port->atom.size) {
                ASSERT_LE(offset + sizeof(LV2_Atom_Event), port->atom.size) << where << ": an event header cut short";
                const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + offset);
                const uint32_t atomBytes = static_cast<uint32_t>(sizeof(LV2_Atom)) + event->body.size;
                ASSERT_LE(offset + sizeof(event->time) + atomBytes, port->atom.size) << where << ": an event cut short";
                EXPECT_EQ(event->time.frames, 0) << where;
                EXPECT_EQ(atomBytes, kStatusAtomBytes) << where;
                StatusMessage read = DefaultStatusMessage();
                EXPECT_TRUE(ReadStatus(&event->body, atomBytes, uris, read)) << where;
                EXPECT_TRUE(SameStatus(read, sent)) << where;
                // Every property, the notes' vector too, lies within the object.
                const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
                LV2_ATOM_OBJECT_FOREACH(object, property) {
                    const auto end = reinterpret_cast<const uint8_t*>(&property->value) + sizeof(LV2_Atom) +
                                     property->value.size;
                    EXPECT_LE(end, reinterpret_cast<const uint8_t*>(&event->body) + atomBytes) << where;
                }
                ++events;
                // Events start at multiples of 8, so the atom's size is rounded up. From offset 8,
                // 8 bytes of time and 320 of atom lead to 336, which ends the loop.
                offset += static_cast<uint32_t>(sizeof(event->time)) + ((atomBytes + 7u) & ~7u);
            }
            EXPECT_EQ(events, written ? 1 : 0) << where;
        }
    }
}

TEST_F(StatusMessageTest, TheForgeWritesNothingOfAMessageThatDoesNotFit) {
    for (uint32_t room = 0; room <= kStatusAtomBytes; room += 4) {
        // The forge is told of `room` bytes while the vector has 64 more, so a write past the room
        // lands in memory the test can check.
        std::vector<uint8_t> buffer(room + 64, 0xA5);
        lv2_atom_forge_set_buffer(&forge, buffer.data(), room);
        EXPECT_EQ(ForgeStatus(forge, uris, Sample()), room >= kStatusAtomBytes) << room;
        if (room < kStatusAtomBytes) {
            EXPECT_EQ(forge.offset, 0u) << room;
            // An offset of 0 alone could come from writing and then rewinding; the unchanged bytes
            // show that the room is checked before the first write.
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xA5; })) << room;
        }
    }
    // The port declares the least buffer that carries one event.
    PortInfo notify;
    DescribePort(kNotifyOut, notify, nullptr);
    EXPECT_EQ(MinimumBytesOf(notify), kNotifyMinimumBytes);
    EXPECT_EQ(kNotifyMinimumBytes, 344u);  // 16 of sequence header, 8 of time, the 320-byte object
}

TEST(StatusPacer, NeverMoreThanThirtyInASecondAndNothingWhileUnchanged) {
    for (int32_t rate : {22050, 44100, 48000, 96000}) {
        StatusPacer pacer(rate);
        StatusMessage now = DefaultStatusMessage();
        std::vector<int64_t> sent;
        int64_t frame = 0;
        // The uneven sizes make the interval run out in the middle of blocks. Seven blocks add up
        // to 5630 frames, so 4000 steps give about 3.2 million, some 33 seconds even at 96000.
        const uint32_t blocks[] = {1, 64, 300, 1024, 17, 4096, 128};
        for (int step = 0; step < 4000; ++step) {
            const uint32_t block = blocks[step % 7];
            pacer.Elapse(block);
            frame += block;
            now.currentHz = static_cast<float>(step);  // changes in every block
            // The order matters: time is added first, then the pacer is asked, and it is told of a
            // message just when one goes out, as that starts the next interval.
            if (pacer.Due(now)) {
                pacer.Sent(now);
                sent.push_back(frame);
            }
        }
        ASSERT_GT(sent.size(), 30u) << rate;
        for (size_t i = 30; i < sent.size(); ++i) {
            // Messages i - 30 and i are the ends of a run of 31. The comparison is strict: at
            // 48000, thirty gaps of exactly 1600 frames make 48000 and would fail.
            EXPECT_GT(sent[i] - sent[i - 30], rate) << rate << ": 31 messages within a second";
        }
        // A change held back by the rate goes out once the interval has passed.
        pacer.Elapse(pacer.Interval());
        // A change is still waiting here because of how the block sizes end: after the last 4096
        // come 128, 1, 64 and 300, together 493 frames, less than the 735 of a thirtieth of a
        // second at 22050. Other sizes or another step count could leave nothing to send.
        ASSERT_TRUE(pacer.Due(now)) << rate;
        pacer.Sent(now);
        // Unchanged: nothing, however long; a request or a restart: one.
        for (int step = 0; step < 100; ++step) {
            pacer.Elapse(4096);
            EXPECT_FALSE(pacer.Due(now)) << rate;
        }
        pacer.Request();
        ASSERT_TRUE(pacer.Due(now));
        pacer.Sent(now);
        // A restart makes a message due at once, although one was sent just before and no frames
        // have passed.
        pacer.Restart();
        EXPECT_TRUE(pacer.Due(now)) << "right after a restart, before any audio";
        pacer.Sent(now);
        // A request waits for the interval.
        pacer.Request();
        // One frame short of the interval is too early and the full interval is enough, so the
        // limit itself counts as passed.
        pacer.Elapse(pacer.Interval() - 1);
        EXPECT_FALSE(pacer.Due(now));
        pacer.Elapse(1);
        EXPECT_TRUE(pacer.Due(now));
    }
}

TEST_F(StatusMessageTest, TheViewShowsMessagesAndSettingControls) {
    StatusView view(uris);
    // The reference is taken once and shows later events too, as the view updates these texts in
    // place; the same goes for the marks below.
    const ViewTexts& texts = view.Texts();
    // Before any message: the defaults, no pitch.
    EXPECT_STREQ(texts.lines[1], "C D E F G A B");
    EXPECT_STREQ(texts.lines[3], "-");
    EXPECT_STREQ(texts.lines[4], "-");

    const std::vector<uint8_t> atom = Forged(Sample());
    // The result tells whether anything shown has changed, so a repeated message gives false.
    EXPECT_TRUE(view.PortEvent(kNotifyOut, static_cast<uint32_t>(atom.size()), uris.eventTransfer, atom.data()));
    EXPECT_FALSE(view.PortEvent(kNotifyOut, static_cast<uint32_t>(atom.size()), uris.eventTransfer, atom.data()))
        << "the same message changes nothing";
    EXPECT_STREQ(texts.lines[1], "A B C D E F G#");
    // The cents are measured from 440 Hz: 1200 * log2(439.29 / 440) is about -2.8.
    EXPECT_STREQ(texts.lines[3], "A4 -2.8 cents (439.29 Hz)");
    // The keys: A harmonic minor's notes; the input's A; the chord's notes.
    const KeyMarks& marks = view.Marks();
    // Marks are indexed by pitch class, with C as 0. From root 9 the steps wrap at 12, so the
    // raised seventh, 9 + 11 = 20, becomes 8, the G#.
    for (int pc : {9, 11, 0, 2, 4, 5, 8}) EXPECT_TRUE(marks.inScale[pc]) << pc;
    for (int pc : {1, 3, 6, 7, 10}) EXPECT_FALSE(marks.inScale[pc]) << pc;
    for (int pc = 0; pc < 12; ++pc) EXPECT_EQ(marks.detected[pc], pc == 9) << pc;
    const StatusSnapshot snapshot = Sample();
    for (int t = 0; t < 3; ++t) {
        EXPECT_TRUE(marks.chord[GeneratedChordNote(SettingsOf(snapshot), t, snapshot.notes[t], 57) % 12]) << t;
    }

    // A control port event: the scale follows at once.
    const float blues = 7.0f;
    // Protocol 0 is LV2's plain float for a control port. The root stays at the A of the last
    // message, so the new scale is spelled from A.
    EXPECT_TRUE(view.PortEvent(kScale, sizeof blues, 0, &blues));
    EXPECT_STREQ(texts.lines[1], "A C D D# E G");
    // Out of range or not a setting: clamped, or ignored.
    const float huge = 1000.0f;
    // With 1000 clamped to the last scale, nothing changes just because 7 is that scale and is
    // already selected. A longer scale table would turn this result around.
    EXPECT_FALSE(view.PortEvent(kScale, sizeof huge, 0, &huge));
    EXPECT_FALSE(view.PortEvent(kInputGain, sizeof huge, 0, &huge));
    // Two bytes are too few for a float, so the value is refused before it is used.
    EXPECT_FALSE(view.PortEvent(kScale, 2, 0, &huge));
    // Detection off: said so, no input note on the keys.
    const float off = 0.0f;
    EXPECT_TRUE(view.PortEvent(kPitchDetect, sizeof off, 0, &off));
    EXPECT_STREQ(texts.lines[3], "detector off");
    for (bool detected : marks.detected) EXPECT_FALSE(detected);
}

}  // namespace
}  // namespace zk::lv2
