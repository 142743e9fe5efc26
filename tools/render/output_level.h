// --output-gain auto: the whole output brought to a peak of -1 dBFS. The
// output is held in memory while it fits (one read of the input), or measured
// in a first pass and rendered again (long inputs); either way the gain goes
// onto the final samples, the dry signal included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/wav_io.h"

namespace zk::render {

// Where --output-gain auto puts the output's peak, and the most samples held in memory.
constexpr double kAutoOutputPeakDb = -1.0;
constexpr int64_t kMostHeldSamples = int64_t{1} << 26;  // 256 MB of floats

// The largest |sample| of what passes through; keeps the samples while `hold`.
class PeakMeter final : public SampleSink {
public:
    PeakMeter(int32_t channels, bool hold) : channels_(channels), hold_(hold) {}
    bool Write(const float* interleaved, int64_t frames, std::string& error) override;
    double Peak() const { return peak_; }
    // The held samples, times `gain`, into `sink`.
    bool Replay(double gain, SampleSink& sink, std::string& error) const;

private:
    int32_t channels_;
    bool hold_;
    double peak_ = 0.0;
    std::vector<float> held_;
};

// Forwards every sample times a gain.
class ScaledSink final : public SampleSink {
public:
    ScaledSink(SampleSink& sink, int32_t channels, double gain) : sink_(sink), channels_(channels), gain_(gain) {}
    bool Write(const float* interleaved, int64_t frames, std::string& error) override;

private:
    SampleSink& sink_;
    int32_t channels_;
    double gain_;
    std::vector<float> scaled_;
};

// The gain that brings `peak` to kAutoOutputPeakDb (1 for a silent output).
double AutoOutputGain(double peak);

}  // namespace zk::render
