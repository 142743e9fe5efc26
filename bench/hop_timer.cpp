// A small self-timed benchmark that builds and runs the same way in both
// builds, natively and as zkchord_hop_timer.exe under Wine (Google Benchmark
// has no MinGW build in Debian), so that the Windows DLL and the native
// library can be compared on one machine. It times the whole machine per hop
// through the library beside it, loaded through its two exports, and the floor
// kernel and the transforms of its own build for reference.
//
//   zkchord_hop_timer [--quick] [--rounds=N]
//
// Each figure is the median over N rounds (default 15) of the mean time of one
// hop within a round of 100 hops, in microseconds of wall time; each round
// times every subject once. Lines starting with "hop " are for scripts:
// "hop <name> <microseconds>".

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#endif

#include "bench/bench_signals.h"
#include "bench/floor_kernel.h"
#include "bench/machine_run.h"
#include "dsp/fft.h"
#include "dsp/frame_transform.h"
#include "plugin/chord_machine.h"

namespace zk::bench {
namespace {

double NowMicroseconds() {
#if defined(_WIN32)
    static const double ticksPerMicrosecond = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1e6;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / ticksPerMicrosecond;
#else
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

struct Options {
    int rounds = 15;
    int hopsPerRound = 100;
    std::string against;  // a second build of the plug-in library, timed beside the first
};

// One thing timed per hop: a machine through the library, the floor kernel, or a stage.
struct Subject {
    std::string name;
    std::function<void()> hop;
    std::vector<double> perHop;  // mean time of one hop in each round
};

void Report(const std::string& name, double microseconds) {
    std::printf("hop %-34s %9.2f\n", name.c_str(), microseconds);
    std::fflush(stdout);
}

int Run(const Options& options) {
    const PluginLibrary* library = BuiltPlugin();
    if (library == nullptr) return 1;
    PluginLibrary againstLibrary;
    if (!options.against.empty()) {
        std::string error;
        if (!againstLibrary.Open(options.against, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("# against/...: the library %s, in the same rounds\n", options.against.c_str());
    }
#if defined(_WIN32)
    std::printf("# build: Windows (%s), the DLL loaded from its folder\n",
                sizeof(void*) == 4 ? "32-bit" : "64-bit");
#else
    std::printf("# build: native (%s), the shared library loaded from its folder\n",
                sizeof(void*) == 4 ? "32-bit" : "64-bit");
#endif
    std::printf("# median of %d rounds of %d hops, microseconds per hop of 256 samples;\n"
                "# every round times every subject once, so that drifts of the machine's speed\n"
                "# hit all of them alike\n",
                options.rounds, options.hopsPerRound);

    std::vector<std::vector<float>> inputs;
    for (Signal signal : kSignals) inputs.push_back(MakeSignal(signal, 6.0));
    const std::vector<float>& tone = inputs[0];

    std::vector<std::unique_ptr<MachineRun>> machines;
    std::vector<std::unique_ptr<FloorKernel>> floors;
    std::vector<Subject> subjects;
    for (size_t s = 0; s < inputs.size(); ++s) {
        for (Mode mode : {Mode::kHarmonizer, Mode::kPitchShift}) {
            for (int voices : {0, 1, 3, 8, 16}) {
                const std::string name = std::string("machine/") + SignalName(kSignals[s]) + "/" +
                                         ModeName(mode) + "/voices:" + std::to_string(voices);
                for (const bool other : {false, true}) {
                    if (other && options.against.empty()) continue;
                    machines.push_back(std::make_unique<MachineRun>(
                        other ? againstLibrary : *library, inputs[s], mode, voices));
                    MachineRun* run = machines.back().get();
                    if (!run->ok()) return 1;
                    run->WarmUp();
                    subjects.push_back(
                        Subject{(other ? "against/" : "") + name, [run] { run->Hop(); }, {}});
                }
                // The live engine at the default lowest pitch, beside the spectral one (native only).
                if ((voices == 3 || voices == 16) && library->liveTable != nullptr) {
                    machines.push_back(std::make_unique<MachineRun>(*library, inputs[s], mode, voices));
                    MachineRun* run = machines.back().get();
                    if (!run->ok() || !run->StartLive(80.0)) return 1;
                    run->WarmUp();
                    subjects.push_back(Subject{name + "/live", [run] { run->Hop(); }, {}});
                }
                // The natural-voice options, each alone and both on, beside the default
                // path (native only).
                if (voices == 3 && mode == Mode::kHarmonizer && library->voiceOptionsTable != nullptr) {
                    struct OptionCase {
                        const char* suffix;
                        int32_t detector;
                        int32_t formants;
                    };
                    for (const OptionCase& o : {OptionCase{"/periodicity", 1, 0}, OptionCase{"/preserve", 0, 1},
                                             OptionCase{"/natural", 1, 1}}) {
                        machines.push_back(std::make_unique<MachineRun>(*library, inputs[s], mode, voices));
                        MachineRun* run = machines.back().get();
                        if (!run->ok() || !run->SetOptions(o.detector, o.formants)) return 1;
                        run->WarmUp();
                        subjects.push_back(Subject{name + o.suffix, [run] { run->Hop(); }, {}});
                    }
                }
            }
        }
    }
    for (FloorTransforms transforms : {FloorTransforms::kHalfcomplex, FloorTransforms::kComplex}) {
        for (int voices : {1, 3, 16}) {
            floors.push_back(std::make_unique<FloorKernel>(transforms, voices));
            FloorKernel* kernel = floors.back().get();
            if (!kernel->ok()) return 1;
            auto position = std::make_shared<size_t>(0);
            subjects.push_back(Subject{std::string("floor/") + FloorTransformsName(transforms) +
                                           "/voices:" + std::to_string(voices),
                                       [kernel, position, &tone] {
                                           if (*position + kFrameLength > tone.size()) *position = 0;
                                           kernel->Hop(tone.data() + *position);
                                           *position += kBlockLength;
                                       },
                                       {}});
        }
    }
    // The three transforms with the passes around them, in this build's FFTW.
    ChordMachine* stage = ChordMachine::Create();
    subjects.push_back(Subject{"stage/frame-transforms",
                               [stage, &tone] {
                                   std::copy(tone.begin(), tone.begin() + kFrameLength, stage->signalPath.analysisFrame);
                                   AnalyseFrame(stage->signalPath.analysisFrame, stage->signalPath.rampFrame, stage->signalPath.window,
                                                stage->signalPath.frameSpectrum, stage->signalPath.rampSpectrum,
                                                stage->signalPath.transformScratch.values);
                                   ComputeMagnitudes(stage->signalPath.frameSpectrum, stage->signalPath.magnitudes);
                                   SynthesiseFrame(stage->signalPath.frameSpectrum, stage->signalPath.outputFrame, stage->signalPath.window,
                                                   stage->signalPath.transformScratch.values);
                                   OverlapAddAndEmit(stage->signalPath.outputFrame, stage->signalPath.overlapAccumulator,
                                                     stage->signalPath.outputRing);
                                   stage->signalPath.outputRing.Skip(kHopLength);
                               },
                               {}});

    // One untimed round first: the first work after start-up runs slower (page faults,
    // caches, clock), most of all under Wine.
    for (Subject& subject : subjects) {
        for (int i = 0; i < options.hopsPerRound; ++i) subject.hop();
    }
    for (int round = 0; round < options.rounds; ++round) {
        for (Subject& subject : subjects) {
            const double start = NowMicroseconds();
            for (int i = 0; i < options.hopsPerRound; ++i) subject.hop();
            subject.perHop.push_back((NowMicroseconds() - start) / options.hopsPerRound);
        }
    }
    for (Subject& subject : subjects) {
        std::vector<double>& times = subject.perHop;
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                         times.end());
        Report(subject.name, times[times.size() / 2]);
    }
    stage->Destroy(1);
    return 0;
}

}  // namespace
}  // namespace zk::bench

int main(int argc, char** argv) {
    zk::bench::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            options.rounds = 1;
            options.hopsPerRound = 1;
        } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            options.rounds = std::max(1, std::atoi(argv[i] + 9));
        } else if (std::strncmp(argv[i], "--against=", 10) == 0) {
            options.against = argv[i] + 10;
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--rounds=N] [--against=LIBRARY]\n", argv[0]);
            return 2;
        }
    }
    return zk::bench::Run(options);
}
