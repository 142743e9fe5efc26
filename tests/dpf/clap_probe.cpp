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

namespace zk::test {
namespace {

constexpr uint32_t kDefaultBlock = 512;
// How much of the file the fresh instance renders after the state load: well past the latency.
constexpr double kStateCheckSeconds = 1.0;

struct Options {
    std::string plugin;
    double rate = 0.0;
    std::string input;
    std::string output;
    uint32_t block = kDefaultBlock;
    std::vector<std::pair<uint64_t, ClapEvent>> midi;  // absolute frame, event
    std::vector<std::pair<std::string, double>> settings;
};

struct Stereo {
    std::vector<float> left, right;
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "clap_probe: %s\n", message.c_str());
    return 1;
}

bool ParseUnsigned(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

bool ParseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

// FRAME:STATUS:DATA1:DATA2, each byte below 256.
bool ParseMidi(const std::string& text, std::pair<uint64_t, ClapEvent>& event) {
    uint64_t fields[4];
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t colon = i < 3 ? text.find(':', from) : std::string::npos;
        if (i < 3 && colon == std::string::npos) return false;
        if (!ParseUnsigned(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from), fields[i]))
            return false;
        if (i > 0 && fields[i] > 0xFF) return false;
        from = colon + 1;
    }
    event = {fields[0], MidiEvent3(0, static_cast<uint8_t>(fields[1]), static_cast<uint8_t>(fields[2]),
                                   static_cast<uint8_t>(fields[3]))};
    return true;
}

bool ParseCommandLine(int argc, char** argv, Options& options) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--block" && i + 1 < argc) {
            uint64_t block = 0;
            if (!ParseUnsigned(argv[++i], block) || block == 0 || block > 65536) return false;
            options.block = static_cast<uint32_t>(block);
        } else if (arg == "--midi" && i + 1 < argc) {
            std::pair<uint64_t, ClapEvent> event;
            if (!ParseMidi(argv[++i], event)) return false;
            options.midi.push_back(event);
        } else if (positional.size() == 4 && arg.find('=') != std::string::npos) {
            const size_t equals = arg.find('=');
            double value = 0.0;
            if (equals == 0 || !ParseDouble(arg.substr(equals + 1), value)) return false;
            options.settings.emplace_back(arg.substr(0, equals), value);
        } else if (positional.size() < 4 && arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
        } else {
            return false;
        }
    }
    if (positional.size() != 4 || !ParseDouble(positional[1], options.rate) || options.rate <= 0.0) return false;
    options.plugin = positional[0];
    options.input = positional[2];
    options.output = positional[3];
    // Events in frame order; those at one frame keep their command-line order.
    std::stable_sort(options.midi.begin(), options.midi.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

bool ReadStereo(const std::string& path, Stereo& s) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<float> frame(2);
    while (std::fread(frame.data(), sizeof(float), 2, file) == 2) {
        s.left.push_back(frame[0]);
        s.right.push_back(frame[1]);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool WriteStereo(const std::string& path, const Stereo& s) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = true;
    for (size_t i = 0; i < s.left.size() && ok; ++i) {
        const float frame[2] = {s.left[i], s.right[i]};
        ok = std::fwrite(frame, sizeof(float), 2, file) == 2;
    }
    return std::fclose(file) == 0 && ok;
}

// The first `frames` of `in` through `instance` in blocks, `first` (parameter
// events) at frame 0 and the MIDI events at their frames. False on a process error.
bool Render(ClapInstance& instance, const Options& options, const Stereo& in, size_t frames,
            const std::vector<ClapEvent>& first, Stereo& out) {
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);
    size_t nextMidi = 0;
    for (size_t at = 0; at < frames; at += options.block) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(options.block, frames - at));
        std::vector<ClapEvent> events = at == 0 ? first : std::vector<ClapEvent>{};
        for (; nextMidi < options.midi.size() && options.midi[nextMidi].first < at + count; ++nextMidi) {
            ClapEvent e = options.midi[nextMidi].second;
            e.frame = static_cast<uint32_t>(options.midi[nextMidi].first - at);
            events.push_back(e);
        }
        // Parameter events first at frame 0, then MIDI, all in frame order.
        std::stable_sort(events.begin(), events.end(), [](const ClapEvent& a, const ClapEvent& b) { return a.frame < b.frame; });
        if (!instance.Process(&in.left[at], &in.right[at], &out.left[at], &out.right[at], count, events)) return false;
    }
    return true;
}

bool SameSamples(const std::vector<float>& a, const std::vector<float>& b, size_t frames) {
    return a.size() >= frames && b.size() >= frames && std::memcmp(a.data(), b.data(), frames * sizeof(float)) == 0;
}

int Run(const Options& options) {
    Stereo in;
    if (!ReadStereo(options.input, in)) return Fail("cannot read " + options.input);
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
    Stereo out;
    if (!Render(first, options, in, in.left.size(), settings, out)) return Fail("processing failed");
    if (!WriteStereo(options.output, out)) return Fail("cannot write " + options.output);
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
    const size_t frames = std::min(in.left.size(), static_cast<size_t>(std::ceil(options.rate * kStateCheckSeconds)));
    Stereo again;
    if (!Render(fresh, options, in, frames, {}, again)) return Fail("processing after the state load failed");
    if (!SameSamples(again.left, out.left, frames) || !SameSamples(again.right, out.right, frames))
        return Fail("state: the fresh instance renders other samples");
    std::printf("state ok\n");
    return 0;
}

}  // namespace
}  // namespace zk::test

int main(int argc, char** argv) {
    zk::test::Options options;
    if (!zk::test::ParseCommandLine(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: clap_probe PLUGIN_FILE RATE IN.f32 OUT.f32 [--block N] "
                     "[--midi FRAME:STATUS:DATA1:DATA2]... [SYMBOL=VALUE]...\n");
        return 2;
    }
    return zk::test::Run(options);
}
