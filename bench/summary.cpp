/*
 * Collects one CPU time per benchmark name while the benchmarks run, then prints tables and target
 * ratios from them. ReportRuns passes each batch on to the console output and stores the figure
 * that counts: the median when there are repetitions, the single run otherwise. Finalize builds
 * the same names again from signal, mode and voice count and looks them up through PerHop, which
 * answers -1 for a name that was not run, for example because a filter left it out. The names
 * built here must therefore match those given at registration, character for character.
 */
#include "bench/summary.h"

#include <algorithm>
#include <cstdio>

#include "bench/bench_signals.h"

namespace zk::bench {

namespace {

// These strings are parts of the lookup keys as well as labels: a spelling that differs from the
// registered one turns its column into dashes.
const char* const kSignalNames[] = {"tone", "chord", "dense"};
const char* const kModeNames[] = {"harmonizer", "pitchshift"};
constexpr int kVoiceCounts[] = {0, 1, 3, 8, 16};
// The length of one hop in the unit of the stored times, so that time divided by it is CPU seconds
// per second of audio.
constexpr double kHopMicroseconds = kHopSeconds * 1e6;

std::string Voices(int voices) { return "/voices:" + std::to_string(voices); }

std::string MachineName(const std::string& signal, const std::string& mode, int voices) {
    return "machine/" + signal + "/" + mode + Voices(voices);
}

// A negative value is PerHop's mark for an absent figure. A custom format must take one double and
// keep the width of 11, or the columns shift.
void Cell(double value, const char* format = "%11.1f") {
    if (value < 0.0) {
        std::printf("%11s", "-");
    } else {
        std::printf(format, value);
    }
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) {
            // Stays set for the rest of the run and becomes the program's exit code. The failed
            // run stores no figure.
            failed_ = true;
            continue;
        }
        // With repetitions the library also hands over mean, deviation and other aggregates, and
        // just the median is kept. A single repetition yields no aggregates, so the iteration run
        // itself is taken. This relies on repetitions_ being the count the benchmarks were
        // registered with.
        const bool wanted = repetitions_ > 1 ? run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"
                                             : run.run_type == Run::RT_Iteration;
        if (!wanted) continue;
        // The bare registered name. The full run name would add suffixes such as the minimum time
        // or the repetitions, and the lookups would miss.
        const std::string& name = run.run_name.function_name;
        // This is time per iteration, and an iteration is one hop, hence the name of the map.
        perHop_[name] = run.GetAdjustedCPUTime();  // every benchmark is in microseconds
        const auto regions = run.counters.find("regions");
        if (regions != run.counters.end()) regions_[name] = regions->second.value;
    }
}

double SummaryReporter::PerHop(const std::string& name) const {
    const auto found = perHop_.find(name);
    return found == perHop_.end() ? -1.0 : found->second;
}

void SummaryReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\n== Per hop of 256 samples (%.0f us of audio at 44.1 kHz): CPU time in us, %s\n",
                kHopMicroseconds,
                repetitions_ > 1 ? ("median of " + std::to_string(repetitions_) + " repetitions").c_str()
                                 : "ONE ITERATION ONLY: these figures mean nothing");
    std::printf("%6s %11s %11s", "voices", "floor-r2r", "floor-r2c");
    for (const char* signal : kSignalNames) {
        for (const char* mode : kModeNames) {
            std::printf(" %11s", (std::string(signal) + "/" + (mode[0] == 'h' ? "harm" : "pitch")).c_str());
        }
    }
    std::printf("\n");
    for (int voices : kVoiceCounts) {
        std::printf("%6d", voices);
        Cell(PerHop("floor/r2r" + Voices(voices)));
        Cell(PerHop("floor/r2c" + Voices(voices)));
        for (const char* signal : kSignalNames) {
            for (const char* mode : kModeNames) Cell(PerHop(MachineName(signal, mode, voices)));
        }
        std::printf("\n");
    }

    // The machine's figure for a signal: the dearer of its two modes.
    const auto machine = [&](const std::string& signal, int voices) {
        return std::max(PerHop(MachineName(signal, "harmonizer", voices)),
                        PerHop(MachineName(signal, "pitchshift", voices)));
    };
    const auto worstMachine = [&](int voices) {
        double worst = -1.0;
        for (const char* signal : kSignalNames) worst = std::max(worst, machine(signal, voices));
        return worst;
    };

    std::printf("\n== CPU seconds per second of audio (peers: one instance per voice, blocks of 256)\n");
    std::printf("%-6s %6s %11s %11s %14s %14s %14s\n", "signal", "voices", "machine", "floor-r2r",
                "rubberband-r2", "rubberband-r3", "soundtouch");
    for (const char* signal : {"tone", "dense"}) {
        for (int voices : {1, 3, 8, 16}) {
            const std::string peer = std::string("/") + signal + Voices(voices);
            const double figures[] = {machine(signal, voices), PerHop("floor/r2r" + Voices(voices)),
                                      PerHop("peer/rubberband-r2" + peer), PerHop("peer/rubberband-r3" + peer),
                                      PerHop("peer/soundtouch" + peer)};
            // Drops rows whose peers were not registered, such as dense with 8 voices. The
            // soundtouch figure stands for all three peers, which are registered for the same
            // signals and voice counts.
            if (PerHop("peer/soundtouch" + peer) < 0.0) continue;
            std::printf("%-6s %6d", signal, voices);
            for (size_t i = 0; i < 5; ++i) {
                if (figures[i] < 0.0) {
                    std::printf(" %*s", i < 2 ? 11 : 14, "-");
                } else {
                    // A hop lasts about 5805 us, so 58 us of CPU time prints as 0.0100. The first
                    // two columns are 11 wide and the peers 14, as in the heading.
                    std::printf(" %*.4f", i < 2 ? 11 : 14, figures[i] / kHopMicroseconds);
                }
            }
            std::printf("\n");
        }
    }

    std::printf("\n== Targets (ratios of medians of this run; the machine: the dearer of its modes)\n");
    {
        // One floor figure divides all three signals. With a floor of 50 us, machine times of 20,
        // 30 and 40 us give 0.40, 0.60 and 0.80: the worst, 0.80, meets the limit of 1.0 but not
        // the aim of 0.5.
        const double floor16 = PerHop("floor/r2r" + Voices(16));
        std::printf("16 voices, machine / floor-r2r, at most 1.0 (aim 0.5):");
        for (const char* signal : kSignalNames) std::printf("  %s %.2f", signal, machine(signal, 16) / floor16);
        const double worst = worstMachine(16) / floor16;
        std::printf("  -> worst %.2f, %s%s\n", worst, Verdict(worst <= 1.0), worst <= 0.5 ? ", aim reached" : "");
    }
    {
        const double floor1 = PerHop("floor/r2c" + Voices(1));
        std::printf("1 voice, machine / floor-r2c, at most 1.3:");
        for (const char* signal : kSignalNames) std::printf("  %s %.2f", signal, machine(signal, 1) / floor1);
        const double worst = worstMachine(1) / floor1;
        std::printf("  -> worst %.2f, %s\n", worst, Verdict(worst <= 1.3));
    }
    const struct { const char* peer; int voices; double atLeast; } peerTargets[] = {
        {"rubberband-r2", 3, 15.0}, {"rubberband-r3", 3, 40.0}, {"soundtouch", 16, 2.5}};
    for (const auto& target : peerTargets) {
        std::printf("%d voices, %s / machine, at least %.1f:", target.voices, target.peer, target.atLeast);
        // Here a larger ratio is better, so the worst is the smallest and the search starts from a
        // huge value. If a peer takes 300 us and the machine 10 us, the ratio of 30 meets a target
        // of 15 and misses one of 40.
        double worst = 1e300;
        for (const char* signal : {"tone", "dense"}) {
            const double ratio =
                PerHop(std::string("peer/") + target.peer + "/" + signal + Voices(target.voices)) /
                machine(signal, target.voices);
            worst = std::min(worst, ratio);
            std::printf("  %s %.1f", signal, ratio);
        }
        std::printf("  -> worst %.1f, %s\n", worst, Verdict(worst >= target.atLeast));
    }

    std::printf("\n== Stages alone (us per hop, same frame arrays as the machine's)\n");
    std::printf("frame transforms (2 forward + 1 inverse, scaling, ramp, windows, swaps, magnitudes, overlap-add): %.2f\n",
                PerHop("stage/frame-transforms"));
    std::printf("one forward transform (r2c + repacking): %.2f   one inverse (repacking + c2r): %.2f\n",
                PerHop("stage/forward-transform"), PerHop("stage/inverse-transform"));
    std::printf("FFTW alone, with a frame copied in: r2c FFTW_ESTIMATE %.2f, FFTW_MEASURE %.2f, FFTW_PATIENT %.2f;\n",
                PerHop("fftw/r2c/estimate"), PerHop("fftw/r2c/measure"), PerHop("fftw/r2c/patient"));
    std::printf("  c2r FFTW_ESTIMATE %.2f, FFTW_MEASURE %.2f, FFTW_PATIENT %.2f; r2r R2HC FFTW_ESTIMATE %.2f\n",
                PerHop("fftw/c2r/estimate"), PerHop("fftw/c2r/measure"), PerHop("fftw/c2r/patient"),
                PerHop("fftw/r2hc/estimate"));
    std::printf("magnitudes %.2f\n", PerHop("stage/magnitudes"));
    for (const char* signal : kSignalNames) {
        std::printf("onset marking, %s: %.2f (plain %.2f)\n", signal,
                    PerHop(std::string("stage/mark-onsets/") + signal),
                    PerHop(std::string("stage/mark-onsets-plain/") + signal));
    }
    for (const char* signal : kSignalNames) {
        // One name serves both maps: the time, and the region count that the benchmark left as a
        // counter.
        const std::string name = std::string("stage/peak-scan/") + signal;
        std::printf("peak scan, %s (%.0f regions per frame): %.2f (plain %.2f)\n", signal,
                    regions_.count(name) ? regions_.at(name) : -1.0, PerHop(name),
                    PerHop(std::string("stage/peak-scan-plain/") + signal));
    }
    std::printf("%-24s %6s %9s %9s %7s\n", "voice stage", "voices", "fast", "plain", "plain/fast");
    for (const char* signal : kSignalNames) {
        for (const char* mode : kModeNames) {
            // Zero voices are left out, as the voice stage is registered for these three counts
            // only.
            for (int voices : {1, 3, 16}) {
                const std::string tail = std::string(signal) + "/" + mode + Voices(voices);
                const double fast = PerHop("stage/voices/" + tail);
                const double plain = PerHop("stage/voices-plain/" + tail);
                std::printf("%-24s %6d %9.2f %9.2f %7.1f\n", (std::string(signal) + "/" + mode).c_str(), voices,
                            fast, plain, plain / fast);
            }
        }
    }
    std::printf("%-24s %6s %9s %9s %7s\n", "voice stage, tone frame", "voices", "fast", "plain", "plain/fast");
    // Must list the region counts that RegisterAll uses, and the fixed 16 voices are part of the
    // key too.
    for (int regions : {1, 8, 32, 128, 340, 511}) {
        const std::string tail = "regions:" + std::to_string(regions) + "/voices:16";
        const double fast = PerHop("stage/voices-by-regions/" + tail);
        const double plain = PerHop("stage/voices-plain-by-regions/" + tail);
        std::printf("%-24s %6d %9.2f %9.2f %7.1f\n", (std::to_string(regions) + " regions").c_str(), 16, fast,
                    plain, plain / fast);
    }
    std::fflush(stdout);
}

}  // namespace zk::bench
