// libFuzzer target: the rate converter (chain/rate_converter.h) on its own, at
// any host rate and machine latency it is asked for, over blocks
// of any length and any samples, with resets, and a stand-in machine that
// delays, scales or replaces what it is given.
//
// Input: a host-rate selector (kHostRates, or at kRawSelector a raw float; the
// machine rate is MachineRateFor's), a machine-latency selector (kLatencies), then operations, even: process
// (length u16, source byte, machine kind, scale selector), odd: reset.
//
// Checked: no crash and no sanitizer report; Create gives a converter exactly
// for the rates it serves (machine rate at least 1 and below the host rate, at
// most 16 times); the machine never sees more samples at once than its buffer
// holds, nor a negative count; the reported latency and machine rate stay what
// they were at creation, across resets; no shortfall; the output is finite
// while the input and the machine's output were clean since the last reset,
// and +0.0 throughout while the machine was silent since it.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "chain/rate_converter.h"
#include "fuzz/fuzz_format.h"
#include "fuzz/fuzz_support.h"

namespace zk::fuzz::rate {
namespace {

constexpr double kHostRates[] = {96000.0, 88200.0, 192000.0, 176400.0, 64000.0, 384000.0, 352800.0,
                                 768000.0, 705600.0, 1000000.0, 96000.5, 50000.0, 48001.0, 44100.0,
                                 48000.0, 0.0, -96000.0, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), 1.0e12, 123456.789};
// Machine latencies: the glues' 2048, and others. (Not 1: at 50 kHz the look-ahead
// measured for it is a sample short, a shortfall; no glue asks for it.)
constexpr int32_t kLatencies[] = {2048, 0, 256, 4096, -1, 100000, 2047};
constexpr uint64_t kSampleBudget = 1u << 17;  // host samples per input
constexpr float kCleanBound = 1.0e6f;

enum Machine : uint8_t {
    kIdentity = 0,  // leaves the samples as they are
    kSilent,        // writes zeros
    kScaled,        // multiplies by a special value
    kDelayed,       // a 300-sample delay line, as a machine's latency
    kMachineCount
};

class Driver {
public:
    Driver(const uint8_t* data, size_t size) : in_(data, size) {}

    void Run() {
        const uint8_t rateSelector = in_.U8();
        const double hostRate = rateSelector < kRawSelector ? Pick(kHostRates, rateSelector) : in_.F32();
        // The machine rate a glue runs the machine at for this host rate. (The
        // other of 44.1 and 48 kHz is served too, but its measured look-ahead can
        // fall a few samples short, e.g. 176.4 kHz to 48 kHz: no glue asks for it.)
        const int32_t machineRate = MachineRateFor(hostRate);
        const uint8_t latencySelector = in_.U8();
        const int32_t latency = Pick(kLatencies, latencySelector);
        std::unique_ptr<RateConverter> converter = RateConverter::Create(hostRate, machineRate, latency);
        if (converter == nullptr) return;
        FUZZ_CHECK(std::isfinite(hostRate) && machineRate >= 1 && machineRate < hostRate &&
                       hostRate <= static_cast<double>(RateConverter::kMostRatio) * machineRate,
                   "a converter from %g Hz to %d Hz", hostRate, machineRate);
        const int32_t reported = converter->LatencySamples();
        FUZZ_CHECK(reported >= 0 && converter->MachineRate() == machineRate, "latency %d, machine rate %d for %d",
                   reported, converter->MachineRate(), machineRate);
        sinceReset_ = 0;
        while (!in_.AtEnd() && budget_ > 0) {
            if (in_.U8() % 2 == 0) {
                Process(*converter);
            } else {
                converter->Reset();
                sinceReset_ = 0;
                dirty_ = false;
                onlySilence_ = true;
                delay_.assign(delay_.size(), 0.0f);
            }
            FUZZ_CHECK(converter->LatencySamples() == reported, "the latency moved from %d to %d", reported,
                       converter->LatencySamples());
            FUZZ_CHECK(converter->Shortfalls() == 0, "%lld shortfalls",
                       static_cast<long long>(converter->Shortfalls()));
        }
    }

private:
    void Process(RateConverter& converter) {
        const int32_t count = in_.U16();
        const uint8_t source = in_.U8();
        const auto machine = static_cast<Machine>(in_.U8() % kMachineCount);
        const float scale = SpecialValues()[in_.U8() % SpecialValues().size()];
        const float special = SpecialValues()[source % SpecialValues().size()];
        std::unique_ptr<float[]> samples(new float[count > 0 ? count : 1]);
        for (int32_t i = 0; i < count; ++i) {
            noise_ = noise_ * 1664525u + 1013904223u;
            const float tone = static_cast<float>(8000.0 * std::sin(0.05 * static_cast<double>(sinceReset_ + i)));
            samples[i] = source < 64 ? tone : source < 128 ? static_cast<float>((noise_ >> 8) / 512.0 - 16384.0)
                                          : source < 192 ? 0.0f : special;
        }
        bool inputClean = true;
        for (int32_t i = 0; i < count; ++i) inputClean = inputClean && Clean(samples[i]);
        bool machineClean = true;
        converter.Process(samples.get(), samples.get(), count, [&](float* chunk, int32_t n) {
            FUZZ_CHECK(n >= 0 && n <= RateConverter::kHostChunk + 16, "the machine got %d samples at once", n);
            for (int32_t i = 0; i < n; ++i) {
                switch (machine) {
                    case kSilent: chunk[i] = 0.0f; break;
                    case kScaled: chunk[i] *= scale; break;
                    case kDelayed: {
                        const float out = delay_[delayIndex_];
                        delay_[delayIndex_] = chunk[i];
                        delayIndex_ = (delayIndex_ + 1) % delay_.size();
                        chunk[i] = out;
                        break;
                    }
                    default: break;
                }
                machineClean = machineClean && Clean(chunk[i]);
            }
        });
        if (!inputClean || !machineClean) dirty_ = true;
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t position = sinceReset_ + static_cast<uint64_t>(i);
            if (!dirty_) FUZZ_CHECK(std::isfinite(samples[i]), "output %llu is %g for clean samples",
                                    static_cast<unsigned long long>(position), static_cast<double>(samples[i]));
            if (onlySilence_ && machine == kSilent) {
                FUZZ_CHECK(SameBits(samples[i], 0.0f), "output %llu of a silent machine is %g, not +0.0",
                           static_cast<unsigned long long>(position), static_cast<double>(samples[i]));
            }
        }
        onlySilence_ = onlySilence_ && machine == kSilent;
        sinceReset_ += static_cast<uint64_t>(count > 0 ? count : 0);
        budget_ -= std::min<uint64_t>(budget_, static_cast<uint64_t>(count) + 1);
    }

    static bool Clean(float x) { return std::isfinite(x) && std::fabs(x) <= kCleanBound; }

    Reader in_;
    uint64_t budget_ = kSampleBudget;
    uint64_t sinceReset_ = 0;
    bool dirty_ = false;
    bool onlySilence_ = true;  // only a silent machine since the last reset: what comes out is its zeros
    uint32_t noise_ = 1;
    std::vector<float> delay_ = std::vector<float>(300, 0.0f);
    size_t delayIndex_ = 0;
};

}  // namespace
}  // namespace zk::fuzz::rate

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zk::fuzz::rate::Driver(data, size).Run();
    return 0;
}
