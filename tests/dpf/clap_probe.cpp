// Runs a CLAP plug-in over a file through our test host (clap_host.h), as a
// host would, for comparing builds of it (Linux against Windows under Wine):
//
//   clap_probe PLUGIN_FILE RATE IN.f32 OUT.f32 [--block N]
//              [--midi FRAME:STATUS:DATA1:DATA2]... [SYMBOL=VALUE]...
//
// The files are raw little-endian float32, interleaved stereo. The parameters
// are set by symbol before the first block, each MIDI event goes at its
// absolute frame (numbers in decimal or 0x hex). It prints "latency N" (the
// latency reported after the whole file), then saves the state, loads it into
// a fresh instance and prints "state ok" when every parameter came back and
// the fresh instance renders the same first blocks. Any failure: a message on
// stderr and exit status 1 (2 for a wrong command line).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/dpf/clap_host.h"
#include "tests/dpf/probe_command_line.h"

namespace zk::test {
namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "clap_probe: %s\n", message.c_str());
    return 1;
}

// The first `frames` of `in` through `instance` in blocks, `first` (parameter
// events) at frame 0 and the MIDI events at their frames. False on a process error.
bool Render(ClapInstance& instance, const ProbeOptions& options, const RawStereo& in, size_t frames,
            const std::vector<ClapEvent>& first, RawStereo& out) {
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);
    size_t nextMidi = 0;
    for (size_t at = 0; at < frames; at += options.block) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(options.block, frames - at));
        std::vector<ClapEvent> events = at == 0 ? first : std::vector<ClapEvent>{};
        for (; nextMidi < options.midi.size() && options.midi[nextMidi].frame < at + count; ++nextMidi) {
            const ProbeMidi& m = options.midi[nextMidi];
            events.push_back(MidiEvent3(static_cast<uint32_t>(m.frame - at), m.status, m.data1, m.data2));
        }
        // Parameter events first at frame 0, then MIDI, all in frame order.
        std::stable_sort(events.begin(), events.end(), [](const ClapEvent& a, const ClapEvent& b) { return a.frame < b.frame; });
        if (!instance.Process(&in.left[at], &in.right[at], &out.left[at], &out.right[at], count, events)) return false;
    }
    return true;
}

int Run(const ProbeOptions& options) {
    RawStereo in;
    if (!ReadRawStereo(options.input, in)) return Fail("cannot read " + options.input);
    if (in.left.empty()) return Fail(options.input + " holds no frames");
    const ClapLibrary library(options.plugin);
    ClapInstance first(library);
    if (!first.Ready()) return Fail("cannot load a CLAP plug-in from " + options.plugin);
    if (first.state == nullptr || first.latency == nullptr) return Fail("the plug-in offers no state or latency");
    std::vector<ClapEvent> settings;
    for (const auto& [symbol, value] : options.settings) {
        const uint32_t id = first.ParamId(symbol);
        if (id == UINT32_MAX) return Fail("no parameter '" + symbol + "'");
        settings.push_back(ParamEvent(0, id, value));
    }
    if (!first.Activate(options.rate, options.block)) return Fail("the plug-in did not activate");
    RawStereo out;
    if (!Render(first, options, in, in.left.size(), settings, out)) return Fail("processing failed");
    if (!WriteRawStereo(options.output, out)) return Fail("cannot write " + options.output);
    std::printf("latency %u\n", first.latency->get(first.Plugin()));
    std::fflush(stdout);

    const std::vector<uint8_t> saved = first.SaveState();
    if (saved.empty()) return Fail("the state save failed");
    ClapInstance fresh(library);
    if (!fresh.Ready() || !fresh.LoadState(saved)) return Fail("the state load failed");
    for (uint32_t i = 0; i < first.params->count(first.Plugin()); ++i) {
        clap_param_info_t info;
        if (!first.params->get_info(first.Plugin(), i, &info)) return Fail("no parameter " + std::to_string(i));
        if ((info.flags & CLAP_PARAM_IS_READONLY) != 0) continue;
        const double before = first.Value(info.id), after = fresh.Value(info.id);
        if (before != after) {
            return Fail(std::string("state: parameter '") + info.module + "' came back as " + std::to_string(after) +
                        ", not " + std::to_string(before));
        }
    }
    if (!fresh.Activate(options.rate, options.block)) return Fail("the fresh instance did not activate");
    const size_t frames = ProbeStateFrames(options, in.left.size());
    RawStereo again;
    if (!Render(fresh, options, in, frames, {}, again)) return Fail("processing after the state load failed");
    if (!SameRawSamples(again, out, frames))
        return Fail("state: the fresh instance renders other samples");
    std::printf("state ok\n");
    return 0;
}

}  // namespace
}  // namespace zk::test

int main(int argc, char** argv) {
    zk::test::ProbeOptions options;
    if (!zk::test::ParseProbeCommandLine(argc, argv, options)) {
        std::fprintf(stderr, "usage: clap_probe %s\n", zk::test::kProbeUsage);
        return 2;
    }
    return zk::test::Run(options);
}
