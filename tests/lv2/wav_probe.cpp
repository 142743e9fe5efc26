// Measures sound files for the host scripts (scripts/lv2-hosts.sh):
//   wav_probe levels FILE FROM_S TO_S HZ...   amplitude of each frequency (first channel)
//   wav_probe lag REFERENCE FILE MAX_LAG       lag of FILE against REFERENCE, in samples
//   wav_probe rms FILE FROM_S TO_S             RMS of the first channel
//   wav_probe same A FROM_A B FROM_B           A from frame FROM_A against B from frame FROM_B, every
//                                              channel, sample by sample bit for bit, over the shorter:
//                                              frames compared, frames differing, first differing (or -1)
// Prints one number per line; exit 0, or 1 on an unreadable file or bad arguments.

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sound {
    std::vector<float> samples;  // first channel
    double rate = 0.0;
};

bool Read(const char* path, Sound& sound) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "wav_probe: cannot read %s\n", path);
        return false;
    }
    std::vector<float> all(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, all.data(), info.frames);
    sf_close(file);
    sound.rate = info.samplerate;
    sound.samples.resize(static_cast<size_t>(info.frames));
    for (sf_count_t n = 0; n < info.frames; ++n) {
        sound.samples[static_cast<size_t>(n)] = all[static_cast<size_t>(n * info.channels)];
    }
    return true;
}

// Every channel, interleaved, as the file holds it (a float file's samples unchanged).
bool ReadAll(const char* path, std::vector<float>& samples, int& channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "wav_probe: cannot read %s\n", path);
        return false;
    }
    samples.resize(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    samples.resize(static_cast<size_t>(read * info.channels));
    channels = info.channels;
    return true;
}

// Sample range of [from, to) seconds, within the file.
void Range(const Sound& sound, double from, double to, size_t& begin, size_t& end) {
    const size_t size = sound.samples.size();
    begin = std::min(size, static_cast<size_t>(std::max(0.0, from * sound.rate)));
    end = std::min(size, static_cast<size_t>(std::max(0.0, to * sound.rate)));
}

// Amplitude of the component at `hz`, Hann-windowed correlation.
double Amplitude(const Sound& sound, double hz, size_t begin, size_t end) {
    if (end <= begin + 1) return 0.0;
    double re = 0.0;
    double im = 0.0;
    const double length = static_cast<double>(end - begin);
    for (size_t n = begin; n < end; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n - begin) / length);
        const double angle = 2 * M_PI * hz * static_cast<double>(n) / sound.rate;
        re += w * sound.samples[n] * std::cos(angle);
        im += w * sound.samples[n] * std::sin(angle);
    }
    return 4.0 * std::hypot(re, im) / length;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "levels" && argc >= 6) {
        Sound sound;
        if (!Read(argv[2], sound)) return 1;
        size_t begin = 0;
        size_t end = 0;
        Range(sound, std::atof(argv[3]), std::atof(argv[4]), begin, end);
        for (int i = 5; i < argc; ++i) std::printf("%.6f\n", Amplitude(sound, std::atof(argv[i]), begin, end));
        return 0;
    }
    if (mode == "rms" && argc == 5) {
        Sound sound;
        if (!Read(argv[2], sound)) return 1;
        size_t begin = 0;
        size_t end = 0;
        Range(sound, std::atof(argv[3]), std::atof(argv[4]), begin, end);
        double sum = 0.0;
        for (size_t n = begin; n < end; ++n) sum += static_cast<double>(sound.samples[n]) * sound.samples[n];
        std::printf("%.8f\n", end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0);
        return 0;
    }
    if (mode == "lag" && argc == 5) {
        Sound reference;
        Sound sound;
        if (!Read(argv[2], reference) || !Read(argv[3], sound)) return 1;
        const long maxLag = std::atol(argv[4]);
        const long size = static_cast<long>(std::min(reference.samples.size(), sound.samples.size()));
        double best = -1.0;
        long bestLag = 0;
        for (long lag = -maxLag; lag <= maxLag; ++lag) {
            double sum = 0.0;
            for (long n = std::max(0L, -lag); n < size && n + lag < size; ++n) {
                sum += static_cast<double>(reference.samples[static_cast<size_t>(n)]) *
                       sound.samples[static_cast<size_t>(n + lag)];
            }
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        std::printf("%ld\n", bestLag);
        return 0;
    }
    if (mode == "same" && argc == 6) {
        std::vector<float> a;
        std::vector<float> b;
        int channels = 0;
        int otherChannels = 0;
        if (!ReadAll(argv[2], a, channels) || !ReadAll(argv[4], b, otherChannels)) return 1;
        const long fromA = std::atol(argv[3]);
        const long fromB = std::atol(argv[5]);
        const long framesA = static_cast<long>(a.size()) / channels;
        const long framesB = static_cast<long>(b.size()) / otherChannels;
        if (channels != otherChannels || fromA < 0 || fromB < 0 || fromA > framesA || fromB > framesB) {
            std::fprintf(stderr, "wav_probe: %d and %d channels, or a start beyond a file's end\n", channels,
                         otherChannels);
            return 1;
        }
        const long frames = std::min(framesA - fromA, framesB - fromB);
        const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels);
        long differing = 0;
        long first = -1;
        for (long n = 0; n < frames; ++n) {
            if (std::memcmp(&a[static_cast<size_t>((fromA + n) * channels)],
                            &b[static_cast<size_t>((fromB + n) * channels)], frameBytes) == 0) {
                continue;
            }
            if (first < 0) first = n;
            ++differing;
        }
        std::printf("%ld\n%ld\n%ld\n", frames, differing, first);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: wav_probe levels FILE FROM_S TO_S HZ... | lag REFERENCE FILE MAX_LAG | rms FILE FROM_S TO_S"
                 " | same A FROM_A B FROM_B\n");
    return 1;
}
