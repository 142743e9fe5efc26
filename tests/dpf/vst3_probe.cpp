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
#include "tests/dpf/vst3_host.h"

namespace {

using zk::test::Vst3Input;
using zk::test::Vst3Instance;

constexpr size_t kStateBlocks = 8;  // the blocks the fresh instance renders again

struct Midi {
    int32_t frame;
    uint8_t status, data1, data2;
};

struct Options {
    std::string module, input, output;
    double rate = 0.0;
    int32_t block = 512;
    std::vector<Midi> midi;
    std::vector<std::pair<std::string, double>> settings;
};

int Usage(const char* why) {
    std::fprintf(stderr,
                 "vst3_probe: %s\nusage: vst3_probe MODULE_FILE RATE IN.f32 OUT.f32 [--block N] "
                 "[--midi FRAME:STATUS:DATA1:DATA2]... [SYMBOL=VALUE]...\n",
                 why);
    return 2;
}

bool ParseMidi(const char* text, Midi& midi) {
    long frame = 0;
    unsigned status = 0, data1 = 0, data2 = 0;
    char end = 0;
    if (std::sscanf(text, "%ld:%u:%u:%u%c", &frame, &status, &data1, &data2, &end) != 4) return false;
    if (frame < 0 || frame > INT32_MAX || status > 255 || data1 > 127 || data2 > 127) return false;
    midi = {static_cast<int32_t>(frame), static_cast<uint8_t>(status), static_cast<uint8_t>(data1),
            static_cast<uint8_t>(data2)};
    return true;
}

// Empty on success, else what is wrong.
std::string Parse(int argc, char** argv, Options& options) {
    if (argc < 5) return "too few arguments";
    options.module = argv[1];
    char* end = nullptr;
    options.rate = std::strtod(argv[2], &end);
    if (*end != '\0' || !(options.rate > 0.0)) return std::string("not a rate: ") + argv[2];
    options.input = argv[3];
    options.output = argv[4];
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--block" && i + 1 < argc) {
            const long block = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || block < 1 || block > 1 << 20) return std::string("not a block length: ") + argv[i];
            options.block = static_cast<int32_t>(block);
        } else if (arg == "--midi" && i + 1 < argc) {
            Midi midi{};
            if (!ParseMidi(argv[++i], midi)) return std::string("not FRAME:STATUS:DATA1:DATA2: ") + argv[i];
            options.midi.push_back(midi);
        } else if (arg.find('=') != std::string::npos && arg.find('=') > 0) {
            const size_t at = arg.find('=');
            const double value = std::strtod(arg.c_str() + at + 1, &end);
            if (*end != '\0') return "not a value: " + arg;
            options.settings.emplace_back(arg.substr(0, at), value);
        } else {
            return "unknown argument: " + arg;
        }
    }
    return "";
}

bool ReadFrames(const std::string& path, std::vector<float>& left, std::vector<float>& right) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    float frame[2];
    while (std::fread(frame, sizeof(float), 2, file) == 2) {
        left.push_back(frame[0]);
        right.push_back(frame[1]);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool WriteFrames(const std::string& path, const std::vector<float>& left, const std::vector<float>& right) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = true;
    for (size_t i = 0; i < left.size() && ok; ++i) {
        const float frame[2] = {left[i], right[i]};
        ok = std::fwrite(frame, sizeof(float), 2, file) == 2;
    }
    return std::fclose(file) == 0 && ok;
}

// The MIDI messages as the host passes them; false if one cannot go.
bool MidiInputs(const Vst3Instance& instance, const std::vector<Midi>& midi, std::vector<Vst3Input>& inputs) {
    for (const Midi& m : midi) {
        Vst3Input input{};
        if (!instance.Midi(m.frame, m.status, m.data1, m.data2, input)) {
            std::fprintf(stderr, "vst3_probe: the module takes no MIDI message %u at frame %d\n", m.status, m.frame);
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

bool SameBits(const std::vector<float>& a, const std::vector<float>& b, size_t count) {
    return std::memcmp(a.data(), b.data(), count * sizeof(float)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const std::string wrong = Parse(argc, argv, options);
    if (!wrong.empty()) return Usage(wrong.c_str());
    std::vector<float> left, right;
    if (!ReadFrames(options.input, left, right)) {
        std::fprintf(stderr, "vst3_probe: cannot read %s\n", options.input.c_str());
        return 1;
    }
    zk::test::Vst3Module module(options.module);
    Vst3Instance instance(module);
    if (!instance.Ready() || !instance.Start(options.rate, options.block)) {
        std::fprintf(stderr, "vst3_probe: no audio effect to run in %s\n", options.module.c_str());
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

    std::vector<float> outLeft(left.size()), outRight(left.size());
    if (!zk::test::ProcessAll(instance, left.data(), right.data(), outLeft.data(), outRight.data(), left.size(),
                              options.block, inputs)) {
        std::fprintf(stderr, "vst3_probe: process failed\n");
        return 1;
    }
    std::printf("latency %u\n", instance.Latency());
    if (!WriteFrames(options.output, outLeft, outRight)) {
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
    const size_t frames = std::min(left.size(), kStateBlocks * static_cast<size_t>(options.block));
    std::vector<float> againLeft(frames), againRight(frames);
    std::vector<Vst3Input> freshMidi;
    if (!fresh.Start(options.rate, options.block) || !MidiInputs(fresh, options.midi, freshMidi) ||
        !zk::test::ProcessAll(fresh, left.data(), right.data(), againLeft.data(), againRight.data(), frames,
                              options.block, freshMidi)) {
        std::fprintf(stderr, "vst3_probe: the fresh instance did not run\n");
        return 1;
    }
    if (!SameBits(againLeft, outLeft, frames) || !SameBits(againRight, outRight, frames)) {
        std::fprintf(stderr, "vst3_probe: the fresh instance renders other samples in its first %lu frames\n",
                     static_cast<unsigned long>(frames));
        return 1;
    }
    std::printf("state ok\n");
    return 0;
}
