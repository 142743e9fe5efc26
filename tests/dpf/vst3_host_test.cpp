// The VST3 plug-in through our own VST3 host: its buses and parameters are
// the stereo LV2 plug-in's, its samples are the stereo LV2 plug-in's (through
// lv2file) bit for bit, its latency is the whole path's and a change of it
// asks the host for a restart, MIDI notes sound as the note controls do, a
// saved state brings back every parameter and the same sound, and the probe
// renders what the host renders.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chain/plugin_controls.h"
#include "dpf/parameter_table.h"
#include "tests/dpf/control_symbols.h"
#include "tests/dpf/plugin_test_support.h"
#include "tests/dpf/vst3_host.h"

namespace zk::test {
namespace {

// Frames per process call unless a test passes its own block size; Start is told the same figure,
// so rendering and set-up agree.
constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

// A function-local static, so the binary is loaded on the first call and then shared by the tests
// in this process. The instances made from it are locals of the tests and are gone before it is
// unloaded at exit.
Vst3Module& Module() {
    static Vst3Module module(ZKCHORD_VST3_MODULE);
    return module;
}

// Goes from the symbol to the displayed name first, because ParamId looks parameters up by name.
// An unknown symbol records a failure but does not stop the test: kNoParam is returned and the
// caller carries on with it.
v3_param_id IdOf(const Vst3Instance& instance, const std::string& symbol) {
    const v3_param_id id = instance.ParamId(ControlName(symbol));
    EXPECT_NE(id, kNoParam) << symbol;
    return id;
}

// `settings` as parameter changes at the first frame, then `inputs` (at their absolute frames).
std::vector<Vst3Input> Inputs(const Vst3Instance& instance, const Settings& settings,
                              const std::vector<Vst3Input>& inputs = {}) {
    // Settings go in ahead of the caller's events, so with both at frame 0 a switch such as
    // voice_source stands in the list before the notes that depend on it. Ids are looked up on the
    // instance passed in, which must therefore be the one that is rendered.
    std::vector<Vst3Input> all;
    for (const auto& [symbol, value] : settings) all.push_back(instance.Set(IdOf(instance, symbol), value));
    all.insert(all.end(), inputs.begin(), inputs.end());
    return all;
}

// Both output channels take their length from in.left, so in.right must be at least as long. The
// instance is neither started nor stopped here: a second call on it goes on from the state the
// first one left, with event frames counted from the start of the new input.
Stereo Render(Vst3Instance& instance, const Stereo& in, const std::vector<Vst3Input>& inputs, int32_t block = kBlock) {
    Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    EXPECT_TRUE(ProcessAll(instance, in.left.data(), in.right.data(), out.left.data(), out.right.data(), in.left.size(),
                           block, inputs));
    return out;
}

Vst3Input Midi(const Vst3Instance& instance, int32_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
    // Zeroed first, so an event that cannot be made leaves a failure in the log and a blank input,
    // not indeterminate fields.
    Vst3Input input{};
    // int{status} makes the failure message print a number, since a uint8_t would stream as a
    // character.
    EXPECT_TRUE(instance.Midi(frame, status, data1, data2, input)) << int{status};
    return input;
}

TEST(Vst3Plugin, OffersTwoAudioInsAndOutsAnEventInputAndEveryStereoControlAsTheLv2PluginDoes) {
    std::string name;
    v3_tuid classId;
    ASSERT_TRUE(Module().AudioEffect(classId, &name));
    EXPECT_EQ(name, "zk chord");
    Vst3Instance instance(Module());
    ASSERT_TRUE(instance.Ready());
    EXPECT_FALSE(instance.Separate());
    for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
        ASSERT_EQ(instance.BusCount(V3_AUDIO, direction), 1) << direction;
        v3_bus_info bus{};
        ASSERT_TRUE(instance.BusInfo(V3_AUDIO, direction, 0, bus));
        EXPECT_EQ(bus.channel_count, 2) << direction;
        EXPECT_EQ(bus.bus_type, V3_MAIN);
    }
    EXPECT_EQ(instance.BusCount(V3_EVENT, V3_INPUT), 1);
    EXPECT_EQ(instance.BusCount(V3_EVENT, V3_OUTPUT), 0);

    const PluginLayout& layout = StereoLayout();
    uint32_t controls = 0;
    for (uint32_t p = 0; p < layout.portCount; ++p) {
        PortInfo info;
        char texts[kMaxScalePoints][16];
        DescribeLayoutPort(layout, p, info, texts);
        // The latency port has no counterpart to compare by name, so it is left out of both the
        // comparison and the count. Output controls stay in and must show up as read-only
        // parameters.
        if (info.kind != PortKind::kControl || (info.style & kStyleLatency) != 0) continue;
        ++controls;
        SCOPED_TRACE(info.symbol);
        const v3_param_id id = instance.ParamId(info.name);
        // Has to stop the test here, because the next line dereferences what Info returns for this
        // id.
        ASSERT_NE(id, kNoParam);
        const Vst3ParamInfo& param = *instance.Info(id);
        // Normalised 0 and 1 must land on the ends of the port's range. The host works in double
        // and the layout in float, hence the narrowing before an exact comparison.
        EXPECT_EQ(static_cast<float>(instance.Plain(id, 0.0)), info.minimum);
        EXPECT_EQ(static_cast<float>(instance.Plain(id, 1.0)), info.maximum);
        // DPF normalises the default in single precision: it comes back within a float's step of the range.
        EXPECT_NEAR(instance.Plain(id, param.defaultNormalised), info.defaultValue,
                    (info.maximum - info.minimum) * FLT_EPSILON);
        // The current value of a fresh instance is held to the exact default, unlike the
        // normalised default above, which gets a tolerance.
        EXPECT_EQ(static_cast<float>(instance.Value(id)), info.defaultValue);
        EXPECT_EQ(param.units, dpf::UnitText(info.unit));
        EXPECT_EQ((param.flags & V3_PARAM_READ_ONLY) != 0, info.output);
        EXPECT_EQ(param.flags & V3_PARAM_IS_HIDDEN, 0);
        // Every labelled value reads as its label.
        ForEachValueLabel(info, [&](const char* label, int32_t value) {
            EXPECT_EQ(instance.Text(id, instance.Normalised(id, value)), label) << value;
        });
    }
    // The reserved parameter besides them; DPF's latency and MIDI controller parameters hidden.
    size_t visible = 0;
    for (const Vst3ParamInfo& p : instance.Params()) visible += (p.flags & V3_PARAM_IS_HIDDEN) == 0 ? 1 : 0;
    // The 1 is the reserved parameter. A further visible parameter without a control port breaks
    // this count even though the loop above would not notice it.
    EXPECT_EQ(visible, controls + 1);
    // Spot checks against literal texts, independent of the layout's own labels. Note names put C
    // at multiples of 12 and number octaves from -1: 72 / 12 - 1 = 5 gives C5, while 11 reads as
    // Off.
    const struct {
        const char* symbol;
        double value;
        const char* text;
    } kTexts[] = {{"scale", 1, "Harm.Minor"}, {"root", 9, "A"}, {"note_1", 72, "C5"}, {"note_2", 11, "Off"},
                  {"midi_channel", 0, "Omni"}, {"input_mix", 1, "Sum of both"}, {"detector", 1, "Periodicity"}};
    for (const auto& c : kTexts) {
        const v3_param_id id = IdOf(instance, c.symbol);
        EXPECT_EQ(instance.Text(id, instance.Normalised(id, c.value)), c.text) << c.symbol;
    }
    const struct {
        const char* symbol;
        const char* units;
    } kUnits[] = {{"output_gain", "dB"}, {"detune_1", "ct"}, {"note_3", "note"}, {"pan_2", "%"},
                  {"lowest_pitch", "Hz"}, {"scale", ""}};
    for (const auto& u : kUnits) EXPECT_EQ(instance.Info(IdOf(instance, u.symbol))->units, u.units) << u.symbol;
}

// One test per entry of ComparisonCases, with the settings and the name taken from the Case.
class Vst3AgainstLv2 : public ::testing::TestWithParam<Case> {};

TEST_P(Vst3AgainstLv2, SamplesAreTheStereoLv2PluginsBitForBit) {
#if defined(ZKCHORD_SANITIZED)
    // Returns from the test body at once, so nothing below runs in such a build.
    GTEST_SKIP() << "lv2file cannot load a sanitizer-built plug-in: the native build compares";
#endif
    const Case& c = GetParam();
    const Stereo in = TestInput(kRate, 2.0);
    Vst3Instance instance(Module());
    ASSERT_TRUE(instance.Ready());
    ASSERT_TRUE(instance.Start(kRate, kBlock));
    // The LV2 side gets the same input, rate and case, so the host's render is the only thing that
    // differs.
    ExpectTheLv2PluginsSamples(in, Render(instance, in, Inputs(instance, c.settings)), kRate, c, "vst3");
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Settings, Vst3AgainstLv2, ::testing::ValuesIn(ComparisonCases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(Vst3Plugin, ReportsTheWholePathsLatencyAndAsksForARestartWhenTheNativeRateOptionChangesIt) {
    // The figures are in frames at the host's rate. With native_rate off, 96000 Hz costs 4176
    // frames, 2128 more than the 2048 that remain once the option is on.
    const struct {
        double rate;
        uint32_t latency;
    } kRates[] = {{44100.0, 2048}, {48000.0, 2048}, {96000.0, 4176}};
    std::vector<float> in(kBlock, 0.0f), left(kBlock), right(kBlock);
    for (const auto& r : kRates) {
        Vst3Instance instance(Module());
        ASSERT_TRUE(instance.Ready());
        ASSERT_TRUE(instance.Start(r.rate, kBlock));
        EXPECT_EQ(instance.Latency(), r.latency) << r.rate;
        ASSERT_TRUE(instance.Process(in.data(), in.data(), left.data(), right.data(), kBlock));
        // Read again after a block, since processing alone must not move the reported latency.
        EXPECT_EQ(instance.Latency(), r.latency) << r.rate;
    }
    // At 96 kHz, native_rate switched on in a running instance: the machine
    // runs unconverted, the latency is 2048 and the host is asked to restart
    // with the latency changed.
    Vst3Instance instance(Module());
    ASSERT_TRUE(instance.Start(96000.0, kBlock));
    // One block with the option still off, then the handler is cleared, so that a restart flag
    // seen later can only come from the parameter change.
    ASSERT_TRUE(instance.Process(in.data(), in.data(), left.data(), right.data(), kBlock));
    instance.Handler().Clear();
    ASSERT_TRUE(instance.Process(in.data(), in.data(), left.data(), right.data(), kBlock,
                                 {instance.Set(IdOf(instance, "native_rate"), 1.0)}));
    EXPECT_EQ(instance.Latency(), 2048u);
    EXPECT_NE(instance.Handler().restartFlags & V3_RESTART_LATENCY_CHANGED, 0);
    // As a host does on that request: processing off, inactive, and on again.
    instance.Stop();
    // The option must outlive the stop and start: a latency back at 4176 would mean the restart
    // had lost it.
    ASSERT_TRUE(instance.Start(96000.0, kBlock));
    EXPECT_EQ(instance.Latency(), 2048u);
    // And no further request while nothing changes.
    instance.Handler().Clear();
    ASSERT_TRUE(instance.Process(in.data(), in.data(), left.data(), right.data(), kBlock));
    EXPECT_EQ(instance.Handler().restarts, 0);
}

TEST(Vst3Plugin, MidiNotesSoundAsTheNoteControlsDoAndTheSustainPedalAndAllNotesOffAsMidiSays) {
    const Stereo in = TestInput(kRate, 1.5);
    Vst3Instance controls(Module());
    Vst3Instance midi(Module());
    Vst3Instance pedal(Module());
    ASSERT_TRUE(controls.Start(kRate, kBlock));
    ASSERT_TRUE(midi.Start(kRate, kBlock));
    ASSERT_TRUE(pedal.Start(kRate, kBlock));
    // The default chord C5 E5 G5 at full level, from the controls and from held keys (velocity 127).
    const auto chord = [](const Vst3Instance& instance, bool on, int32_t frame) {
        // 0x90 is note on and 0x80 note off, both on the first MIDI channel. The three events
        // share one frame, so the chord starts or ends as a whole.
        return std::vector<Vst3Input>{Midi(instance, frame, on ? 0x90 : 0x80, 72, on ? 127 : 0),
                                      Midi(instance, frame, on ? 0x90 : 0x80, 76, on ? 127 : 0),
                                      Midi(instance, frame, on ? 0x90 : 0x80, 79, on ? 127 : 0)};
    };
    const Stereo fromControls = Render(controls, in, {});
    const Stereo fromMidi = Render(midi, in, Inputs(midi, {{"voice_source", 1}}, chord(midi, true, 0)));
    // FirstDifference gives the length when no sample differs, so equality with the size means the
    // two renders are identical.
    EXPECT_EQ(FirstDifference(fromMidi.left, fromControls.left), in.left.size());
    EXPECT_EQ(FirstDifference(fromMidi.right, fromControls.right), in.left.size());
    // Two silent renders would also be identical, so the last 4096 frames must carry sound.
    EXPECT_GT(Rms(fromMidi.left, in.left.size() - 4096, in.left.size()), 0.01);
    // The keys let go under the sustain pedal (controller 64, through the
    // module's MIDI mapping) in the first block: the chord sounds on as held.
    std::vector<Vst3Input> pressed = chord(pedal, true, 0);
    // Pedal down at frame 100 and keys up at 300 both fall in the first block of 512. The order
    // matters: keys released before the pedal goes down would not be sustained.
    pressed.push_back(Midi(pedal, 100, 0xB0, 64, 127));
    for (const Vst3Input& off : chord(pedal, false, 300)) pressed.push_back(off);
    const Stereo sustained = Render(pedal, in, Inputs(pedal, {{"voice_source", 1}}, pressed));
    EXPECT_EQ(FirstDifference(sustained.left, fromMidi.left), in.left.size());
    // The pedal up, and All Notes Off (controller 123): then the latency and a frame, and nothing sounds.
    const Stereo more = TestInput(kRate, 0.5);
    // Continues the instance whose keys are already up, so only the pedal still holds the chord,
    // and lifting it must end the sound.
    const Stereo released = Render(pedal, more, {Midi(pedal, 0, 0xB0, 64, 0)});
    // Here the keys were never released, so controller 123 alone has to silence them.
    const Stereo after = Render(midi, more, {Midi(midi, 0, 0xB0, 123, 0)});
    for (const Stereo* out : {&released, &after}) {
        // Measuring starts at 6144 = 2048 frames of latency + 4096 for the frame still ringing
        // out.
        EXPECT_LT(Rms(out->left, 6144, more.left.size()), 1e-6);
        EXPECT_LT(Rms(out->right, 6144, more.left.size()), 1e-6);
    }
}

TEST(Vst3Plugin, AStateSavedAndLoadedIntoAFreshInstanceBringsBackEveryParameterAndTheSound) {
    const Settings changed = EveryControlChanged();
    std::vector<uint8_t> saved;
    {
        Vst3Instance first(Module());
        ASSERT_TRUE(first.Start(kRate, kBlock));
        std::vector<float> silence(kBlock, 0.0f), left(kBlock), right(kBlock);
        // The changes travel with a process call, so a block has to run before the state is saved,
        // or it would hold the defaults.
        ASSERT_TRUE(first.Process(silence.data(), silence.data(), left.data(), right.data(), kBlock,
                                  Inputs(first, changed)));
        saved = first.SaveState();
    }
    ASSERT_FALSE(saved.empty());

    Vst3Instance second(Module());
    ASSERT_TRUE(second.Ready());
    // Loaded before Start, and the values are checked while the instance is still inactive; the
    // later Start must not reset them.
    ASSERT_TRUE(second.LoadState(saved));
    EXPECT_NE(second.Handler().restartFlags & V3_RESTART_PARAM_VALUES_CHANGED, 0);
    for (const auto& [symbol, value] : changed) {
        EXPECT_EQ(static_cast<float>(second.Value(IdOf(second, symbol))), static_cast<float>(value)) << symbol;
    }
    // Saving again must give the same bytes, which also covers any saved content that the loop
    // over parameters does not look at.
    EXPECT_EQ(second.SaveState(), saved);
    // The same sound as an instance given the same settings through parameter changes.
    Vst3Instance third(Module());
    ASSERT_TRUE(second.Start(kRate, kBlock));
    ASSERT_TRUE(third.Start(kRate, kBlock));
    const Stereo in = TestInput(kRate, 1.0);
    const Stereo loaded = Render(second, in, {});
    const Stereo set = Render(third, in, Inputs(third, changed));
    EXPECT_EQ(FirstDifference(loaded.left, set.left), in.left.size());
    EXPECT_EQ(FirstDifference(loaded.right, set.right), in.left.size());
    // Adding the two levels lets the check pass when just one channel is audible; the first 4096
    // frames are skipped.
    EXPECT_GT(Rms(loaded.left, 4096, in.left.size()) + Rms(loaded.right, 4096, in.left.size()), 1e-4);
}

// Writes raw interleaved floats, left then right, in the machine's own byte order and without a
// header. The right channel must be as long as the left. A stream that failed to open or write
// gives false.
bool WriteRaw(const std::string& path, const Stereo& s) {
    std::vector<float> frames;
    for (size_t i = 0; i < s.left.size(); ++i) {
        frames.push_back(s.left[i]);
        frames.push_back(s.right[i]);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * sizeof(float)));
    return static_cast<bool>(out);
}

Stereo ReadRaw(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The division drops a trailing partial float, and the loop below drops an unpaired sample: 10
    // bytes make 2 floats, hence 1 frame. A file that cannot be opened yields an empty Stereo,
    // which the caller's size check catches.
    std::vector<float> frames(bytes.size() / sizeof(float));
    std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(float));
    Stereo s;
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        s.left.push_back(frames[i]);
        s.right.push_back(frames[i + 1]);
    }
    return s;
}

TEST(Vst3Probe, RendersWhatTheHostRendersAndReportsTheLatencyAndTheStateRoundTrip) {
    const double rate = 96000.0;
    // Not a divisor of the event frames, so notes fall inside blocks: 1000 is 100 frames into the
    // block starting at 900, and 40000 is 100 into the one at 39900. The reference render must use
    // the same size.
    const int32_t block = 300;
    const Stereo in = TestInput(rate, 1.0);
    const std::string dir = ::testing::TempDir();
    const std::string input = dir + "zkchord-vst3-probe-in.f32";
    const std::string output = dir + "zkchord-vst3-probe-out.f32";
    const std::string log = dir + "zkchord-vst3-probe.txt";
    ASSERT_TRUE(WriteRaw(input, in));
    // Held keys from frame 1000 (the second block), one let go at 40000; the MIDI voices on, 3 dB down.
    const Settings settings{{"voice_source", 1}, {"output_gain", -3}, {"pan_1", -50}};
    const struct {
        int32_t frame;
        uint8_t status, data1, data2;
    } kMidi[] = {{1000, 0x90, 64, 100}, {1000, 0x90, 67, 90}, {40000, 0x80, 64, 0}};
    // Starts from a std::string because the macros are string literals, which cannot be joined
    // with + on their own. The single quotes keep paths with spaces whole in the shell.
    std::string command = std::string("'") + ZKCHORD_VST3_PROBE + "' '" + ZKCHORD_VST3_MODULE + "' 96000 '" + input +
                          "' '" + output + "' --block " + std::to_string(block);
    // std::to_string prints the bytes as decimal numbers, so the first event becomes
    // 1000:144:64:100.
    for (const auto& m : kMidi) {
        command += " --midi " + std::to_string(m.frame) + ":" + std::to_string(m.status) + ":" +
                   std::to_string(m.data1) + ":" + std::to_string(m.data2);
    }
    for (const auto& [symbol, value] : settings) command += " " + symbol + "=" + std::to_string(value);
    // The redirection goes after the last argument, so the log holds just what the probe prints. A
    // non-zero result stops the test before the output files are read.
    ASSERT_EQ(std::system((command + " > '" + log + "'").c_str()), 0) << command;
    std::ifstream printed(log);
    const std::string text((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
    // Compares the whole output, so an extra line fails too. 4176 is the latency expected at 96000
    // Hz with native_rate off.
    EXPECT_EQ(text, "latency 4176\nstate ok\n");

    Vst3Instance instance(Module());
    ASSERT_TRUE(instance.Start(rate, block));
    std::vector<Vst3Input> midi;
    for (const auto& m : kMidi) midi.push_back(Midi(instance, m.frame, m.status, m.data1, m.data2));
    // The same table of events and the same settings drive both sides, here as host inputs and
    // above as command-line arguments.
    const Stereo expected = Render(instance, in, Inputs(instance, settings, midi), block);
    const Stereo probed = ReadRaw(output);
    // Must hold before the comparisons, which take in.left.size() as the length of both renders.
    ASSERT_EQ(probed.left.size(), in.left.size());
    EXPECT_EQ(FirstDifference(probed.left, expected.left), in.left.size());
    EXPECT_EQ(FirstDifference(probed.right, expected.right), in.left.size());
    // The first notes come at 1000 and are delayed by 4176, so they appear from about 5176;
    // starting at 8192 leaves them time to sound.
    EXPECT_GT(Rms(expected.left, 8192, in.left.size()), 0.01);
    // Reached only when no ASSERT above has returned early, so after such a failure the files stay
    // in the temporary directory.
    std::remove(input.c_str());
    std::remove(output.c_str());
    std::remove(log.c_str());
}

}  // namespace
}  // namespace zk::test
