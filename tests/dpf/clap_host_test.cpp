// The CLAP plug-in through our own CLAP host: its parameters are the stereo
// LV2 plug-in's controls, its samples are the stereo LV2 plug-in's (through
// lv2file) bit for bit, its latency is the whole path's and follows the
// options, MIDI notes sound as the note controls do, and a saved state brings
// back every parameter and the same sound. ZKCHORD_CLAP_FILE in the
// environment names another copy of the plug-in (one unpacked from the release
// archive) for the tests that need no LV2 plug-in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/plugin_controls.h"
#include "tests/dpf/clap_host.h"
#include "tests/dpf/plugin_test_support.h"

namespace zk::test {
namespace {

constexpr uint32_t kBlock = 512;
constexpr double kRate = 48000.0;

const ClapLibrary& Library() {
    static const ClapLibrary library([] {
        const char* given = std::getenv("ZKCHORD_CLAP_FILE");
        return std::string(given != nullptr && *given != '\0' ? given : ZKCHORD_CLAP_FILE);
    }());
    return library;
}

// The input through one CLAP instance in blocks of kBlock, `settings` as
// parameter events at the first frame and `midi` in the first block.
Stereo RenderClap(ClapInstance& instance, const Stereo& in, const Settings& settings,
                  const std::vector<ClapEvent>& midi = {}) {
    Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    std::vector<ClapEvent> events;
    for (const auto& [symbol, value] : settings) {
        const uint32_t id = instance.ParamId(symbol);
        EXPECT_NE(id, UINT32_MAX) << symbol;
        events.push_back(ParamEvent(0, id, value));
    }
    events.insert(events.end(), midi.begin(), midi.end());
    for (size_t at = 0; at < in.left.size(); at += kBlock) {
        const auto frames = static_cast<uint32_t>(std::min<size_t>(kBlock, in.left.size() - at));
        EXPECT_TRUE(instance.Process(&in.left[at], &in.right[at], &out.left[at], &out.right[at], frames,
                                     at == 0 ? events : std::vector<ClapEvent>{}));
    }
    return out;
}

TEST(ClapPlugin, OffersTwoAudioInsAndOutsAndEveryStereoControlAsTheLv2PluginDoes) {
    ClapInstance instance(Library());
    ASSERT_TRUE(instance.Ready());
    EXPECT_STREQ(instance.descriptor->name, "zk chord");
    ASSERT_NE(instance.audioPorts, nullptr);
    for (bool input : {true, false}) {
        ASSERT_EQ(instance.audioPorts->count(instance.Plugin(), input), 1u);
        clap_audio_port_info_t port;
        ASSERT_TRUE(instance.audioPorts->get(instance.Plugin(), 0, input, &port));
        EXPECT_EQ(port.channel_count, 2u) << (input ? "input" : "output");
    }
    const PluginLayout& layout = StereoLayout();
    uint32_t controls = 0;
    for (uint32_t p = 0; p < layout.portCount; ++p) {
        PortInfo info;
        char texts[kMaxScalePoints][16];
        DescribeLayoutPort(layout, p, info, texts);
        if (info.kind != PortKind::kControl || (info.style & kStyleLatency) != 0) continue;
        ++controls;
        SCOPED_TRACE(info.symbol);
        const uint32_t id = instance.ParamId(info.symbol);
        ASSERT_NE(id, UINT32_MAX);
        clap_param_info_t param;
        ASSERT_TRUE(instance.params->get_info(instance.Plugin(), id, &param));
        EXPECT_STREQ(param.name, info.name);
        EXPECT_EQ(param.min_value, info.minimum);
        EXPECT_EQ(param.max_value, info.maximum);
        EXPECT_EQ(param.default_value, info.defaultValue);
        EXPECT_EQ(instance.Value(id), info.defaultValue);
        EXPECT_EQ((param.flags & CLAP_PARAM_IS_READONLY) != 0, info.output);
        // Every labelled value reads as its label.
        ForEachValueLabel(info, [&](const char* label, int32_t value) {
            char text[64];
            ASSERT_TRUE(instance.params->value_to_text(instance.Plugin(), id, value, text, sizeof text));
            EXPECT_STREQ(text, label) << value;
        });
    }
    // The reserved parameter 0 besides them.
    EXPECT_EQ(instance.params->count(instance.Plugin()), controls + 1);
    const struct {
        const char* symbol;
        double value;
        const char* text;
    } kTexts[] = {{"scale", 1, "Harm.Minor"}, {"root", 9, "A"}, {"note_1", 72, "C5"}, {"note_2", 11, "Off"},
                  {"midi_channel", 0, "Omni"}, {"input_mix", 1, "Sum of both"}, {"detector", 1, "Periodicity"}};
    for (const auto& c : kTexts) {
        char text[64];
        ASSERT_TRUE(instance.params->value_to_text(instance.Plugin(), instance.ParamId(c.symbol), c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text) << c.symbol;
    }
}

// The factory's one descriptor and each instance's carry the version of CMakeLists.txt.
TEST(ClapPlugin, DescribesItselfWithTheProjectsVersion) {
    const clap_plugin_factory_t* factory = Library().Factory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    ClapInstance instance(Library());
    ASSERT_TRUE(instance.Ready());
    EXPECT_STREQ(instance.descriptor->version, ZKCHORD_EXPECTED_VERSION);
    EXPECT_STREQ(instance.descriptor->id, "org.zkchord.harmonizer-stereo");
    EXPECT_STREQ(instance.Plugin()->desc->version, ZKCHORD_EXPECTED_VERSION);
    EXPECT_STREQ(instance.Plugin()->desc->id, instance.descriptor->id);
}

class ClapAgainstLv2 : public ::testing::TestWithParam<Case> {};

TEST_P(ClapAgainstLv2, SamplesAreTheStereoLv2PluginsBitForBit) {
#if defined(ZKCHORD_SANITIZED)
    GTEST_SKIP() << "lv2file cannot load a sanitizer-built plug-in: the native build compares";
#endif
    const Case& c = GetParam();
    const Stereo in = TestInput(kRate, 2.0);
    ClapInstance instance(Library());
    ASSERT_TRUE(instance.Ready());
    ASSERT_TRUE(instance.Activate(kRate, kBlock));
    ExpectTheLv2PluginsSamples(in, RenderClap(instance, in, c.settings), kRate, c, "clap");
}

INSTANTIATE_TEST_SUITE_P(Settings, ClapAgainstLv2, ::testing::ValuesIn(ComparisonCases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(ClapPlugin, ReportsTheWholePathsLatencyAndFollowsTheNativeRateOption) {
    const struct {
        double rate;
        uint32_t latency;
    } kRates[] = {{44100.0, 2048}, {48000.0, 2048}, {96000.0, 4176}};
    for (const auto& r : kRates) {
        ClapInstance instance(Library());
        ASSERT_TRUE(instance.Ready());
        ASSERT_TRUE(instance.Activate(r.rate, kBlock));
        EXPECT_EQ(instance.latency->get(instance.Plugin()), r.latency) << r.rate;
    }
    // At 96 kHz, native_rate switched on in a running instance: the machine
    // runs unconverted, the latency is 2048 and the host is asked to restart.
    ClapInstance instance(Library());
    ASSERT_TRUE(instance.Activate(96000.0, kBlock));
    std::vector<float> in(kBlock, 0.0f), left(kBlock), right(kBlock);
    ASSERT_TRUE(instance.Process(in.data(), in.data(), left.data(), right.data(), kBlock,
                                 {ParamEvent(0, instance.ParamId("native_rate"), 1.0)}));
    EXPECT_EQ(instance.latency->get(instance.Plugin()), 2048u);
    EXPECT_GE(instance.restarts, 1);
    // As a host does on that request: deactivate (DPF tells the host's latency extension), activate again.
    instance.Deactivate();
    EXPECT_GE(instance.latencyChanges, 1);
    ASSERT_TRUE(instance.Activate(96000.0, kBlock));
    EXPECT_EQ(instance.latency->get(instance.Plugin()), 2048u);
}

TEST(ClapPlugin, MidiNotesSoundAsTheNoteControlsDoAndAllNotesOffSilencesThem) {
    const Stereo in = TestInput(kRate, 1.5);
    ClapInstance controls(Library());
    ClapInstance midi(Library());
    ASSERT_TRUE(controls.Activate(kRate, kBlock));
    ASSERT_TRUE(midi.Activate(kRate, kBlock));
    // The default chord C5 E5 G5 at full level, from the controls and from held keys (velocity 127).
    const Stereo fromControls = RenderClap(controls, in, {});
    const Stereo fromMidi = RenderClap(midi, in, {{"voice_source", 1}},
                                       {MidiEvent3(0, 0x90, 72, 127), MidiEvent3(0, 0x90, 76, 127),
                                        MidiEvent3(0, 0x90, 79, 127)});
    EXPECT_EQ(FirstDifference(fromMidi.left, fromControls.left), in.left.size());
    EXPECT_EQ(FirstDifference(fromMidi.right, fromControls.right), in.left.size());
    // All Notes Off (CC 123), then the latency and a frame: nothing sounds.
    const Stereo more = TestInput(kRate, 0.5);
    Stereo after = RenderClap(midi, more, {}, {MidiEvent3(0, 0xB0, 123, 0)});
    EXPECT_GT(Rms(fromMidi.left, in.left.size() - 4096, in.left.size()), 0.01);
    EXPECT_LT(Rms(after.left, 6144, more.left.size()), 1e-6);
}

TEST(ClapPlugin, AStateSavedAndLoadedBringsBackEveryParameterAndTheSound) {
    ClapInstance first(Library());
    ASSERT_TRUE(first.Activate(kRate, kBlock));
    const Settings changed = EveryControlChanged();
    std::vector<float> silence(kBlock, 0.0f), left(kBlock), right(kBlock);
    std::vector<ClapEvent> events;
    for (const auto& [symbol, value] : changed) events.push_back(ParamEvent(0, first.ParamId(symbol), value));
    ASSERT_TRUE(first.Process(silence.data(), silence.data(), left.data(), right.data(), kBlock, events));
    const std::vector<uint8_t> saved = first.SaveState();
    ASSERT_FALSE(saved.empty());

    ClapInstance second(Library());
    ASSERT_TRUE(second.Ready());
    ASSERT_TRUE(second.LoadState(saved));
    for (const auto& [symbol, value] : changed) EXPECT_EQ(second.Value(second.ParamId(symbol)), value) << symbol;
    // The same sound as an instance given the same settings through events.
    ClapInstance third(Library());
    ASSERT_TRUE(second.Activate(kRate, kBlock));
    ASSERT_TRUE(third.Activate(kRate, kBlock));
    const Stereo in = TestInput(kRate, 1.0);
    const Stereo loaded = RenderClap(second, in, {});
    const Stereo set = RenderClap(third, in, changed);
    EXPECT_EQ(FirstDifference(loaded.left, set.left), in.left.size());
    EXPECT_EQ(FirstDifference(loaded.right, set.right), in.left.size());
    EXPECT_GT(Rms(loaded.left, 4096, in.left.size()) + Rms(loaded.right, 4096, in.left.size()), 1e-4);
}

}  // namespace
}  // namespace zk::test
