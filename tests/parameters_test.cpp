// The descriptor as a host reads it, the value texts, and parameter intake.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "harmony/pitch.h"
#include "harmony/scales.h"
#include "machine_fixture.h"
#include "ui/status_text.h"

namespace zk {
namespace {

using test::MakeMachine;

// Reads the descriptor through the library's exported getInfo, as a host would, and compares it
// with literals. Seven global and three track parameters make the ten rows checked below, globals
// first.
TEST(Descriptor, ReadThroughTheLoadedLibraryMatchesTheTable) {
    const PluginLibrary& library = test::BuiltLibrary();
    ASSERT_NE(library.getInfo, nullptr);
    const MachineDescriptor* d = library.getInfo();
    // Compares addresses, not contents: a second call has to hand out the very same descriptor.
    ASSERT_EQ(d, library.getInfo());
    const int32_t fields[] = {d->type, d->version, d->flags, d->minTracks, d->maxTracks,
                              d->globalParamCount, d->trackParamCount, d->extraCount, d->reserved};
    const int32_t expected[] = {2, 32, 16, 1, 16, 7, 3, 0, 0};
    for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i], expected[i]) << i;
    EXPECT_EQ(d->extraTable, nullptr);
    EXPECT_STREQ(d->name, "zk chord");
    EXPECT_STREQ(d->shortName, "chord");
    EXPECT_STREQ(d->author, "Ossi Quarnberg");
    EXPECT_STREQ(d->commands, "Open status dialog...\nAbout zk chord...");

    // Written out apart from boundary/parameters.cpp on purpose, as the Microsoft-ABI host keeps its own.
    const ParameterDescriptor table[10] = {
        {2, "PitchDtct", "Pitch detector enable", 0, 1, 255, 2, 1},
        {2, "Mode", "Mode", 0, 1, 255, 2, 1},
        {2, "Root", "Root", 0, 11, 255, 2, 0},
        {2, "Scale", "Scale", 0, 7, 255, 2, 0},
        {2, "ScaleShift", "Scale Shift", 0, 7, 255, 2, 0},
        {2, "VonkHack", "Vonk's Hack", 0, 1, 255, 2, 1},
        {0, "BaseNote", "Base Note", 1, 156, 0, 0, 0},
        {0, "Note", "Note", 1, 156, 0, 0, 0},
        {2, "Velocity", "Trigger velocity", 0, 128, 255, 0, 128},
        {2, "Detune", "Detune", 0, 128, 255, 2, 64},
    };
    // parameters holds pointers, hence the extra dereference. Rows 0 to 6 are the globals and 7 to
    // 9 the per-track ones, and these indices are also what the value texts are asked by.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(table[i].name);
        const ParameterDescriptor& p = *d->parameters[i];
        EXPECT_EQ(p.type, table[i].type);
        EXPECT_STREQ(p.name, table[i].name);
        EXPECT_STREQ(p.description, table[i].description);
        EXPECT_EQ(p.minValue, table[i].minValue);
        EXPECT_EQ(p.maxValue, table[i].maxValue);
        EXPECT_EQ(p.noValue, table[i].noValue);
        EXPECT_EQ(p.flags, table[i].flags);
        EXPECT_EQ(p.defaultValue, table[i].defaultValue);
    }
}

// A host writes raw bytes through globalValues and trackValues, so both must point at the
// machine's own structs, without padding. Seven one-byte globals put baseNote, the last, at offset
// 6; sixteen tracks of three bytes put the last detune at 16 * 3 - 1 = 47.
TEST(Descriptor, ParameterBlocksHaveNoGapsInsideTheMachine) {
    auto machine = MakeMachine();
    const auto* global = reinterpret_cast<const uint8_t*>(machine->globalValues);
    const auto* tracks = reinterpret_cast<const uint8_t*>(machine->trackValues);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&machine->globalParams.baseNote), global + 6);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&machine->trackParams[15].detune), tracks + 47);
}

TEST(ValueTexts, EveryParameterGivesItsText) {
    // Switches take nonzero values as on, so -7 reads "Enable". A root or scale outside its table
    // gives "...", while notes, velocity and indices outside 0 to 9 give null. Detune is shown
    // relative to its centre 64: 100 becomes 36 cents.
    const struct { int32_t index, value; const char* text; } cases[] = {
        {0, 0, "Disable"}, {0, 1, "Enable"}, {0, -7, "Enable"},
        {1, 0, "PitchShift"}, {1, 5, "Harmonizer"},
        {2, 0, "C"}, {2, 1, "C#"}, {2, 11, "B"}, {2, 12, "..."}, {2, -1, "..."},
        {3, 0, "Diatonic"}, {3, 5, "Dbl.Harm.Major"}, {3, 7, "Blues"}, {3, 8, "..."},
        {4, 0, "0"}, {4, -3, "0"}, {4, 3, "+3"}, {4, 7, "+7"},
        {5, 0, "Off"}, {5, 1, "On"},
        {9, 64, "0 cents"}, {9, 0, "-64 cents"}, {9, 128, "64 cents"}, {9, 100, "36 cents"},
        {6, 1, nullptr}, {7, 0x4A, nullptr}, {8, 128, nullptr}, {10, 0, nullptr}, {-1, 0, nullptr},
        {INT_MIN, 0, nullptr},
    };
    auto machine = MakeMachine();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + "," + std::to_string(c.value));
        const char* text = machine->DescribeParameterValue(c.index, c.value);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        }
    }
}

// The pointer from the first call is kept on purpose: after the second call it must be the same
// address, now reading "+3". A caller therefore has to use or copy a formatted text before asking
// for the next one.
TEST(ValueTexts, FormattedTextsShareOneBufferThatNoValueOverruns) {
    const char* detune = DescribeParameterText(9, 0);
    EXPECT_STREQ(detune, "-64 cents");
    EXPECT_EQ(DescribeParameterText(4, 3), detune);
    EXPECT_STREQ(detune, "+3");
    // Values at both ends of the 32-bit range give the longest texts and would overflow if the
    // centre were subtracted in 32 bits.
    for (int32_t value : {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 63}) {
        SCOPED_TRACE(value);
        for (int32_t index : {4, 9}) {
            const char* text = DescribeParameterText(index, value);
            ASSERT_NE(text, nullptr);
            // Fewer than 16 characters leaves room for the terminator in 16 bytes. The full
            // "-2147483712 cents" has 17 characters and cannot fit, which is why the last check
            // looks only at how the text begins.
            EXPECT_LT(std::strlen(text), 16u);
        }
    }
    // In 64 bits: INT_MIN - 64 keeps its sign and leading digits.
    EXPECT_EQ(std::string(DescribeParameterText(9, INT_MIN)).rfind("-2147483712", 0), 0u);
}

// Writes every byte as a host does: the given ones, the rest at their no-value.
struct Update {
    ParameterUpdate bytes;
    // The bytes go into the machine's own structs first and ApplyParameters then reads them from
    // there, so the order matters. All tracks are copied whatever the track count; choosing which
    // ones count is left to the machine.
    void Apply(ChordMachine& machine) const {
        machine.globalParams = bytes.global;
        std::copy(bytes.tracks.begin(), bytes.tracks.end(), machine.trackParams);
        machine.ApplyParameters();
    }
};

// The state is recorded after one idle update, and a second one must leave it bit for bit the
// same. The accessors return references to live state, so the copies are needed: without them the
// state would be compared with itself.
TEST(ParameterIntake, AnAllNoValueUpdateChangesNothing) {
    auto machine = MakeMachine();
    machine->SetTrackCount(16);
    Update{}.Apply(*machine);
    const Settings before = machine->signalPath.CurrentSettings();
    const VoiceParams voices = machine->signalPath.Voices();
    const PitchTracker tracker = machine->signalPath.Tracker();
    Update{}.Apply(*machine);
    EXPECT_EQ(0, std::memcmp(&before, &machine->signalPath.CurrentSettings(), sizeof before));
    EXPECT_EQ(0, std::memcmp(&voices, &machine->signalPath.Voices(), sizeof voices));
    EXPECT_EQ(0, std::memcmp(&tracker, &machine->signalPath.Tracker(), sizeof tracker));
}

TEST(ParameterIntake, GlobalBytesBecomeSettings) {
    auto machine = MakeMachine();
    Update u;
    // The values stand in descriptor order: detector, mode, root, scale, scale shift, hack, base
    // note. Root 9, scale 7 and shift 3 differ from one another, so a mix-up between these fields
    // would show.
    u.bytes.global = GlobalParams{0, 0, 9, 7, 3, 0, kNoteNoValue};
    u.Apply(*machine);
    // A reference, so the checks after the later updates see the new state without fetching it
    // again.
    const Settings& s = machine->signalPath.CurrentSettings();
    EXPECT_EQ(s.PitchDtct, 0);
    EXPECT_EQ(s.Mode, 0);
    EXPECT_EQ(s.Root, 9);
    EXPECT_EQ(s.Scale, 7);
    EXPECT_EQ(s.scaleSteps, 6);
    EXPECT_EQ(s.scaleOffsets, ScaleTable[7].offsets);
    EXPECT_EQ(s.ScaleShift, 3);
    EXPECT_EQ(s.VonkHack, 0);
    // A scale byte that names no scale keeps the one selected before.
    for (uint8_t bad : {uint8_t{8}, uint8_t{200}}) {
        // 8 is the first byte past the last scale, 7, and 200 lies far beyond it. Neither is the
        // no-value 255, so they must be turned down by a range check and not by the no-value rule.
        Update v;
        v.bytes.global.scale = bad;
        v.Apply(*machine);
        EXPECT_EQ(s.Scale, 7);
        EXPECT_EQ(s.scaleOffsets, ScaleTable[7].offsets);
    }
}

// The low four bits of a note byte count from 1 within the octave held in the high four, so 0x4A
// is 10 + 12 * 4 - 1 = 57, the A at 440 Hz. All three frequencies of the tracker are set together,
// which leaves it with a steady history instead of one that has to build up.
TEST(ParameterIntake, BaseNoteSetsOrClearsTheTrackerWhateverTheDetector) {
    for (uint8_t detector : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int{detector});
        auto machine = MakeMachine();
        Update u;
        u.bytes.global.pitchDtct = detector;
        u.bytes.global.baseNote = 0x4A;
        u.Apply(*machine);
        EXPECT_EQ(machine->signalPath.Tracker().detectedNote, 57);
        EXPECT_EQ(machine->signalPath.Tracker().currentHz, 440.00006f);
        EXPECT_EQ(machine->signalPath.Tracker().previousHz, 440.00006f);
        EXPECT_EQ(machine->signalPath.Tracker().earlierHz, 440.00006f);
        // The no-value of the base note is 0, not 255, so this byte does act: it empties the whole
        // history and the note.
        u.bytes.global.baseNote = 255;
        u.Apply(*machine);
        EXPECT_EQ(machine->signalPath.Tracker().detectedNote, 0);
        EXPECT_EQ(machine->signalPath.Tracker().currentHz, 0.0f);
        EXPECT_EQ(machine->signalPath.Tracker().previousHz, 0.0f);
        EXPECT_EQ(machine->signalPath.Tracker().earlierHz, 0.0f);
    }
}

TEST(ParameterIntake, TrackBytesBecomeVoiceParameters) {
    auto machine = MakeMachine();
    machine->SetTrackCount(4);
    Update u;
    // Amplitude is velocity / 128, so 64 gives 0.5 and 1 gives 0.0078125. The detune ratio is
    // 2^((detune - 64) / 1200): 0 lies 64 cents down, at about 0.9637.
    const struct { uint8_t velocity, detune; float amplitude, detuneRatio; } cases[] = {
        {128, 64, 1.0f, 1.0f}, {64, 0, 0.5f, 0.9637071f}, {0, 128, 0.0f, 1.0376596f},
        {1, 100, 0.0078125f, 1.0210121f},
    };
    for (int t = 0; t < 4; ++t) u.bytes.tracks[t] = TrackParams{0x4A, cases[t].velocity, cases[t].detune};
    u.Apply(*machine);
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(machine->signalPath.Voices().voiceAmplitude[t], cases[t].amplitude);
        EXPECT_FLOAT_EQ(machine->signalPath.Voices().voiceDetune[t], cases[t].detuneRatio);
        EXPECT_EQ(machine->signalPath.Voices().voiceNote[t], 57);
        EXPECT_EQ(machine->signalPath.Voices().voiceFrequency[t], 440.00006f);
    }
    // The loop above allows a few units of rounding; the centre detune has to give exactly 1.
    EXPECT_EQ(machine->signalPath.Voices().voiceDetune[0], 1.0f);
    // A note-off on track 2 leaves its amplitude and detune.
    Update off;
    // Velocity and detune stay at their no-value here. Track 2 was set up with velocity 0 and
    // detune 128, so 0.0 and 1.0376596 are the values to be kept, while its note and frequency
    // drop to 0.
    off.bytes.tracks[2].note = kNoteOff;
    off.Apply(*machine);
    EXPECT_EQ(machine->signalPath.Voices().voiceFrequency[2], 0.0f);
    EXPECT_EQ(machine->signalPath.Voices().voiceNote[2], 0);
    EXPECT_EQ(machine->signalPath.Voices().voiceAmplitude[2], 0.0f);
    EXPECT_FLOAT_EQ(machine->signalPath.Voices().voiceDetune[2], 1.0376596f);
}

// All sixteen tracks receive bytes but the count is 3, so tracks 3 to 15 must still show a new
// machine's note 0 and amplitude 1. The byte 0x51 stands for note 1 + 12 * 5 - 1 = 60.
TEST(ParameterIntake, OnlyTracksBelowTheTrackCountAreRead) {
    auto machine = MakeMachine();
    machine->SetTrackCount(3);
    Update u;
    for (int t = 0; t < 16; ++t) u.bytes.tracks[t] = TrackParams{0x51, 64, 100};
    u.Apply(*machine);
    for (int t = 0; t < 16; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(machine->signalPath.Voices().voiceNote[t], t < 3 ? 60 : 0);
        EXPECT_EQ(machine->signalPath.Voices().voiceAmplitude[t], t < 3 ? 0.5f : 1.0f);
    }
}

// A status-window reader copying under the lock sees every update whole: the
// updates below always write the same note into all 16 voices and a matching root.
TEST(ParameterIntakeConcurrent, ASnapshotSeesAllOfAnUpdateOrNone) {
    auto machine = MakeMachine();
    machine->SetTrackCount(16);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const StatusSnapshot s = machine->statusSource.CopyStatusSnapshot();
            for (int t = 1; t < 16; ++t) {
                if (s.notes[t] != s.notes[0]) torn.fetch_add(1);
            }
            // The updates below use notes 12 to 107, so note 0 means that none has arrived yet and
            // the root cannot be compared.
            if (s.notes[0] != 0 && s.root != s.notes[0] % 12) torn.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        Update u;
        // The low four bits run from 1 to 12 and never carry into the octave. For i = 13 the code
        // is 0x11 + 5 * 16 + 1 = 0x62, note 2 + 72 - 1 = 73, root 1.
        const uint8_t code = static_cast<uint8_t>(0x11 + (i % 8) * 16 + (i % 12));
        const NoteNumber note = (code & 15) + 12 * (code >> 4) - 1;
        u.bytes.global.root = static_cast<uint8_t>(note % 12);
        for (int t = 0; t < 16; ++t) u.bytes.tracks[t].note = code;
        u.Apply(*machine);
    }
    // Must come before the join, since the reader loops until it sees the flag. The count is final
    // only once the thread has ended.
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace zk
