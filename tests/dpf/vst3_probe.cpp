// Renders a raw stereo file through a VST3 module with our host, for checks
// of a module from outside a test binary (a Windows module under Wine too):
//   vst3_probe MODULE_FILE RATE IN.f32 OUT.f32 [--block N]
//              [--midi FRAME:STATUS:DATA1:DATA2]... [SYMBOL=VALUE]...
// The files are little-endian float32, two channels interleaved. Parameters
// are set by symbol, in plain values, at the first frame; MIDI messages go at
// their absolute frame. It prints "latency N" (after the render, the settings
// in effect), then saves the state, loads it into a fresh instance
// and prints "state ok" if every parameter came back and the fresh instance
// renders the same first blocks. Exit status 0, 1 on a failure, 2 on misuse.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/dpf/control_symbols.h"
#include "tests/dpf/probe_command_line.h"
#include "tests/dpf/vst3_host.h"

namespace {

using zk::test::ProbeMidi;
using zk::test::ProbeOptions;
using zk::test::RawStereo;
using zk::test::Vst3Input;
using zk::test::Vst3Instance;

// The MIDI messages as the host passes them; false if one cannot go.
bool MidiInputs(const Vst3Instance& instance, const std::vector<ProbeMidi>& midi, std::vector<Vst3Input>& inputs) {
    for (const ProbeMidi& m : midi) {
        Vst3Input input{};
        if (m.frame > INT32_MAX || !instance.Midi(static_cast<int32_t>(m.frame), m.status, m.data1, m.data2, input)) {
            std::fprintf(stderr, "vst3_probe: the module takes no MIDI message %u at frame %llu\n", m.status,
                         static_cast<unsigned long long>(m.frame));
            return false;
        }
        inputs.push_back(input);
    }
    return true;
}

// Every parameter a host may set, as both instances' controllers hold it; the first differing, or "".
std::string FirstParameterDiffering(const Vst3Instance& a, const Vst3Instance& b) {
    for (const zk::test::Vst3ParamInfo& p : a.Params()) {
        if ((p.flags & (V3_PARAM_READ_ONLY | V3_PARAM_IS_HIDDEN)) != 0) continue;
        if (a.Value(p.id) != b.Value(p.id)) return p.title;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    ProbeOptions options;
    if (!zk::test::ParseProbeCommandLine(argc, argv, options)) {
        std::fprintf(stderr, "usage: vst3_probe %s\n", zk::test::kProbeUsage);
        return 2;
    }
    RawStereo in;
    if (!zk::test::ReadRawStereo(options.input, in)) {
        std::fprintf(stderr, "vst3_probe: cannot read %s\n", options.input.c_str());
        return 1;
    }
    zk::test::Vst3Module module(options.plugin);
    Vst3Instance instance(module);
    if (!instance.Ready() || !instance.Start(options.rate, options.block)) {
        std::fprintf(stderr, "vst3_probe: no audio effect to run in %s\n", options.plugin.c_str());
        return 1;
    }
    std::vector<Vst3Input> midi;
    if (!MidiInputs(instance, options.midi, midi)) return 1;
    std::vector<Vst3Input> inputs;
    for (const auto& [symbol, value] : options.settings) {
        const v3_param_id id = instance.ParamId(zk::test::ControlName(symbol));
        if (id == zk::test::kNoParam) {
            std::fprintf(stderr, "vst3_probe: no parameter %s\n", symbol.c_str());
            return 2;
        }
        inputs.push_back(instance.Set(id, value));
    }
    inputs.insert(inputs.end(), midi.begin(), midi.end());

    const size_t length = in.left.size();
    RawStereo out{std::vector<float>(length), std::vector<float>(length)};
    if (!zk::test::ProcessAll(instance, in.left.data(), in.right.data(), out.left.data(), out.right.data(), length,
                              static_cast<int32_t>(options.block), inputs)) {
        std::fprintf(stderr, "vst3_probe: process failed\n");
        return 1;
    }
    std::printf("latency %u\n", instance.Latency());
    if (!zk::test::WriteRawStereo(options.output, out)) {
        std::fprintf(stderr, "vst3_probe: cannot write %s\n", options.output.c_str());
        return 1;
    }

    // The state into a fresh instance: its parameters, then its first blocks with the same MIDI.
    const std::vector<uint8_t> state = instance.SaveState();
    Vst3Instance fresh(module);
    if (state.empty() || !fresh.Ready() || !fresh.LoadState(state)) {
        std::fprintf(stderr, "vst3_probe: the state did not save and load (%lu bytes)\n",
                     static_cast<unsigned long>(state.size()));
        return 1;
    }
    const std::string differing = FirstParameterDiffering(instance, fresh);
    if (!differing.empty()) {
        std::fprintf(stderr, "vst3_probe: after the state load, %s is %g, not %g\n", differing.c_str(),
                     fresh.Value(fresh.ParamId(differing)), instance.Value(instance.ParamId(differing)));
        return 1;
    }
    const size_t frames = zk::test::ProbeStateFrames(options, length);
    RawStereo again{std::vector<float>(frames), std::vector<float>(frames)};
    std::vector<Vst3Input> freshMidi;
    if (!fresh.Start(options.rate, options.block) || !MidiInputs(fresh, options.midi, freshMidi) ||
        !zk::test::ProcessAll(fresh, in.left.data(), in.right.data(), again.left.data(), again.right.data(), frames,
                              static_cast<int32_t>(options.block), freshMidi)) {
        std::fprintf(stderr, "vst3_probe: the fresh instance did not run\n");
        return 1;
    }
    if (!zk::test::SameRawSamples(again, out, frames)) {
        std::fprintf(stderr, "vst3_probe: the fresh instance renders other samples in its first %lu frames\n",
                     static_cast<unsigned long>(frames));
        return 1;
    }
    std::printf("state ok\n");
    return 0;
}
