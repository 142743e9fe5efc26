// What the tests of the VST3 and CLAP plug-ins share: the stereo test input,
// float WAV files, the stereo LV2 plug-in's render through lv2file (the
// reference for bit-identity), sample comparisons, and every input control
// set away from its default.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "chain/plugin_controls.h"
#include "dpf/parameter_table.h"

namespace zk::test {

using Settings = std::map<std::string, double>;  // plain values by symbol

struct Stereo {
    std::vector<float> left, right;
};

// A sung-like input: a gliding tone with a harmonic on the left, a steadier one on the right.
inline Stereo TestInput(double rate, double seconds) {
    Stereo s;
    const auto n = static_cast<size_t>(rate * seconds);
    double phaseL = 0.0, phaseR = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        phaseL += 2.0 * M_PI * (196.0 + 49.0 * t) / rate;
        phaseR += 2.0 * M_PI * 247.0 / rate;
        s.left.push_back(static_cast<float>(0.3 * std::sin(phaseL) + 0.1 * std::sin(2.0 * phaseL)));
        s.right.push_back(static_cast<float>(0.25 * std::sin(phaseR)));
    }
    return s;
}

inline bool WriteWav(const std::string& path, const Stereo& s, double rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    std::vector<float> frames;
    for (size_t i = 0; i < s.left.size(); ++i) {
        frames.push_back(s.left[i]);
        frames.push_back(s.right[i]);
    }
    const bool ok = sf_writef_float(file, frames.data(), static_cast<sf_count_t>(s.left.size())) ==
                    static_cast<sf_count_t>(s.left.size());
    return sf_close(file) == 0 && ok;
}

inline Stereo ReadWav(const std::string& path) {
    SF_INFO info{};
    Stereo s;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2) return s;
    std::vector<float> frames(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    for (size_t i = 0; i < frames.size(); i += 2) {
        s.left.push_back(frames[i]);
        s.right.push_back(frames[i + 1]);
    }
    return s;
}

// The input through the stereo LV2 plug-in in lv2file, with `settings` on its
// controls; `name` keeps each caller's temporary files apart.
inline Stereo RenderLv2file(const Stereo& in, double rate, const Settings& settings, const std::string& name) {
    const std::string dir = ::testing::TempDir();
    const std::string input = dir + "zkchord-" + name + "-in.wav";
    const std::string output = dir + "zkchord-" + name + "-lv2.wav";
    EXPECT_TRUE(WriteWav(input, in, rate));
    std::string command = std::string("LV2_PATH='") + ZKCHORD_LV2_PARENT + "' '" + ZKCHORD_LV2FILE + "' -i '" + input +
                          "' -o '" + output + "'";
    for (const auto& [symbol, value] : settings) command += " -p " + symbol + ":" + std::to_string(value);
    command += " urn:zkchord:harmonizer-stereo > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Stereo out = ReadWav(output);
    std::remove(input.c_str());
    std::remove(output.c_str());
    return out;
}

// The first index where the two differ in any bit, or their size when none does.
inline size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
    }
    return a.size();
}

inline double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Settings under which a plug-in's samples are compared with the stereo LV2 plug-in's.
struct Case {
    const char* name;
    Settings settings;
};

inline std::vector<Case> ComparisonCases() {
    return {Case{"defaults", {}},
            Case{"minor_panned_dry",
                 {{"scale", 1}, {"root", 9}, {"note_2", 69}, {"pan_2", -100}, {"pan_3", 100}, {"output_gain", -3},
                  {"dry_level", -12}, {"input_mix", 1}, {"detune_2", -6}}},
            Case{"fixed_shift_spectral_preserve",
                 {{"mode", 0}, {"pitch_detect", 0}, {"base_note", 69}, {"note_1", 69}, {"note_2", 76}, {"note_3", 81},
                  {"level_2", 100}, {"detector", 0}, {"formants", 1}, {"input_gain", 6}}}};
}

// A plug-in's render of `in` (at `rate`, under `c`'s settings) against the
// stereo LV2 plug-in's through lv2file: the same bits on both sides, and the
// voices there after the latency. `format` keeps the formats' files apart.
inline void ExpectTheLv2PluginsSamples(const Stereo& in, const Stereo& rendered, double rate, const Case& c,
                                       const std::string& format) {
    const Stereo lv2 = RenderLv2file(in, rate, c.settings, format + "-" + c.name);
    ASSERT_EQ(lv2.left.size(), in.left.size());
    EXPECT_EQ(FirstDifference(rendered.left, lv2.left), in.left.size());
    EXPECT_EQ(FirstDifference(rendered.right, lv2.right), in.left.size());
    EXPECT_GT(Rms(rendered.left, 4096, in.left.size()) + Rms(rendered.right, 4096, in.left.size()), 0.01);
}

// Every input control away from its default (its maximum, or its minimum
// where that is the default), the voices at notes near C5 where the machine
// sounds them, at the session's rate, from the note controls, 20 dB down.
inline Settings EveryControlChanged() {
    Settings changed;
    const dpf::ParameterTable table;
    for (uint32_t index = 1; index < table.Count(); ++index) {
        const PortInfo& info = table.Info(index);
        if (info.output) continue;
        PortInfo named;
        DescribePort(table.PortId(index), named, nullptr);
        const float value = info.defaultValue == info.maximum ? info.minimum : info.maximum;
        changed[named.symbol] = info.unit == PortUnit::kMidiNote ? 60.0 + index % 24 : value;
    }
    changed["native_rate"] = 0;
    changed["voice_source"] = 0;
    changed["output_gain"] = -20;
    return changed;
}

}  // namespace zk::test
