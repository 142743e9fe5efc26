// Runs a machine made for 44.1 or 48 kHz inside a stream at a higher rate: the
// host's samples are converted down to the machine rate, processed there, and
// converted back up, with the whole path's delay an exact number of host
// samples. The converters are libsamplerate's windowed-sinc ones; everything
// is allocated when the converter is made, and Process allocates nothing,
// takes no lock and makes no system call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/sample_ring.h"

struct SRC_STATE_tag;

namespace zk {

// The rate the machine runs at inside a stream at `hostRate` Hz: the host rate
// itself up to 48 kHz (no conversion); above it 44.1 or 48 kHz, whichever
// needs the smaller extra delay to make the path's latency whole (44.1 for
// 88.2/176.4/352.8 kHz, 48 for 64/96/192/384 kHz), 48 kHz on a tie.
int32_t MachineRateFor(double hostRate);

class RateConverter {
public:
    // Host samples taken in one step of Process: the machine sees at most this many at once.
    static constexpr int32_t kHostChunk = 256;
    // Host rates above this many times the machine rate are refused.
    static constexpr int32_t kMostRatio = 16;
    // Extra machine samples allowed to make the latency whole; beyond it the
    // latency is rounded to the nearest host sample instead.
    static constexpr int32_t kMostExtraDelay = 256;

    // A converter between `hostRate` and `machineRate` (< hostRate) for a machine whose output
    // lags its input by `machineLatency` samples; null when the rates cannot be served.
    static std::unique_ptr<RateConverter> Create(double hostRate, int32_t machineRate,
                                                 int32_t machineLatency);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Host samples by which the output lags the input:
    //   latency = conversion delay + (machineLatency + extra) * hostRate / machineRate
    // where the conversion delay is the down- and up-converters' look-ahead in host
    // samples (measured when the converter is made, with a sample of margin), and
    // `extra` the fewest machine samples (0 at integer ratios) that make the second
    // term whole. Exact for integer host rates whose extra delay is at most
    // kMostExtraDelay; otherwise rounded to the nearest sample.
    int32_t LatencySamples() const { return latency_; }
    int32_t MachineRate() const { return machineRate_; }
    int32_t ExtraMachineDelay() const { return extraDelay_; }
    // Times the output ran short of converted samples and was padded with zeros
    // (0 unless the measured look-ahead was wrong).
    int64_t Shortfalls() const { return shortfalls_; }

    // Back to a silent stream: both converters restarted, the delay refilled with zeros.
    void Reset();

    // `count` host samples from `in` to `out` (they may be the same buffer), any count.
    // `machine(float* samples, int32_t count)` processes machine-rate samples in place.
    template <class Machine>
    void Process(const float* in, float* out, int32_t count, Machine&& machine) {
        for (int32_t done = 0; done < count; done += kHostChunk) {
            const int32_t n = std::min(count - done, kHostChunk);
            const int32_t machineCount = Down(in + done, n);
            machine(machineSamples_, machineCount);
            Up(machineSamples_, machineCount);
            Pull(out + done, n);
        }
    }

private:
    RateConverter(double hostRate, int32_t machineRate, int32_t extraDelay);
    bool Ready() const { return down_ != nullptr && up_ != nullptr; }
    // Restarts both converters and sends the extra delay's zeros up; the ring starts
    // with `padding` zeros.
    void Restart(int32_t padding);
    int32_t Down(const float* in, int32_t count);
    void Up(const float* machineSamples, int32_t count);
    void Pull(float* out, int32_t count);
    // The most host samples the converted stream falls behind its input.
    int32_t MeasureLookAhead();

    double ratio_;  // host rate / machine rate
    int32_t machineRate_;
    int32_t extraDelay_;
    int32_t padding_ = 0;
    int32_t latency_ = 0;
    int64_t shortfalls_ = 0;
    SRC_STATE_tag* down_ = nullptr;
    SRC_STATE_tag* up_ = nullptr;
    float machineSamples_[kHostChunk + 16];
    std::vector<float> hostSamples_;  // one step's up-converted samples
    SampleRing ring_;                 // converted host samples waiting to go out
};

}  // namespace zk
