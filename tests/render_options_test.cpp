// The render tool's command line: parsing, note names, and the resolution of
// named and raw settings against the loaded library's own parameter table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harmony/note_names.h"
#include "harmony/pitch.h"
#include "tools/render/render.h"
#include "tools/render/render_options.h"

namespace zk::render {
namespace {

using Args = std::vector<std::string>;

// Shares one parameter catalog among its tests. It is loaded from the library once and then only
// read, so the tests do not depend on their order.
class RenderOptionsTest : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the suite's first test. The outcome is only stored here;
    // SetUp() turns a failure into a failed test with its message.
    static void SetUpTestSuite() {
        std::string error;
        loaded_ = LoadParameterCatalog("", catalog_, error);
        loadError_ = error;
    }

    // A fatal failure in SetUp() keeps the test body from running, so no test reads a catalog that
    // failed to load.
    void SetUp() override { ASSERT_TRUE(loaded_) << loadError_; }

    // Both steps, as the tool runs them; the first error wins.
    static std::string ErrorOf(const Args& args, ParameterPlan* plan = nullptr) {
        // Returns an empty string when both steps succeed. Only options.edits goes on to
        // ResolveParameters(); --at edits are kept in another list, so their mistakes must already
        // be found while parsing.
        const RenderOptions options = ParseRenderOptions(args);
        if (!options.error.empty()) return options.error;
        ParameterPlan local;
        std::string error;
        // The outcome is read from the error text, not the return value. Without a plan from the
        // caller, the result goes into a local one and is dropped.
        ResolveParameters(options.edits, catalog_, plan != nullptr ? *plan : local, error);
        return error;
    }

    static ParameterCatalog catalog_;
    static bool loaded_;
    static std::string loadError_;
};

// Static data members that are not inline need a definition outside the class, or the test would
// not link.
ParameterCatalog RenderOptionsTest::catalog_;
// Stays false until the catalog has loaded, so a skipped load also fails in SetUp().
bool RenderOptionsTest::loaded_ = false;
std::string RenderOptionsTest::loadError_;

// One command line and a fragment its error message must contain.
struct ErrorCase {
    Args args;
    const char* expected;  // part of the message, naming what was wrong
};

TEST_F(RenderOptionsTest, EveryMistakeIsReportedByName) {
    // Most limits are tried just outside their range: root 12, tracks 0 and 17, velocity 129,
    // detune +65, pan 101, lowest pitch 49.9 and 401. For BaseNote 0x4F fails because the low
    // digit of a note code runs from 1 (C) to 12 (B), and 15 is beyond it. Numbers must be the
    // whole argument, so "80Hz" and " 80" are refused, as are NaN and infinity where a level or
    // pitch is expected.
    const ErrorCase cases[] = {
        {{"--root", "H"}, "--root H"},
        {{"--root", "12"}, "Root takes 0..11"},
        {{"--notes", "Z9"}, "'Z9' is not a note"},
        {{"--notes", "C5,,G5"}, "'' is not a note"},
        {{"--notes", "B#9"}, "'B#9' is not a note"},
        {{"--base-note", "C10"}, "'C10' is not a note"},
        {{"--block", "0"}, "--block 0"},
        {{"--block", "many"}, "--block many"},
        {{"--block"}, "--block needs a value"},
        {{"--tracks", "17"}, "--tracks 17: the track count must be 1-16"},
        {{"--tracks", "0"}, "--tracks 0: the track count must be 1-16"},
        {{"--global", "1,1,0,0,0,1"}, "expected 7 comma-separated bytes, got 6"},
        {{"--global", "1,1,0,0,0,1,0,0"}, "expected 7 comma-separated bytes, got 8"},
        {{"--global", "2,1,0,0,0,1,0"}, "PitchDtct takes 0..1"},
        {{"--global", "1,1,0,0,0,1,0x4F"}, "not a note code for BaseNote"},
        {{"--track", "1:0x51,128"}, "expected 3 comma-separated bytes, got 2"},
        {{"--track", "1:0x51,300,64"}, "'300' is not a byte"},
        {{"--track", "0:0x51,128,64"}, "'0' is not a track number"},
        {{"--track", "1=0x51,128,64"}, "expected TRACK:NOTE,VELOCITY,DETUNE"},
        {{"--scale", "Lydian"}, "Scale has no value 'Lydian'"},
        {{"--scale", "8"}, "Scale takes 0..7"},
        {{"--shift", "8"}, "ScaleShift takes 0..7"},
        {{"--mode", "chorus"}, "Mode has no value 'chorus'"},
        {{"--detect", "maybe"}, "PitchDtct has no value 'maybe'"},
        {{"--velocity", "1=129"}, "Velocity takes 0..128"},
        {{"--velocity", "1"}, "expected TRACK=VALUE"},
        {{"--detune", "2=+65"}, "Detune takes -64..64 cents"},
        {{"--detune", "17=0"}, "'17' is not a track number"},
        {{"--rate", "0"}, "--rate 0"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--at", "soon", "root=A"}, "--at soon root=A: the time must be seconds"},
        {{"--at", "0:1", "root=A"}, "BAR:BEAT counts from 1:1"},
        {{"--at", "2", "rate=96000"}, "rate is not a parameter"},
        {{"--at", "2", "root"}, "expected NAME=VALUE"},
        {{"--at", "2"}, "needs NAME=VALUE after the time"},
        {{"--at", "2", "root=H"}, "--at 2 root=H"},
        {{"--midi-channel", "17"}, "the channel is 1 to 16, or omni"},
        {{"--tempo", "0"}, "the tempo is 1 to 1000"},
        {{"--raw=1"}, "--raw takes no value"},
        {{"in.wav"}, "no output file"},
        {{"a.wav", "b.wav", "c.wav"}, "too many files"},
        {{"--out-dir", "x", "a.wav", "b.wav"}, "--out-dir is for the demo"},
        {{"--input-gain", "loud"}, "--input-gain loud: expected a level in dB (e.g. -6 or +12.5) or auto"},
        {{"--input-gain", "61"}, "--input-gain 61: the level must be -120 to +60 dB"},
        {{"--input-gain", "inf"}, "--input-gain inf: expected a level in dB"},
        {{"--input-gain", "6 dB"}, "--input-gain 6 dB: expected a level in dB"},
        {{"--input-gain"}, "--input-gain needs a value"},
        {{"--output-gain", "loud"}, "--output-gain loud: expected a level in dB (e.g. -6 or +12.5) or auto"},
        {{"--output-gain", "-121"}, "--output-gain -121: the level must be -120 to +60 dB"},
        {{"--output-gain", "dB"}, "--output-gain dB: expected a level in dB"},
        {{"--dry", "on"}, "--dry on: expected a level in dB (e.g. -6 or +12.5) or off"},
        {{"--dry", "nan"}, "--dry nan: expected a level in dB"},
        {{"--dry=-200"}, "--dry -200: the level must be -120 to +60 dB"},
        {{"--format", "mp3"}, "--format mp3: expected float, int16, int24 or int32"},
        {{"--format", "16"}, "--format 16: expected float, int16, int24 or int32"},
        {{"--detector", "yin"}, "--detector yin: expected spectral or periodicity"},
        {{"--formants", "keep"}, "--formants keep: expected shift or preserve"},
        {{"--detector"}, "--detector needs a value"},
        {{"--pan", "2"}, "--pan 2: expected VOICE=PERCENT"},
        {{"--pan", "17=0"}, "'17' is not a track number 1-16"},
        {{"--pan", "1=101"}, "the pan must be a number -100 (left) to 100 (right)"},
        {{"--pan", "1=left"}, "the pan must be a number"},
        {{"--pan", "1=0", "--stereo"}, "--pan writes a stereo output"},
        {{"--input-mix", "both"}, "--input-mix both: expected left or sum"},
        {{"--engine", "psola"}, "--engine psola: expected spectral or live"},
        {{"--lowest-pitch", "49.9"}, "--lowest-pitch 49.9: the lowest pitch must be 50-400 Hz"},
        {{"--lowest-pitch", "401"}, "the lowest pitch must be 50-400 Hz"},
        {{"--lowest-pitch", "80Hz"}, "the lowest pitch must be 50-400 Hz"},
        {{"--lowest-pitch", " 80"}, "the lowest pitch must be 50-400 Hz"},
        {{"--lowest-pitch", "nan"}, "the lowest pitch must be 50-400 Hz"},
        {{"--lowest-pitch"}, "--lowest-pitch needs a value"},
    };
    for (const ErrorCase& c : cases) {
        const std::string error = ErrorOf(c.args);
        // A substring match, so a message may say more than the fragment. No fragment is empty, so
        // a line accepted without an error fails here.
        EXPECT_NE(error.find(c.expected), std::string::npos)
            << "args: " << ::testing::PrintToString(c.args) << "\nerror: " << error;
    }
}

// Lets the tests pass a std::string where the real function takes a pointer and a length. The zk::
// is needed: without it the name would find this wrapper, which takes other arguments.
bool ParseNoteName(const std::string& name, int32_t& code) { return zk::ParseNoteName(name.data(), name.size(), code); }

// A note code holds the octave in the high digit and the semitone plus one in the low digit: A4 is
// octave 4, semitone 9, so 0x4A. A flat or sharp can cross the octave: Cb4 is B3, 0x3C, and B#3 is
// C4, 0x41. Letters may be in either case, so "bb2" is B flat 2, 0x2B.
TEST_F(RenderOptionsTest, NoteNamesBecomeNoteCodes) {
    struct Case { const char* name; int32_t code; };
    const Case cases[] = {
        {"A4", 0x4A}, {"C5", 0x51}, {"E5", 0x55}, {"G5", 0x58}, {"C#5", 0x52}, {"Db5", 0x52},
        {"c0", 0x01}, {"B9", 0x9C}, {"Cb4", 0x3C}, {"B#3", 0x41}, {"bb2", 0x2B},
    };
    for (const Case& c : cases) {
        // Starts at a value that is no expected code, so a success that wrote nothing would show.
        int32_t code = -1;
        EXPECT_TRUE(ParseNoteName(c.name, code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_TRUE(IsNoteCode(code)) << c.name;
    }
    // The tool's names and the machine's note numbers agree: A4 is 57, C5 is 60.
    int32_t a4 = 0, c5 = 0;
    ASSERT_TRUE(ParseNoteName("A4", a4) && ParseNoteName("C5", c5));
    // The number is octave * 12 plus the low digit less one: 0x4A gives 4 * 12 + 9 = 57, 0x51
    // gives 5 * 12 + 0 = 60.
    EXPECT_EQ(NoteCodeToNumber(static_cast<uint8_t>(a4)), 57);
    EXPECT_EQ(NoteCodeToNumber(static_cast<uint8_t>(c5)), 60);

    // Octaves have one digit, so A10 fails. Cb0 would fall below C0 and B#9 above B9, outside the
    // codes. The others lack a letter or an octave, have them in the wrong order, or carry a
    // second or unknown accidental.
    for (const char* bad : {"H4", "C", "A10", "Cb0", "B#9", "A#", "", "4A", "C##4", "Cx4"}) {
        int32_t code = 0;
        EXPECT_FALSE(ParseNoteName(bad, code)) << bad;
    }
}

TEST_F(RenderOptionsTest, NoOptionsGiveTheDescriptorDefaultsAndTheDefaultChord) {
    ParameterPlan plan;
    // An empty command line is valid; ErrorOf() then resolves an empty edit list, so whatever the
    // plan holds comes from defaults.
    ASSERT_EQ(ErrorOf({}, &plan), "");
    for (int i = 0; i < kGlobalParamCount; ++i) {
        EXPECT_EQ(plan.Global(i), catalog_.global[i].defaultValue) << catalog_.global[i].name;
    }
    ASSERT_EQ(plan.trackCount, static_cast<int32_t>(kDefaultChord.size()));
    for (int t = 0; t < kMaxTracks; ++t) {
        // Tracks past the default chord must hold the catalog's no-value note rather than be left
        // unset, which is why the loop runs to kMaxTracks and not just to the track count.
        const int32_t note = t < plan.trackCount ? kDefaultChord[t] : catalog_.track[0].noValue;
        // Track parameters are numbered 0 for note, 1 for velocity and 2 for detune, the order in
        // which --track takes its bytes. Tracks count from 0 here and from 1 in the messages and
        // on the command line.
        EXPECT_EQ(plan.Track(t, 0), note) << "track " << t + 1;
        EXPECT_EQ(plan.Track(t, 1), catalog_.track[1].defaultValue) << "track " << t + 1;
        EXPECT_EQ(plan.Track(t, 2), catalog_.track[2].defaultValue) << "track " << t + 1;
    }
}

// The library's own texts are the names a user may type, so each must resolve to its place in the
// list, counted from the parameter's minimum.
TEST_F(RenderOptionsTest, EveryValueTextOfTheLibraryNamesItsValue) {
    for (int32_t parameter : {kModeParam, kScaleParam, kRootParam, kPitchDtctParam}) {
        const ParameterInfo& info = catalog_.global[parameter];
        // With an empty list the loop below would check nothing and the test would pass.
        ASSERT_FALSE(info.valueTexts.empty()) << info.name;
        for (size_t i = 0; i < info.valueTexts.size(); ++i) {
            // The edit is built by hand, without the command line parser, so this covers
            // ResolveParameters() alone.
            RenderOptions options;
            ParameterEdit edit;
            edit.kind = ParameterEdit::Kind::kGlobalText;
            edit.option = info.name;
            edit.parameter = parameter;
            edit.text = info.valueTexts[i];
            options.edits.push_back(edit);
            ParameterPlan plan;
            std::string error;
            ASSERT_TRUE(ResolveParameters(options.edits, catalog_, plan, error)) << error;
            EXPECT_EQ(plan.Global(parameter), info.minValue + static_cast<int32_t>(i)) << edit.text;
        }
    }
}

// Where a setting ends up: a global byte, a track byte, or the track count.
struct Landing {
    int32_t global;     // global parameter index, or -1
    int32_t track;      // 1-based track for a track byte, or 0
    int32_t parameter;  // track parameter 0..2
};
// Helpers that keep the table below readable. This one sets track to 0, so only the global index
// selects a value.
constexpr Landing Global(int32_t index) { return {index, 0, 0}; }
// Takes the track counted from 1, as on the command line; the -1 marks that no global byte is
// meant.
constexpr Landing Track(int32_t track, int32_t parameter) { return {-1, track, parameter}; }
// With neither a global index nor a track set, the test falls through to the plan's track count.
constexpr Landing kCount{-1, 0, 0};

// A command line, the one place in the plan to look at, and the value expected there.
struct PlanCase {
    Args args;
    Landing landing;
    int32_t expected;
};

TEST_F(RenderOptionsTest, NamedAndRawOptionsLandInTheSameBytesAndTheLaterOneWins) {
    // In --global, 255 leaves a byte as it was: after Blues (7), 255 in the fourth place keeps 7,
    // while 2 replaces it. In --track, 255 does so for velocity and detune, and 0 for the note:
    // "2:0,255,255" keeps E5, 0x55. A note given as "off" is stored as 255, while a track beyond
    // the given notes holds 0. Detune is stored with 64 added, so +10 becomes 74 and -64 becomes
    // 0. The root drops the octave, so Cb is 11.
    const PlanCase cases[] = {
        {{"--scale", "Blues"}, Global(kScaleParam), 7},
        {{"--scale", "harm.minor"}, Global(kScaleParam), 1},
        {{"--scale", "Blues", "--global", "255,255,255,255,255,255,0"}, Global(kScaleParam), 7},
        {{"--scale", "Blues", "--global", "255,255,255,2,255,255,0"}, Global(kScaleParam), 2},
        {{"--global", "255,255,255,2,255,255,0", "--scale", "Mel.Major"}, Global(kScaleParam), 4},
        {{"--mode", "PitchShift"}, Global(kModeParam), 0},
        {{"--mode", "pitchshift", "--mode", "harmonizer"}, Global(kModeParam), 1},
        {{"--root", "Db"}, Global(kRootParam), 1},
        {{"--root", "B"}, Global(kRootParam), 11},
        {{"--root", "Cb"}, Global(kRootParam), 11},
        {{"--root", "9"}, Global(kRootParam), 9},
        {{"--shift", "3"}, Global(kScaleShiftParam), 3},
        {{"--detect", "off"}, Global(kPitchDtctParam), 0},
        {{"--detect", "Disable", "--detect", "on"}, Global(kPitchDtctParam), 1},
        {{"--vonk", "off"}, Global(kVonkHackParam), 0},
        {{"--base-note", "A4"}, Global(kBaseNoteParam), 0x4A},
        {{"--base-note", "off"}, Global(kBaseNoteParam), 255},
        {{"--global", "0x1,0,0,0,0,0,0x4A"}, Global(kBaseNoteParam), 0x4A},
        {{"--notes", "A4,off", "--tracks", "4"}, kCount, 4},
        {{"--notes", "A4,off", "--tracks", "4"}, Track(2, 0), 255},
        {{"--notes", "A4,off", "--tracks", "4"}, Track(3, 0), 0},
        {{"--tracks", "5"}, Track(3, 0), 0x58},
        {{"--notes", "C5,E5", "--track", "2:0x58,255,255"}, Track(2, 0), 0x58},
        {{"--notes", "C5,E5", "--track", "2:0,255,255"}, Track(2, 0), 0x55},
        {{"--track", "2:0,100,255", "--velocity", "2=90"}, Track(2, 1), 90},
        {{"--velocity", "2=90", "--track", "2:0,100,255"}, Track(2, 1), 100},
        {{"--detune", "1=+10"}, Track(1, 2), 74},
        {{"--detune", "1=-64"}, Track(1, 2), 0},
        {{"--detune", "16=64"}, Track(16, 2), 128},
    };
    for (const PlanCase& c : cases) {
        ParameterPlan plan;
        const std::string error = ErrorOf(c.args, &plan);
        // Stops the test at the first line that is not accepted, since the plan would say nothing
        // useful after an error.
        ASSERT_EQ(error, "") << ::testing::PrintToString(c.args);
        // Global index first, then track, then track count. The plan counts tracks from 0, hence
        // the minus one.
        const int32_t actual = c.landing.global >= 0 ? plan.Global(c.landing.global)
                               : c.landing.track > 0 ? plan.Track(c.landing.track - 1, c.landing.parameter)
                                                     : plan.trackCount;
        EXPECT_EQ(actual, c.expected) << ::testing::PrintToString(c.args);
    }
}

// A value may follow its option as the next argument or after "=". Both lines go through the same
// checks, so the two spellings cannot drift apart.
TEST_F(RenderOptionsTest, StreamingOptionsAreTakenInBothSpellings) {
    const RenderOptions spaced = ParseRenderOptions(
        {"--block", "1000", "--stereo", "--rate", "48000", "--raw", "--status", "--trace", "in.wav", "out.wav"});
    const RenderOptions joined = ParseRenderOptions(
        {"--block=1000", "--stereo", "--rate=48000", "--raw", "--status", "--trace", "in.wav", "out.wav"});
    for (const RenderOptions& options : {spaced, joined}) {
        ASSERT_EQ(options.error, "");
        EXPECT_FALSE(options.demo);
        EXPECT_EQ(options.inputPath, "in.wav");
        EXPECT_EQ(options.outputPath, "out.wav");
        EXPECT_EQ(options.blockSize, 1000);
        EXPECT_EQ(options.channels, ChannelMode::kStereo);
        EXPECT_EQ(options.sampleRate, 48000);
        EXPECT_TRUE(options.raw && options.status && options.trace);
    }
    // With no file names the tool runs its demo, the one case where --out-dir is accepted.
    const RenderOptions demo = ParseRenderOptions({"--out-dir", "somewhere", "--mono"});
    ASSERT_EQ(demo.error, "");
    EXPECT_TRUE(demo.demo);
    EXPECT_EQ(demo.outDir, "somewhere");
    EXPECT_EQ(demo.channels, ChannelMode::kMono);
    EXPECT_TRUE(ParseRenderOptions({"--help"}).help);
    EXPECT_TRUE(ParseRenderOptions({"--version", "in.wav", "out.wav"}).version);
    // A switch without a value must refuse one, even though "=" is a valid spelling for other
    // options.
    EXPECT_EQ(ParseRenderOptions({"--version=1"}).error, "--version takes no value");
}

// --at edits keep their parameter option's edits, sorted by time; BAR:BEAT
// takes the tempo and meter given anywhere on the line.
TEST_F(RenderOptionsTest, TimedEditsAreSortedAndBarsAndBeatsTakeTheTempo) {
    // The later time is given first to show the sorting, and --tempo and --beats-per-bar come
    // after the --at that needs them. The conversion to seconds therefore has to wait until the
    // whole line has been read.
    const RenderOptions options = ParseRenderOptions({"--at", "3:2", "root=A", "--at", "1.5", "notes=C5,G5", "--tempo",
                                                      "90", "--beats-per-bar", "3", "--midi", "song.mid",
                                                      "--midi-channel", "2", "in.wav", "out.wav"});
    ASSERT_EQ(options.error, "");
    // Timed edits must not also appear among the edits that apply from the start.
    EXPECT_TRUE(options.edits.empty());
    ASSERT_EQ(options.timedEdits.size(), 2u);
    EXPECT_DOUBLE_EQ(options.timedEdits[0].seconds, 1.5);
    EXPECT_EQ(options.timedEdits[0].edit.kind, ParameterEdit::Kind::kNotes);
    // 3:2 lies two whole bars and one beat after 1:1. With 3 beats a bar that is 7 beats, and at
    // 90 beats a minute 7 * 60 / 90 = 4.67 seconds.
    EXPECT_DOUBLE_EQ(options.timedEdits[1].seconds, (2 * 3 + 1) * 60.0 / 90.0);
    EXPECT_EQ(options.timedEdits[1].edit.parameter, kRootParam);
    // The root A is already the number 9, counted in semitones from C, when parsing ends.
    EXPECT_EQ(options.timedEdits[1].edit.value, 9);
    EXPECT_EQ(options.midiPath, "song.mid");
    // The channel is kept as typed, counting from 1.
    EXPECT_EQ(options.midiChannel, 2);
}

TEST_F(RenderOptionsTest, TheEngineAndTheLowestPitchLandInTheirFields) {
    // The defaults: engine 0, which is spectral, and 80 Hz. The separate flag tells a default of
    // 80 Hz from one the user typed.
    const RenderOptions plain = ParseRenderOptions({"in.wav", "out.wav"});
    EXPECT_EQ(plain.engine, 0);
    EXPECT_EQ(plain.lowestPitchHz, 80.0);
    EXPECT_FALSE(plain.lowestPitchGiven);
    // Covers three things at once: the engine name in mixed case, the lower bound of 50 as a valid
    // value, and a later option replacing an earlier one.
    const RenderOptions live = ParseRenderOptions({"--engine", "Live", "--lowest-pitch=50", "--lowest-pitch", "122.5",
                                                   "in.wav", "out.wav"});
    ASSERT_EQ(live.error, "");
    EXPECT_EQ(live.engine, 1);
    EXPECT_EQ(live.lowestPitchHz, 122.5);
    EXPECT_TRUE(live.lowestPitchGiven);
    // Choosing spectral after live goes back to 0, so the first choice leaves nothing behind.
    EXPECT_EQ(ParseRenderOptions({"--engine", "live", "--engine=spectral", "in.wav", "out.wav"}).engine, 0);
}

TEST_F(RenderOptionsTest, LevelOptionsLandInTheirFieldsAndTheLaterOneWins) {
    // The fields expected after parsing, in the order the rows below list them.
    struct Levels {
        double input;
        bool inputAuto;
        double output;
        bool dry;
        double dryDb;
        SampleFormat format;
    };
    struct Case {
        Args args;
        Levels expected;
    };
    // Shortens the rows; float is also the format when --format is not given.
    constexpr SampleFormat kFloat = SampleFormat::kFloat;
    // A level may end in dB in any case, but only without a space. The limits -120 and +60 belong
    // to the range, which "--dry=-120" and "60DB" check. A number after auto turns auto off again,
    // and a level after "--dry off" turns the dry signal back on.
    const Case cases[] = {
        {{}, {0.0, false, 0.0, false, 0.0, kFloat}},
        {{"--input-gain", "+6"}, {6.0, false, 0.0, false, 0.0, kFloat}},
        {{"--input-gain=-12.5dB"}, {-12.5, false, 0.0, false, 0.0, kFloat}},
        {{"--input-gain", "auto"}, {0.0, true, 0.0, false, 0.0, kFloat}},
        {{"--input-gain", "AUTO", "--input-gain", "3"}, {3.0, false, 0.0, false, 0.0, kFloat}},
        {{"--input-gain", "3", "--input-gain", "auto"}, {3.0, true, 0.0, false, 0.0, kFloat}},
        {{"--output-gain", "-3.5", "--output-gain", "-60"}, {0.0, false, -60.0, false, 0.0, kFloat}},
        {{"--output-gain", "60DB"}, {0.0, false, 60.0, false, 0.0, kFloat}},
        {{"--dry", "-6"}, {0.0, false, 0.0, true, -6.0, kFloat}},
        {{"--dry", "0"}, {0.0, false, 0.0, true, 0.0, kFloat}},
        {{"--dry", "-6", "--dry", "OFF"}, {0.0, false, 0.0, false, -6.0, kFloat}},
        {{"--dry", "off", "--dry=-120"}, {0.0, false, 0.0, true, -120.0, kFloat}},
        {{"--format", "int16"}, {0.0, false, 0.0, false, 0.0, SampleFormat::kInt16}},
        {{"--format", "INT24"}, {0.0, false, 0.0, false, 0.0, SampleFormat::kInt24}},
        {{"--format", "int32", "--format", "float"}, {0.0, false, 0.0, false, 0.0, kFloat}},
        {{"--format=int32", "--raw", "--dry", "-3"}, {0.0, false, 0.0, true, -3.0, SampleFormat::kInt32}},
    };
    for (const Case& c : cases) {
        const RenderOptions options = ParseRenderOptions(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        ASSERT_EQ(options.error, "") << label;
        // With auto on, the dB value has no meaning for this test, so the input number in the auto
        // rows is not compared.
        if (!options.inputGainAuto) {
            EXPECT_EQ(options.inputGainDb, c.expected.input) << label;
        }
        EXPECT_EQ(options.inputGainAuto, c.expected.inputAuto) << label;
        EXPECT_EQ(options.outputGainDb, c.expected.output) << label;
        EXPECT_EQ(options.dry, c.expected.dry) << label;
        // The same for the dry level: after "--dry off" only the switch counts, and the -6 in that
        // row is not compared.
        if (options.dry) {
            EXPECT_EQ(options.dryDb, c.expected.dryDb) << label;
        }
        EXPECT_EQ(options.outputFormat, c.expected.format) << label;
        // Levels are no parameter settings.
        EXPECT_TRUE(options.edits.empty()) << label;
    }
}

}  // namespace
}  // namespace zk::render
