/*
 * Measures the peak of a stream and applies a gain to it. The meter takes samples through Write
 * and, when holding, can send them on through Replay, which reuses the scaling sink; without
 * holding, only the peak is left.
 */
#include "tools/render/output_level.h"

#include <algorithm>
#include <cmath>

namespace zk::render {

bool PeakMeter::Write(const float* interleaved, int64_t frames, std::string&) {
    const auto count = static_cast<size_t>(frames * channels_);
    for (size_t i = 0; i < count; ++i) {
        const double magnitude = std::fabs(static_cast<double>(interleaved[i]));
        if (magnitude > peak_) peak_ = magnitude;  // a NaN is no peak
    }
    if (hold_) held_.insert(held_.end(), interleaved, interleaved + count);
    return true;
}

bool PeakMeter::Replay(double gain, SampleSink& sink, std::string& error) const {
    constexpr int64_t kChunkFrames = 16384;
    ScaledSink scaled(sink, channels_, gain);
    const auto frames = static_cast<int64_t>(held_.size()) / channels_;
    // Goes in blocks: 40000 frames pass as 16384, 16384 and 7232. With nothing held, it writes
    // nothing and succeeds.
    for (int64_t done = 0; done < frames; done += kChunkFrames) {
        if (!scaled.Write(held_.data() + done * channels_, std::min(kChunkFrames, frames - done), error)) {
            return false;
        }
    }
    return true;
}

bool ScaledSink::Write(const float* interleaved, int64_t frames, std::string& error) {
    const auto count = static_cast<size_t>(frames * channels_);
    scaled_.resize(count);
    for (size_t i = 0; i < count; ++i) scaled_[i] = static_cast<float>(interleaved[i] * gain_);
    return sink_.Write(scaled_.data(), frames, error);
}

double AutoOutputGain(double peak) {
    // A peak of 0.5 gives about 0.891 / 0.5 = 1.78; a zero or infinite peak gives 1.
    return peak > 0.0 && std::isfinite(peak) ? std::pow(10.0, kAutoOutputPeakDb / 20.0) / peak : 1.0;
}

}  // namespace zk::render
