// The CLAP plug-in in a hostile host, the cases the LV2 plug-in passes: NaN,
// infinite and absurd samples, block lengths changing every block, floods of
// out-of-range and non-finite parameter values and of MIDI events, and a
// thousand instances made, run and destroyed. kSeed reproduces every
// randomised run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "chain/levels.h"
#include "tests/audio_signals.h"
#include "tests/dpf/clap_host.h"
#include "tests/heap_in_use.h"

namespace zk::test {
namespace {

constexpr uint32_t kSeed = 20240611;
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kLongestBlock = 8192;
constexpr size_t kLatency = 2048;  // at 44.1 and 48 kHz

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const ClapLibrary& Library() {
    static const ClapLibrary library(ZKCHORD_CLAP_FILE);
    return library;
}

using Settings = std::map<std::string, double>;

struct Stereo {
    std::vector<float> left, right;
};

// A voiced tone on each side: 196 Hz on the left, 247 Hz on the right.
Stereo Tones(double rate, double seconds) {
    const auto length = static_cast<size_t>(rate * seconds);
    const int hz = static_cast<int>(rate);
    return {HarmonicTone(hz, 196.0, 0.2, length), HarmonicTone(hz, 247.0, 0.15, length)};
}

std::vector<ClapEvent> SettingEvents(const ClapInstance& instance, const Settings& settings) {
    std::vector<ClapEvent> events;
    for (const auto& [symbol, value] : settings) {
        const uint32_t id = instance.ParamId(symbol);
        EXPECT_NE(id, UINT32_MAX) << symbol;
        events.push_back(ParamEvent(0, id, value));
    }
    return events;
}

// `in` through `instance` in blocks whose lengths cycle through `blocks`.
// Each of `events` (sorted, frames counted from the start of the stream) goes
// into the block that holds its frame, at its offset there.
Stereo Render(ClapInstance& instance, const Stereo& in, const std::vector<uint32_t>& blocks,
              const std::vector<ClapEvent>& events = {}) {
    Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    size_t next = 0;
    std::vector<ClapEvent> block;
    for (size_t at = 0, b = 0; at < in.left.size(); ++b) {
        const auto frames = static_cast<uint32_t>(std::min<size_t>(blocks[b % blocks.size()], in.left.size() - at));
        block.clear();
        for (; next < events.size() && events[next].frame < at + frames; ++next) {
            block.push_back(events[next]);
            block.back().frame -= static_cast<uint32_t>(at);
        }
        EXPECT_TRUE(instance.Process(&in.left[at], &in.right[at], &out.left[at], &out.right[at], frames, block));
        at += frames;
    }
    return out;
}

// Lengths from 1 to kLongestBlock, spread evenly on a log scale (as many
// blocks under 91 frames as over), both extremes first.
std::vector<uint32_t> RandomBlocks(uint32_t seed, size_t count) {
    std::mt19937 random(seed);
    std::vector<uint32_t> blocks = {1, kLongestBlock};
    while (blocks.size() < count) {
        const double unit = static_cast<double>(random()) / 4294967296.0;
        const auto length = static_cast<uint32_t>(std::exp(unit * std::log(static_cast<double>(kLongestBlock))));
        blocks.push_back(std::clamp<uint32_t>(length, 1, kLongestBlock));
    }
    return blocks;
}

// The first sample whose bits differ, or the length when none does.
size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
    }
    return a.size();
}

double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The first non-finite sample, or the length when all are finite.
size_t FirstNonFinite(const std::vector<float>& v) {
    return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](float x) { return !std::isfinite(x); }) - v.begin());
}

float Peak(const std::vector<float>& v) {
    float peak = 0.0f;
    for (float x : v) peak = std::max(peak, std::fabs(x));
    return peak;
}

// ---- Block lengths ----

// Settings as parameter events at the first frame, MIDI events at frames of the stream.
struct BlockCase {
    const char* name;
    double rate;
    Settings settings;
    bool midi;
};

class ClapBlocks : public testing::TestWithParam<BlockCase> {};

// The chain takes any count of samples, and events take effect at their frame
// (tests/lv2: EventsTakeEffectAtTheirFrameOffsetWhateverTheBlocks): with the
// settings fixed, how the stream is cut changes no sample.
TEST_P(ClapBlocks, LengthsChangingEveryBlockGiveTheSamplesOfOneLongBlock) {
    const BlockCase& c = GetParam();
    const Stereo in = Tones(c.rate, 3.0);
    const auto length = static_cast<uint32_t>(in.left.size());
    ClapInstance whole(Library());
    ClapInstance pieces(Library());
    ASSERT_TRUE(whole.Ready());
    ASSERT_TRUE(pieces.Ready());
    std::vector<ClapEvent> events = SettingEvents(whole, c.settings);
    if (c.midi) {
        const uint32_t second = static_cast<uint32_t>(c.rate);
        const std::vector<ClapEvent> notes = {MidiEvent3(3001, 0x90, 67, 100),
                                              MidiEvent3(7777, 0x90, 71, 90),
                                              MidiEvent3(second / 2, 0x80, 67, 0),
                                              MidiEvent3(second, 0xB0, 64, 127),
                                              MidiEvent3(second + 99, 0x80, 71, 0),
                                              MidiEvent3(second + 4321, 0x90, 62, 110),
                                              MidiEvent3(2 * second - 1, 0xB0, 64, 0),
                                              MidiEvent3(2 * second + 555, 0xB0, 123, 0),
                                              MidiEvent3(2 * second + 8000, 0x90, 74, 127)};
        events.insert(events.end(), notes.begin(), notes.end());
    }
    ASSERT_TRUE(whole.Activate(c.rate, length));
    ASSERT_TRUE(pieces.Activate(c.rate, kLongestBlock));
    const Stereo one = Render(whole, in, {length}, events);
    const Stereo many = Render(pieces, in, RandomBlocks(kSeed, 1000), events);
    EXPECT_EQ(FirstNonFinite(many.left), in.left.size());
    EXPECT_EQ(FirstNonFinite(many.right), in.left.size());
    EXPECT_EQ(FirstDifference(many.left, one.left), in.left.size());
    EXPECT_EQ(FirstDifference(many.right, one.right), in.left.size());
    const size_t latency = pieces.latency->get(pieces.Plugin());
    EXPECT_GT(Rms(one.left, latency, in.left.size()) + Rms(one.right, latency, in.left.size()), 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ClapBlocks,
    testing::Values(
        BlockCase{"controls_48k", 48000.0, {}, false},
        BlockCase{"midi_pitch_shift_48k", 48000.0, {{"voice_source", 1}, {"mode", 0}}, true},
        BlockCase{"midi_converting_96k", 96000.0, {{"voice_source", 1}, {"dry_level", -6}, {"input_mix", 1}}, true},
        BlockCase{"live_engine_44k", 44100.0, {{"engine", 1}, {"pan_2", -60}}, false},
        BlockCase{"live_engine_midi_48k", 48000.0, {{"engine", 1}, {"voice_source", 1}, {"mode", 0}}, true}),
    [](const testing::TestParamInfo<BlockCase>& param) { return std::string(param.param.name); });

// ---- Hostile samples ----

// A hostile sample and what the intake takes it for: a non-finite sample is
// silence, a finite one is clamped to the largest the dry path and the machine let in.
struct SampleCase {
    const char* name;
    float value;
    float standIn;
};

class ClapHostileSamples : public testing::TestWithParam<SampleCase> {};

constexpr double kHostileFrom = 0.5, kSparseFrom = 0.75, kHostileTo = 1.0;  // seconds

// The tones with `value` in every sample of both channels from kHostileFrom,
// then in every fifth sample of the left from kSparseFrom to kHostileTo.
Stereo WithHostileStretch(const Stereo& tones, float value, double rate) {
    Stereo s = tones;
    const auto at = [rate](double seconds) { return static_cast<size_t>(seconds * rate); };
    for (size_t n = at(kHostileFrom); n < at(kSparseFrom); ++n) s.left[n] = s.right[n] = value;
    for (size_t n = at(kSparseFrom); n < at(kHostileTo); n += 5) s.left[n] = value;
    return s;
}

// With the dry signal mixed in, so that both the dry path and the machine see
// the hostile samples: the output is that of the stand-ins bit for bit, finite
// and bounded, and once normal input is back the sound is the normal sound.
TEST_P(ClapHostileSamples, OutputStaysFiniteAndBoundedAndTheSoundComesBack) {
    const SampleCase& c = GetParam();
    const Stereo tones = Tones(kRate, 3.0);
    const Settings settings = {{"dry_level", 0}};
    const auto render = [&](const Stereo& in, double& pitchHz) {
        ClapInstance instance(Library());
        EXPECT_TRUE(instance.Ready());
        EXPECT_TRUE(instance.Activate(kRate, kBlock));
        const Stereo out = Render(instance, in, {kBlock}, SettingEvents(instance, settings));
        pitchHz = instance.Value(instance.ParamId("pitch_hz"));
        return out;
    };
    double hostilePitch = 0.0, standInPitch = 0.0, cleanPitch = 0.0;
    const Stereo hostile = render(WithHostileStretch(tones, c.value, kRate), hostilePitch);
    const Stereo standIn = render(WithHostileStretch(tones, c.standIn, kRate), standInPitch);
    const Stereo clean = render(tones, cleanPitch);
    const size_t length = tones.left.size();
    for (const std::vector<float>* out : {&hostile.left, &hostile.right}) {
        ASSERT_EQ(FirstNonFinite(*out), length);
        // The dry path's largest sample, and the voices on that input (output gain -8 dB): far from overflowing.
        EXPECT_LT(Peak(*out), 4.0f * kLargestDrySample);
    }
    EXPECT_EQ(FirstDifference(hostile.left, standIn.left), length);
    EXPECT_EQ(FirstDifference(hostile.right, standIn.right), length);
    EXPECT_EQ(hostilePitch, standInPitch);
    // A second after the stretch: the clean render's level on each side, and its pitch.
    const size_t from = static_cast<size_t>((kHostileTo + 1.0) * kRate);
    for (const auto& [out, ref] :
         {std::make_pair(&hostile.left, &clean.left), std::make_pair(&hostile.right, &clean.right)}) {
        const double db = 20.0 * std::log10(Rms(*out, from, length) / Rms(*ref, from, length));
        EXPECT_NEAR(db, 0.0, 1.0);
    }
    EXPECT_GT(cleanPitch, 190.0);
    EXPECT_NEAR(hostilePitch, cleanPitch, cleanPitch * 0.005);
}

INSTANTIATE_TEST_SUITE_P(Values, ClapHostileSamples,
                         testing::Values(SampleCase{"nan", kNaN, 0.0f}, SampleCase{"plus_infinity", kInf, 0.0f},
                                         SampleCase{"minus_infinity", -kInf, 0.0f},
                                         SampleCase{"plus_1e30", 1e30f, kLargestDrySample},
                                         SampleCase{"minus_1e30", -1e30f, -kLargestDrySample}),
                         [](const testing::TestParamInfo<SampleCase>& param) { return std::string(param.param.name); });

// ---- Parameter floods ----

std::vector<clap_param_info_t> Parameters(const ClapInstance& instance) {
    std::vector<clap_param_info_t> all(instance.params->count(instance.Plugin()));
    for (uint32_t i = 0; i < all.size(); ++i) EXPECT_TRUE(instance.params->get_info(instance.Plugin(), i, &all[i]));
    return all;
}

// A value a hostile host may send for `param`: non-finite, huge, beyond a bound, or the smallest denormal.
double HostileValue(const clap_param_info_t& param, size_t which) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1e9,
                             -1e9,
                             1e300,  // beyond a float
                             param.min_value - 1.0,
                             param.max_value + 1.0,
                             param.max_value + 0.4,
                             std::numeric_limits<double>::denorm_min()};
    return values[which % (sizeof values / sizeof values[0])];
}
constexpr size_t kHostileValueCount = 10;

class ClapParameterFlood : public testing::TestWithParam<double> {};

// Every parameter (the read-only ones too) gets each hostile value as the
// last of its events in some block, among a hundred more at random frames;
// the plug-in reports only values within each parameter's range, its output
// stays finite, and once the host sends the defaults again it sounds, and
// after a reset it sounds as a fresh instance does.
TEST_P(ClapParameterFlood, EveryReportedValueStaysInRangeAndThePlugInKeepsWorking) {
    const double rate = GetParam();
    const Stereo in = Tones(rate, 0.5);
    ClapInstance flooded(Library());
    ASSERT_TRUE(flooded.Ready());
    ASSERT_TRUE(flooded.Activate(rate, kBlock));
    const std::vector<clap_param_info_t> params = Parameters(flooded);
    std::map<clap_id, const clap_param_info_t*> byId;
    for (const clap_param_info_t& p : params) byId[p.id] = &p;
    const auto inRange = [&](clap_id id, double value) {
        return std::isfinite(value) && value >= byId.at(id)->min_value && value <= byId.at(id)->max_value;
    };
    std::mt19937 random(kSeed);
    std::vector<float> left(kBlock), right(kBlock);
    int outOfRange = 0;
    size_t sent = 0;
    std::string firstOutOfRange;
    for (size_t block = 0; block < 4 * kHostileValueCount; ++block) {
        std::vector<ClapEvent> events;
        for (int e = 0; e < 100; ++e) {
            const clap_param_info_t& p = params[random() % params.size()];
            events.push_back(
                ParamEvent(static_cast<uint32_t>(random() % (kBlock - 1)), p.id, HostileValue(p, random())));
        }
        for (size_t i = 0; i < params.size(); ++i) {
            events.push_back(ParamEvent(kBlock - 1, params[i].id, HostileValue(params[i], block + i)));
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const ClapEvent& a, const ClapEvent& b) { return a.frame < b.frame; });
        const size_t at = (block * kBlock) % (in.left.size() - kBlock);
        ASSERT_TRUE(flooded.Process(&in.left[at], &in.right[at], left.data(), right.data(), kBlock, events));
        ASSERT_EQ(FirstNonFinite(left), kBlock) << "block " << block;
        ASSERT_EQ(FirstNonFinite(right), kBlock) << "block " << block;
        const auto check = [&](clap_id id, double value, const char* how) {
            if (inRange(id, value)) return;
            if (outOfRange++ == 0) {
                firstOutOfRange = std::string(byId.at(id)->name) + " " + how + " " + std::to_string(value) +
                                  " after block " + std::to_string(block);
            }
        };
        for (const clap_param_info_t& p : params) check(p.id, flooded.Value(p.id), "read");
        for (const auto& [id, value] : flooded.sentValues) check(id, value, "sent");
        sent += flooded.sentValues.size();
    }
    EXPECT_EQ(outOfRange, 0) << "first: " << firstOutOfRange;
    EXPECT_GT(sent, 0u) << "the detected pitch goes to the host as it changes";

    // The defaults again, as a host restoring a session sends them.
    std::vector<ClapEvent> restore;
    for (const clap_param_info_t& p : params) {
        if ((p.flags & CLAP_PARAM_IS_READONLY) == 0) restore.push_back(ParamEvent(0, p.id, p.default_value));
    }
    const Stereo goingOn = Render(flooded, in, {kBlock}, restore);
    const size_t latency = flooded.latency->get(flooded.Plugin());
    EXPECT_GT(Rms(goingOn.left, 2 * latency, in.left.size()), 0.01);
    EXPECT_EQ(FirstNonFinite(goingOn.left), in.left.size());
    flooded.Deactivate();
    ASSERT_TRUE(flooded.Activate(rate, kBlock));
    ClapInstance fresh(Library());
    ASSERT_TRUE(fresh.Activate(rate, kBlock));
    const Stereo afterReset = Render(flooded, in, {kBlock}, restore);
    const Stereo freshOut = Render(fresh, in, {kBlock}, restore);
    EXPECT_EQ(FirstDifference(afterReset.left, freshOut.left), in.left.size());
    EXPECT_EQ(FirstDifference(afterReset.right, freshOut.right), in.left.size());
}

// 96 kHz: native_rate switches the converters in and out as the flood goes.
INSTANTIATE_TEST_SUITE_P(AtTheMachineRateAndAbove, ClapParameterFlood, testing::Values(48000.0, 96000.0));

// ---- MIDI floods ----

// One random MIDI message of a hostile stream: notes on and off on any
// channel, the pedal, All Sound Off, Reset All Controllers, All Notes Off,
// other controllers and channel messages, and garbage (system bytes, data
// bytes with no status, status bytes where data belongs).
ClapEvent RandomMidi(std::mt19937& random, uint32_t frame) {
    const auto byte = [&random]() { return static_cast<uint8_t>(random()); };
    const auto data = [&random]() { return static_cast<uint8_t>(random() & 0x7F); };
    const auto channel = static_cast<uint8_t>(random() & 0x0F);
    const uint8_t controllers[] = {64, 64, 120, 121, 123, 1, 7, 10, 0x7F};
    switch (random() % 8) {
        case 0:
        case 1:
            return MidiEvent3(frame, 0x90 | channel, data(), data());
        case 2:
            return MidiEvent3(frame, 0x80 | channel, data(), data());
        case 3:
            return MidiEvent3(frame, 0xB0 | channel, controllers[random() % sizeof controllers], data());
        case 4:
            return MidiEvent3(frame, static_cast<uint8_t>(0xA0 + (random() % 5) * 0x10) | channel, data(), data());
        case 5:
            return MidiEvent3(frame, static_cast<uint8_t>(0xF0 | (random() & 0x0F)), byte(), byte());
        case 6:
            return MidiEvent3(frame, data(), data(), data());
        default:
            return MidiEvent3(frame, 0x90 | channel, static_cast<uint8_t>(0x80 | byte()), byte());
    }
}

// 5,000 events a block (DPF hands the first 512 on), a few of them beyond the
// block's end: nothing crashes or goes non-finite, a panic silences every
// voice, and the keyboard still plays and releases a note afterwards.
TEST(ClapMidiFlood, FiveThousandEventsABlockLeaveNothingStuck) {
    const Stereo in = Tones(kRate, 0.5);
    ClapInstance instance(Library());
    ASSERT_TRUE(instance.Ready());
    ASSERT_TRUE(instance.Activate(kRate, kBlock));
    std::mt19937 random(kSeed);
    std::vector<float> left(kBlock), right(kBlock);
    std::vector<ClapEvent> events;
    for (size_t block = 0; block < 40; ++block) {
        events = block == 0 ? SettingEvents(instance, {{"voice_source", 1}, {"mode", 0}}) : std::vector<ClapEvent>{};
        for (int e = 0; e < 5000; ++e) {
            const auto frame = static_cast<uint32_t>(e % 100 == 99 ? kBlock + random() % 1000 : random() % kBlock);
            events.push_back(RandomMidi(random, frame));
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const ClapEvent& a, const ClapEvent& b) { return a.frame < b.frame; });
        const size_t at = (block * kBlock) % (in.left.size() - kBlock);
        ASSERT_TRUE(instance.Process(&in.left[at], &in.right[at], left.data(), right.data(), kBlock, events));
        ASSERT_EQ(FirstNonFinite(left), kBlock) << "block " << block;
        ASSERT_EQ(FirstNonFinite(right), kBlock) << "block " << block;
    }
    // Pedals up and controllers reset on every channel, then All Notes Off: silence after the latency.
    std::vector<ClapEvent> panic;
    for (uint8_t c = 0; c < 16; ++c) {
        panic.push_back(MidiEvent3(0, 0xB0 | c, 64, 0));
        panic.push_back(MidiEvent3(0, 0xB0 | c, 121, 0));
    }
    panic.push_back(MidiEvent3(0, 0xB0, 123, 0));
    const Stereo silenced = Render(instance, in, {kBlock}, panic);
    const size_t quiet = kLatency + kBlock;
    EXPECT_LT(Rms(silenced.left, quiet, in.left.size()) + Rms(silenced.right, quiet, in.left.size()), 1e-6);
    // One key pressed, then released: it sounds, and then nothing does.
    const Stereo played = Render(instance, in, {kBlock}, {MidiEvent3(0, 0x90, 72, 127)});
    EXPECT_GT(Rms(played.left, quiet, in.left.size()), 0.01);
    const Stereo released = Render(instance, in, {kBlock}, {MidiEvent3(0, 0x80, 72, 0)});
    EXPECT_LT(Rms(released.left, quiet, in.left.size()) + Rms(released.right, quiet, in.left.size()), 1e-6);
}

// ---- Instance cycles ----

// Made, initialised, activated at one of three rates (one through the
// converters), run for a few blocks with a note and a parameter change,
// deactivated and destroyed, a thousand times: after a warm-up the heap stays
// where it was (under AddressSanitizer the leak checker also looks at exit).
TEST(ClapInstances, AThousandCyclesLeaveTheHeapFlat) {
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const Stereo in = Tones(kRate, 3.0 * kBlock / kRate);
    std::vector<float> left(kBlock), right(kBlock);
    const auto cycle = [&](size_t n) {
        ClapInstance instance(Library());
        ASSERT_TRUE(instance.Ready());
        ASSERT_TRUE(instance.Activate(rates[n % 3], kBlock));
        const std::vector<ClapEvent> events = {ParamEvent(0, instance.ParamId("voice_source"), 1.0),
                                               ParamEvent(3, instance.ParamId("input_gain"), -6.0),
                                               MidiEvent3(100, 0x90, 64, 100)};
        for (size_t b = 0; b < 3; ++b) {
            ASSERT_TRUE(instance.Process(&in.left[b * kBlock], &in.right[b * kBlock], left.data(), right.data(), kBlock,
                                         b == 0 ? events : std::vector<ClapEvent>{}));
        }
    };
    constexpr size_t kWarmUp = 30, kCycles = 1000;
    for (size_t n = 0; n < kWarmUp; ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
    const size_t warm = HeapInUse();
    size_t most = warm, least = warm;
    for (size_t n = kWarmUp; n < kCycles; ++n) {
        ASSERT_NO_FATAL_FAILURE(cycle(n));
        most = std::max(most, HeapInUse());
        least = std::min(least, HeapInUse());
    }
    // Leaking 5 bytes a cycle would pass 4 KiB; so would a cache that keeps growing.
    EXPECT_LE(most - warm, 4096u) << "from " << warm << ", least " << least;
    EXPECT_LE(HeapInUse(), warm + 4096u);
}

}  // namespace
}  // namespace zk::test
