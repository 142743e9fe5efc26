// Seeded, deterministic test audio in host units (full scale is 32768).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace zk::test {

constexpr double kTwoPi = 6.283185307179586;

inline std::vector<float> Sine(int sampleRate, double hz, double amplitude, size_t length) {
    std::vector<float> samples(length);
    for (size_t n = 0; n < length; ++n) {
        samples[n] = static_cast<float>(amplitude * std::sin(kTwoPi * hz * static_cast<double>(n) / sampleRate));
    }
    return samples;
}

// A tone with partials 1..6 at falling levels; `amplitude` is the fundamental's.
inline std::vector<float> HarmonicTone(int sampleRate, double hz, double amplitude, size_t length) {
    std::vector<float> samples(length, 0.0f);
    for (int partial = 1; partial <= 6 && partial * hz < sampleRate / 2.0; ++partial) {
        const double level = amplitude / partial;
        for (size_t n = 0; n < length; ++n) {
            samples[n] += static_cast<float>(
                level * std::sin(kTwoPi * partial * hz * static_cast<double>(n) / sampleRate));
        }
    }
    return samples;
}

// One frame of 2048 samples: a sine of `amplitude` at `bin` cycles per frame,
// zero before `onsetSample`.
inline std::vector<float> SineFrame(double amplitude, double bin, int onsetSample = 0) {
    std::vector<float> samples(2048, 0.0f);
    for (int n = onsetSample; n < 2048; ++n) {
        samples[n] = static_cast<float>(amplitude * std::sin(kTwoPi * bin * n / 2048.0));
    }
    return samples;
}

// Uniform noise in [-amplitude, amplitude] from a fixed seed.
inline std::vector<float> Noise(uint32_t seed, double amplitude, size_t length) {
    std::vector<float> samples(length);
    uint32_t state = seed * 2654435761u + 1u;
    for (size_t n = 0; n < length; ++n) {
        state = state * 1664525u + 1013904223u;
        samples[n] = static_cast<float>(amplitude * ((state >> 8) / 8388608.0 - 1.0));
    }
    return samples;
}

}  // namespace zk::test
