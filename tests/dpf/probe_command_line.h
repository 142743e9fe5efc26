// What the CLAP and VST3 probes share: their command line and their raw files.
//   PROBE PLUGIN_FILE RATE IN.f32 OUT.f32 [--block N]
//         [--midi FRAME:STATUS:DATA1:DATA2]... [SYMBOL=VALUE]...
// The files are raw little-endian float32, two channels interleaved; numbers
// in a MIDI event are decimal or 0x hex. Plain C++, so that the probes build
// with MinGW too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zk::test {

inline constexpr char kProbeUsage[] =
    "PLUGIN_FILE RATE IN.f32 OUT.f32 [--block N] [--midi FRAME:STATUS:DATA1:DATA2]... [SYMBOL=VALUE]...";

struct ProbeMidi {
    uint64_t frame;  // absolute, from the file's first frame
    uint8_t status, data1, data2;
};

struct ProbeOptions {
    std::string plugin, input, output;
    double rate = 0.0;
    uint32_t block = 512;
    std::vector<ProbeMidi> midi;  // in frame order; those at one frame in command-line order
    std::vector<std::pair<std::string, double>> settings;  // plain values by symbol
};

struct RawStereo {
    std::vector<float> left, right;
};

inline bool ParseProbeUnsigned(const std::string& text, uint64_t& value) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

inline bool ParseProbeDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

// FRAME:STATUS:DATA1:DATA2, each byte below 256.
inline bool ParseProbeMidi(const std::string& text, ProbeMidi& midi) {
    uint64_t fields[4];
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t colon = i < 3 ? text.find(':', from) : std::string::npos;
        if (i < 3 && colon == std::string::npos) return false;
        if (!ParseProbeUnsigned(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from),
                                fields[i]))
            return false;
        if (i > 0 && fields[i] > 0xFF) return false;
        from = colon + 1;
    }
    midi = {fields[0], static_cast<uint8_t>(fields[1]), static_cast<uint8_t>(fields[2]),
            static_cast<uint8_t>(fields[3])};
    return true;
}

inline bool ParseProbeCommandLine(int argc, char** argv, ProbeOptions& options) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--block" && i + 1 < argc) {
            uint64_t block = 0;
            if (!ParseProbeUnsigned(argv[++i], block) || block == 0 || block > 65536) return false;
            options.block = static_cast<uint32_t>(block);
        } else if (arg == "--midi" && i + 1 < argc) {
            ProbeMidi midi{};
            if (!ParseProbeMidi(argv[++i], midi)) return false;
            options.midi.push_back(midi);
        } else if (positional.size() == 4 && arg.find('=') != std::string::npos) {
            const size_t equals = arg.find('=');
            double value = 0.0;
            if (equals == 0 || !ParseProbeDouble(arg.substr(equals + 1), value)) return false;
            options.settings.emplace_back(arg.substr(0, equals), value);
        } else if (positional.size() < 4 && arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
        } else {
            return false;
        }
    }
    if (positional.size() != 4 || !ParseProbeDouble(positional[1], options.rate) || options.rate <= 0.0) return false;
    options.plugin = positional[0];
    options.input = positional[2];
    options.output = positional[3];
    std::stable_sort(options.midi.begin(), options.midi.end(),
                     [](const ProbeMidi& a, const ProbeMidi& b) { return a.frame < b.frame; });
    return true;
}

inline bool ReadRawStereo(const std::string& path, RawStereo& s) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    float frame[2];
    while (std::fread(frame, sizeof(float), 2, file) == 2) {
        s.left.push_back(frame[0]);
        s.right.push_back(frame[1]);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

inline bool WriteRawStereo(const std::string& path, const RawStereo& s) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = true;
    for (size_t i = 0; i < s.left.size() && ok; ++i) {
        const float frame[2] = {s.left[i], s.right[i]};
        ok = std::fwrite(frame, sizeof(float), 2, file) == 2;
    }
    return std::fclose(file) == 0 && ok;
}

// How much of a file a fresh instance renders again after a state load: a
// second, well past the latency, or the whole file if shorter.
inline size_t ProbeStateFrames(const ProbeOptions& options, size_t fileFrames) {
    return std::min(fileFrames, static_cast<size_t>(std::ceil(options.rate)));
}

// The first `frames` of both renders bit for bit.
inline bool SameRawSamples(const RawStereo& a, const RawStereo& b, size_t frames) {
    const auto same = [frames](const std::vector<float>& x, const std::vector<float>& y) {
        return x.size() >= frames && y.size() >= frames && std::memcmp(x.data(), y.data(), frames * sizeof(float)) == 0;
    };
    return same(a.left, b.left) && same(a.right, b.right);
}

}  // namespace zk::test
