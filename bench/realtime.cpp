/*
 * Times single process calls with a steady clock and prints three tables: call times by block
 * size, mean cost fitted against the voice count, and cost by sample rate. Each subject is a
 * factory that builds a fresh instance for one configuration and returns a closure that processes
 * one block per call. TimeCalls runs that closure untimed for the warm-up, then times each further
 * call and reduces the times to a mean and quantiles. The signals live in PrintRealTimeReport and
 * are shared by reference, so they must outlive the subjects.
 */
#include "bench/realtime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_signals.h"
#include "bench/machine_run.h"
#include "bench/peers.h"

namespace zk::bench {
namespace {

constexpr int kBlocks[] = {32, 64, 128, 256, 512};
constexpr int kVoiceCounts[] = {1, 3, 16};

double NowMicroseconds() {
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct CallTimes {
    double mean = 0.0;  // the cost: peers do their work in some calls only
    double median = 0.0;
    double p99 = 0.0;
    double p999 = 0.0;
    double max = 0.0;
    size_t calls = 0;
};

double Quantile(const std::vector<double>& sorted, double q) {
    const auto index = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// Set by PrintRealTimeReport before the first TimeCalls, which reads it for each configuration.
double gWarmUpSeconds = 2.0;

// Times each of the calls that cover `seconds` of audio in blocks of `block`, after a
// warm-up (two seconds, so that every latency buffer is full and output flows).
CallTimes TimeCalls(const std::function<void()>& call, int block, int sampleRate, double seconds) {
    for (int i = 0; i < static_cast<int>(gWarmUpSeconds * sampleRate / block); ++i) call();
    // The fraction is dropped: 6 s at 44.1 kHz in blocks of 32 gives 8268 calls. At least one call
    // is timed, so the quantiles have something to index.
    const auto count = static_cast<size_t>(std::max(1.0, seconds * sampleRate / block));
    // Allocated before the timed loop, so that storing a time never allocates between calls.
    std::vector<double> times(count);
    for (double& t : times) {
        const double start = NowMicroseconds();
        call();
        t = NowMicroseconds() - start;
    }
    double total = 0.0;
    for (double t : times) total += t;
    std::sort(times.begin(), times.end());
    return CallTimes{total / static_cast<double>(count), Quantile(times, 0.5), Quantile(times, 0.99), Quantile(times, 0.999),
                     times.back(), count};
}

// A subject fed blocks of one length: the machine through the library, or a peer.
struct Subject {
    std::string name;
    // Each call builds new state, so no configuration inherits the buffers of the one before.
    std::function<std::function<void()>(int voices, int block, int sampleRate)> make;
};

std::vector<Subject> Subjects(const std::vector<float>& samples, const std::vector<float>& unit) {
    std::vector<Subject> subjects;
    subjects.push_back(Subject{"machine", [&samples](int voices, int block, int sampleRate) {
        // Held by shared_ptr because std::function needs a copyable callable; copies of the
        // closure then drive the same run, which lives as long as the last of them.
        auto run = std::make_shared<MachineRun>(*BuiltPlugin(), samples, Mode::kHarmonizer, voices,
                                                sampleRate);
        return std::function<void()>([run, block] { run->Block(block); });
    }});
    for (Peer peer : {Peer::kSoundTouch, Peer::kRubberBandR2, Peer::kRubberBandR3}) {
        subjects.push_back(Subject{PeerName(peer), [&unit, peer](int voices, int block, int sampleRate) {
            std::shared_ptr<PeerVoices> shifter = MakePeerVoices(peer, voices, block, sampleRate);
            auto position = std::make_shared<size_t>(0);
            const auto length = static_cast<size_t>(block);
            return std::function<void()>([shifter, position, length, &unit] {
                // Starts over when a whole block no longer fits, so a remainder shorter than a
                // block is left unused and no read passes the end.
                if (*position + length > unit.size()) *position = 0;
                shifter->Process(unit.data() + *position);
                *position += length;
            });
        }});
    }
    return subjects;
}

// Least squares of time = fixed + perVoice * voices.
void Fit(const std::vector<int>& voices, const std::vector<double>& times, double& fixed,
         double& perVoice) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const auto n = static_cast<double>(voices.size());
    for (size_t i = 0; i < voices.size(); ++i) {
        const double x = voices[i];
        sx += x;
        sy += times[i];
        sxx += x * x;
        sxy += x * times[i];
    }
    // Needs at least two different voice counts, or the divisor is zero. Counts 1 and 2 with times
    // 10 and 13 give (2 * 36 - 3 * 23) / (2 * 5 - 9) = 3 per voice, and a fixed part of (23 - 9) /
    // 2 = 7.
    perVoice = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    fixed = (sy - perVoice * sx) / n;
}

}  // namespace

void PrintRealTimeReport(bool quick) {
    // Subjects dereferences the library when it makes a machine, so without one the whole report
    // is left out, peers included.
    if (BuiltPlugin() == nullptr) return;
    const double seconds = quick ? 0.05 : 6.0;
    gWarmUpSeconds = quick ? 0.05 : 2.0;
    const std::vector<float> samples = MakeSignal(Signal::kTone, 10.0);
    std::vector<float> unit = samples;
    // The peers take full scale as 1.0, while the machine is fed the unscaled samples.
    for (float& s : unit) s /= 32768.0f;
    const std::vector<Subject> subjects = Subjects(samples, unit);

    std::printf("== Real time: every process call timed (tone, harmonizer for the machine; peers one\n"
                "== instance per voice), wall time in us; worst = max / the block's period at 44.1 kHz\n");
    std::printf("%-14s %6s %6s %7s %9s %9s %9s %9s %9s %8s\n", "subject", "voices", "block", "calls",
                "mean", "median", "p99", "p99.9", "max", "worst");
    for (const Subject& subject : subjects) {
        for (int voices : kVoiceCounts) {
            for (int block : kBlocks) {
                const CallTimes t = TimeCalls(subject.make(voices, block, kSampleRate), block,
                                              kSampleRate, seconds);
                // The time the block lasts when played: 32 samples at 44.1 kHz are about 726 us,
                // so a worst call of 72.6 us prints as 10%.
                const double period = 1e6 * block / kSampleRate;
                std::printf("rt %-14s %6d %6d %7zu %9.1f %9.1f %9.1f %9.1f %9.1f %7.1f%%\n",
                            subject.name.c_str(), voices, block, t.calls, t.mean, t.median, t.p99, t.p999,
                            t.max, 100.0 * t.max / period);
                std::fflush(stdout);
            }
        }
    }

    // Cost against voices: the mean call at blocks of 256 (one hop each for the machine).
    std::printf("== Cost against voices: mean call of 256 samples in us, fitted as fixed + per voice\n");
    const double fitSeconds = quick ? 0.05 : 2.0;
    for (const Subject& subject : subjects) {
        std::vector<int> counts;
        if (subject.name == "machine") {
            for (int v = 1; v <= 16; ++v) counts.push_back(v);
        } else {
            // Fewer points than for the machine, but the same range from 1 to 16, so both fits
            // span the same counts.
            counts = {1, 2, 4, 8, 16};
        }
        std::vector<double> times;
        std::printf("%-14s", subject.name.c_str());
        for (int v : counts) {
            times.push_back(TimeCalls(subject.make(v, kBlockLength, kSampleRate), kBlockLength,
                                      kSampleRate, fitSeconds).mean);
            std::printf(" %d:%.1f", v, times.back());
            std::fflush(stdout);
        }
        double fixed = 0.0;
        double perVoice = 0.0;
        Fit(counts, times, fixed, perVoice);
        std::printf("\nfit %-10s fixed %6.1f us + %5.2f us per voice (%s)\n", subject.name.c_str(),
                    fixed, perVoice, subject.name == "machine" ? "1..16 voices" : "1..16 instances");
    }

    // The machine's hop is 256 samples at every rate: per second of audio it runs
    // rate / 256 hops.
    std::printf("== Sample rates: mean call of 256 samples in us, CPU s per s of audio\n");
    for (int rate : {44100, 48000, 96000}) {
        for (int voices : kVoiceCounts) {
            for (const Subject& subject : subjects) {
                const double mean = TimeCalls(subject.make(voices, kBlockLength, rate),
                                              kBlockLength, rate, fitSeconds).mean;
                // The last figure is calls per second times seconds per call: 100 us at 48000 Hz
                // is 187.5 calls, thus 0.0188 CPU seconds per second of audio.
                std::printf("rate %6d %-14s voices %2d  %8.1f us  %.4f\n", rate,
                            subject.name.c_str(), voices, mean, mean * rate / kBlockLength / 1e6);
                std::fflush(stdout);
            }
        }
    }
}

}  // namespace zk::bench
