#include "chain/rate_converter.h"

#include <samplerate.h>

#include <cmath>
#include <numeric>

#include "dsp/frame_constants.h"

namespace zk {
namespace {

// 97 dB of stop-band rejection over 90 % of the machine's band: above what
// the machine's own 2048-point frames resolve, at a seventh of the best
// converter's cost and look-ahead.
constexpr int kConverterType = SRC_SINC_FASTEST;
constexpr int32_t kHighestMachineRate = 48000;

// The fewest machine samples that, added to `latency`, give a whole number of
// host samples; -1 when the host rate is not a whole number of Hz.
int64_t ExtraDelayFor(double hostRate, int32_t machineRate, int32_t latency) {
    const auto host = static_cast<int64_t>(std::llround(hostRate));
    if (static_cast<double>(host) != hostRate) return -1;
    const int64_t q = machineRate / std::gcd(host, static_cast<int64_t>(machineRate));
    return (q - latency % q) % q;
}

}  // namespace

int32_t MachineRateFor(double hostRate) {
    if (!(hostRate > kHighestMachineRate)) return static_cast<int32_t>(std::lround(hostRate));
    const int64_t for441 = ExtraDelayFor(hostRate, 44100, kLatencySamples);
    const int64_t for48 = ExtraDelayFor(hostRate, 48000, kLatencySamples);
    return for441 >= 0 && for441 < for48 ? 44100 : 48000;
}

std::unique_ptr<RateConverter> RateConverter::Create(double hostRate, int32_t machineRate,
                                                     int32_t machineLatency) {
    if (!(machineRate > 0 && hostRate > machineRate && hostRate <= double{kMostRatio} * machineRate) ||
        machineLatency < 0) {
        return nullptr;
    }
    const int64_t extra = ExtraDelayFor(hostRate, machineRate, machineLatency);
    const bool exact = extra >= 0 && extra <= kMostExtraDelay;
    std::unique_ptr<RateConverter> converter(
        new RateConverter(hostRate, machineRate, exact ? static_cast<int32_t>(extra) : 0));
    if (!converter->Ready()) return nullptr;
    // One sample of margin over the measured look-ahead: the point where a step's
    // last output becomes available moves by up to a sample with the step's phase.
    converter->padding_ = converter->MeasureLookAhead() + 1;
    const int32_t room = SampleRing::kSlots - 1 - kHostChunk;
    if (converter->padding_ + static_cast<int32_t>(converter->hostSamples_.size()) > room) return nullptr;
    const double scaled = (machineLatency + converter->extraDelay_) * converter->ratio_;
    converter->latency_ = converter->padding_ + static_cast<int32_t>(std::lround(scaled));
    converter->Reset();
    return converter;
}

RateConverter::RateConverter(double hostRate, int32_t machineRate, int32_t extraDelay)
    : ratio_(hostRate / machineRate), machineRate_(machineRate), extraDelay_(extraDelay) {
    int error = 0;
    down_ = src_new(kConverterType, 1, &error);
    up_ = src_new(kConverterType, 1, &error);
    // Room for one step's up-converted samples, and for the extra delay's.
    const auto most = static_cast<size_t>(std::ceil((kHostChunk + 16 + extraDelay) * ratio_)) + 64;
    hostSamples_.assign(most, 0.0f);
}

RateConverter::~RateConverter() {
    if (down_ != nullptr) src_delete(down_);
    if (up_ != nullptr) src_delete(up_);
}

void RateConverter::Reset() { Restart(padding_); }

void RateConverter::Restart(int32_t padding) {
    src_reset(down_);
    src_reset(up_);
    ring_.Clear();
    for (int32_t written = 0; written < padding;) {
        const int32_t n = std::min(padding - written, kHostChunk);
        const float zeros[kHostChunk] = {};
        ring_.Write(zeros, n);
        written += n;
    }
    std::fill(machineSamples_, machineSamples_ + kHostChunk, 0.0f);
    for (int32_t sent = 0; sent < extraDelay_;) {
        const int32_t n = std::min(extraDelay_ - sent, kHostChunk);
        Up(machineSamples_, n);
        sent += n;
    }
}

int32_t RateConverter::Down(const float* in, int32_t count) {
    SRC_DATA data{};
    data.data_in = in;
    data.data_out = machineSamples_;
    data.input_frames = count;
    data.output_frames = kHostChunk + 16;
    data.src_ratio = 1.0 / ratio_;
    src_process(down_, &data);
    return static_cast<int32_t>(data.output_frames_gen);
}

void RateConverter::Up(const float* machineSamples, int32_t count) {
    SRC_DATA data{};
    data.data_in = machineSamples;
    data.data_out = hostSamples_.data();
    data.input_frames = count;
    data.output_frames = static_cast<long>(hostSamples_.size());
    data.src_ratio = ratio_;
    src_process(up_, &data);
    ring_.Write(hostSamples_.data(), static_cast<int32_t>(data.output_frames_gen));
}

void RateConverter::Pull(float* out, int32_t count) {
    if (ring_.Fill() < count) ++shortfalls_;
    ring_.Read(out, count);
}

int32_t RateConverter::MeasureLookAhead() {
    // Zeros one host sample at a time, the machine left out: the largest gap
    // between samples in and converted samples out is what the ring must hold.
    Restart(0);
    const float zero = 0.0f;
    int32_t most = 0;
    const auto steps = static_cast<int32_t>(4 * kHostChunk * ratio_) + 4096;
    int64_t produced = ring_.Fill();
    for (int32_t in = 1; in <= steps; ++in) {
        const int32_t machineCount = Down(&zero, 1);
        Up(machineSamples_, machineCount);
        produced += ring_.Fill();
        ring_.Clear();
        most = std::max<int32_t>(most, static_cast<int32_t>(in - produced));
    }
    return most;
}

}  // namespace zk
