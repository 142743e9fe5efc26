// The benchmarks of the native build, with Google Benchmark: the whole machine
// per hop through the library's exports and tables, each stage alone, the
// floor kernel, and the peers, all in one run so that their ratios are
// comparable. Every timed iteration is one hop of 256 samples (5805 us of
// audio at 44.1 kHz); times are CPU times in microseconds. At the end a table
// of medians and of the ratios the targets are stated in is printed.
//
//   zkchord_bench [--quick] [--repetitions=N] [--no-realtime] [Google Benchmark flags]
//
// --quick runs every benchmark for one iteration (for CI: it proves that all
// of them run; its figures mean nothing). After the benchmarks, the real-time
// report (bench/realtime.h) times single calls at host block sizes, unless
// --no-realtime.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_signals.h"
#include "bench/floor_kernel.h"
#include "bench/frame_capture.h"
#include "bench/machine_run.h"
#include "bench/peers.h"
#include "bench/plain_peaks.h"
#include "bench/plain_voice_stage.h"
#include "bench/realtime.h"
#include "bench/summary.h"
#include "dsp/fft.h"
#include "dsp/frame_transform.h"

namespace zk::bench {
namespace {

// main sets both of these before RegisterAll, since Register reads them while it sets up each
// benchmark.
bool gQuick = false;
int gRepetitions = 5;

constexpr int kVoiceCounts[] = {0, 1, 3, 8, 16};
constexpr Mode kModes[] = {Mode::kHarmonizer, Mode::kPitchShift};
constexpr double kSignalSeconds = 10.0;

// Makes each signal once and hands out a reference into the map. std::map does not move its
// elements, so the reference a running machine holds stays good when another signal is added.
const std::vector<float>& Samples(Signal signal) {
    static std::map<Signal, std::vector<float>> cache;
    auto found = cache.find(signal);
    if (found == cache.end()) found = cache.emplace(signal, MakeSignal(signal, kSignalSeconds)).first;
    return found->second;
}

// The peers take full scale as 1.0.
const std::vector<float>& UnitSamples(Signal signal) {
    static std::map<Signal, std::vector<float>> cache;
    auto found = cache.find(signal);
    if (found == cache.end()) {
        // A copy is scaled, because the cached original has to stay in host units for the machine.
        std::vector<float> scaled = Samples(signal);
        for (float& s : scaled) s /= 32768.0f;
        found = cache.emplace(signal, std::move(scaled)).first;
    }
    return found->second;
}

// CPU seconds per second of audio, shown beside every time.
void CountAudio(benchmark::State& state) {
    // Iterations times hop length is the audio covered; kIsRate divides it by the CPU time and
    // kInvert turns the quotient over. A hop of 58.05 us against 5805 us of audio shows as 0.01.
    // Callers do this after their timed loop, when the iteration count is final.
    state.counters["cpu/audio"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kHopSeconds,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Google Benchmark may call the body several times while it looks for an iteration count. Each
// call makes a fresh machine and warms it up before the timed loop, so neither step is in the
// figure.
void MachineHop(benchmark::State& state, Signal signal, Mode mode, int voices) {
    const PluginLibrary* library = BuiltPlugin();
    if (library == nullptr) {
        state.SkipWithError("the plug-in library cannot be loaded");
        return;
    }
    MachineRun run(*library, Samples(signal), mode, voices);
    if (!run.ok()) {
        state.SkipWithError("CreateMachine failed");
        return;
    }
    run.WarmUp();
    bool audible = false;
    // One audible hop in the whole loop is enough for the check below, which is left out for 0
    // voices.
    for (auto _ : state) audible |= run.Hop();
    // A silent machine would be timing nothing but analysis.
    if (voices > 0 && !audible) state.SkipWithError("the machine's output stayed silent");
    CountAudio(state);
}

void FloorHop(benchmark::State& state, FloorTransforms transforms, int voices) {
    FloorKernel kernel(transforms, voices);
    if (!kernel.ok()) {
        state.SkipWithError("FFTW plans failed");
        return;
    }
    const std::vector<float>& input = Samples(Signal::kTone);
    size_t position = 0;
    for (auto _ : state) {
        // A hop reads a whole frame from its position on, not just the new block. With 441000
        // samples the last start is 438784; the next, 439040, would end at 441088, so the position
        // goes back to 0.
        if (position + kFrameLength > input.size()) position = 0;
        kernel.Hop(input.data() + position);
        position += kBlockLength;
        // Marks the result as used, so that the compiler cannot drop work whose output nobody
        // reads.
        benchmark::DoNotOptimize(kernel.Output());
    }
    CountAudio(state);
}

void PeerBlock(benchmark::State& state, Peer peer, Signal signal, int voices) {
    std::unique_ptr<PeerVoices> shifter = MakePeerVoices(peer, voices);
    const std::vector<float>& input = UnitSamples(signal);
    size_t position = 0;
    // Shared by the untimed lead-in and the timed loop, so the position runs on from one into the
    // other. Only one block has to fit before the wrap, as the shifter is fed block by block.
    const auto next = [&] {
        if (position + kBlockLength > input.size()) position = 0;
        shifter->Process(input.data() + position);
        position += kBlockLength;
    };
    // A second first, so that every latency buffer is full and output flows.
    for (int i = 0; i < kSampleRate / kBlockLength; ++i) next();
    for (auto _ : state) next();
    CountAudio(state);
}

// ---- Stages alone, on the arrays of a real frame ----

FrameCapture& Capture(Signal signal, Mode mode, int voices) {
    // Benchmarks with the same signal, mode and voice count share one capture and so one machine:
    // onset marking and the voice stage meet at harmonizer with 3 voices. What one of them leaves
    // in the rotors and bins is what the next starts from. The first request runs the whole
    // capture, so callers fetch it before their timed loop.
    static std::map<std::tuple<Signal, Mode, int>, std::unique_ptr<FrameCapture>> cache;
    auto& slot = cache[{signal, mode, voices}];
    if (!slot) slot = std::make_unique<FrameCapture>(Samples(signal), mode, voices);
    return *slot;
}

// Analysis and resynthesis: the scaling, ramp, windows and swaps, the two
// forward and the inverse transform, the magnitudes, the overlap-add.
void StageFrameTransforms(benchmark::State& state) {
    FrameCapture& capture = Capture(Signal::kDense, Mode::kHarmonizer, 0);
    ChordMachine& m = capture.machine();
    size_t index = 0;
    for (auto _ : state) {
        const CapturedFrame& frame = capture.frame(index++);
        // AnalyseFrame takes this array as writable, so each iteration starts from captured
        // samples again. The copy counts in the time.
        std::copy(frame.input.begin(), frame.input.end(), m.signalPath.analysisFrame);
        AnalyseFrame(m.signalPath.analysisFrame, m.signalPath.rampFrame, m.signalPath.window, m.signalPath.frameSpectrum, m.signalPath.rampSpectrum,
                     m.signalPath.transformScratch.values);
        ComputeMagnitudes(m.signalPath.frameSpectrum, m.signalPath.magnitudes);
        // The frame's own spectrum goes straight back through the inverse transform; no voice
        // stage runs between, so outputSpectrum plays no part.
        SynthesiseFrame(m.signalPath.frameSpectrum, m.signalPath.outputFrame, m.signalPath.window, m.signalPath.transformScratch.values);
        OverlapAddAndEmit(m.signalPath.outputFrame, m.signalPath.overlapAccumulator, m.signalPath.outputRing);
        // Takes the hop just emitted out of the ring again, so that the ring does not fill up over
        // the iterations.
        m.signalPath.outputRing.Skip(kHopLength);
    }
}

void StageForwardTransform(benchmark::State& state) {
    FrameCapture& capture = Capture(Signal::kDense, Mode::kHarmonizer, 0);
    ChordMachine& m = capture.machine();
    size_t index = 0;
    for (auto _ : state) {
        // The values are a captured spectrum used as plain numbers, so the result has no meaning
        // as sound. This copy is inside the timed loop, whereas StageInverseTransform passes the
        // captured array directly.
        std::copy_n(capture.frame(index++).spectrum.begin(), kFrameLength, m.signalPath.analysisFrame);
        fft::ForwardHalfcomplex(m.signalPath.analysisFrame, m.signalPath.frameSpectrum, m.signalPath.transformScratch.values);
        benchmark::ClobberMemory();
    }
}

void StageInverseTransform(benchmark::State& state) {
    FrameCapture& capture = Capture(Signal::kDense, Mode::kHarmonizer, 0);
    ChordMachine& m = capture.machine();
    size_t index = 0;
    for (auto _ : state) {
        fft::InverseHalfcomplex(capture.frame(index++).spectrum.data(), m.signalPath.outputFrame,
                                m.signalPath.transformScratch.values);
        benchmark::ClobberMemory();
    }
}

void StageMagnitudes(benchmark::State& state) {
    FrameCapture& capture = Capture(Signal::kDense, Mode::kHarmonizer, 0);
    ChordMachine& m = capture.machine();
    size_t index = 0;
    for (auto _ : state) {
        ComputeMagnitudes(capture.frame(index++).spectrum.data(), m.signalPath.magnitudes);
        benchmark::ClobberMemory();
    }
}

void StagePeakScan(benchmark::State& state, Signal signal, bool plain) {
    FrameCapture& capture = Capture(signal, Mode::kHarmonizer, 0);
    // The scan fills a list of its own, so the captured lists that other benchmarks read stay as
    // they are.
    auto peaks = std::make_unique<PeakList>();
    auto work = std::make_unique<PeakWork>();
    size_t index = 0;
    for (auto _ : state) {
        const CapturedFrame& f = capture.frame(index++);
        if (plain) {
            PlainPickPeaks(f.magnitudes.data(), f.spectrum.data(), f.rampSpectrum.data(), *peaks);
        } else {
            PickPeaks(f.magnitudes.data(), f.spectrum.data(), f.rampSpectrum.data(), *peaks, *work);
        }
        benchmark::DoNotOptimize(peaks->count);
    }
    // This is the mean over the whole capture run, not over the frames scanned in this loop.
    state.counters["regions"] = capture.MeanRegions();
}

// Onset marking on the frames' lists, from the bin state the machine ended with.
void StageMarkOnsets(benchmark::State& state, Signal signal, bool plain) {
    // Three voices, because marking works on the rotors of the machine's tracks and takes their
    // count.
    FrameCapture& capture = Capture(signal, Mode::kHarmonizer, 3);
    ChordMachine& m = capture.machine();
    auto work = std::make_unique<PeakWork>();
    size_t index = 0;
    for (auto _ : state) {
        const CapturedFrame& f = capture.frame(index++);
        if (plain) {
            PlainMarkOnsetBins(*f.peaks, f.magnitudes.data(), m.signalPath.bins, m.signalPath.rotors, m.signalPath.TrackCount());
        } else {
            MarkOnsetBins(*f.peaks, f.magnitudes.data(), m.signalPath.bins, m.signalPath.rotors, m.signalPath.TrackCount(), *work);
        }
        benchmark::ClobberMemory();
    }
}

// The machine's voice stage in the reference's form, with a scratch of its own made
// before the timed loop.
struct MachineVoiceStage {
    // Drops the fifth argument of ShiftVoices from the call, so that TimeVoiceStage can call this
    // and PlainShiftVoices in the same way.
    void operator()(const VoiceStageInput& in, VoiceRotors& rotors, BinState& bins, float* out) {
        ShiftVoices(in, rotors, bins, out, *work);
    }
    std::unique_ptr<VoiceStageWork> work = std::make_unique<VoiceStageWork>();
};

// Times either voice stage over the captured frames. With null peaks every frame brings its own
// list; otherwise the given list replaces it while the spectra still cycle. The rotors and bins
// are the machine's and run on from iteration to iteration, as they would from hop to hop.
template <class VoiceStage>
void TimeVoiceStage(benchmark::State& state, FrameCapture& capture, const PeakList* peaks,
                    VoiceStage&& stage) {
    ChordMachine& m = capture.machine();
    size_t index = 0;
    double regions = 0.0;
    for (auto _ : state) {
        VoiceStageInput input = capture.VoiceInput(index++);
        if (peaks != nullptr) input.peaks = peaks;
        regions += input.peaks->count;
        // The voices add into this array, so without the clearing each iteration would pile onto
        // the last. The clearing is part of the measured time.
        std::fill(std::begin(m.signalPath.outputSpectrum), std::end(m.signalPath.outputSpectrum), 0.0f);
        stage(input, m.signalPath.rotors, m.signalPath.bins, m.signalPath.outputSpectrum);
        benchmark::ClobberMemory();
    }
    // The sum covers the lists really used, so this is the mean per iteration. The lower bound of
    // 1 keeps the division defined when no iteration ran.
    state.counters["regions"] = regions / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void StageVoices(benchmark::State& state, Signal signal, Mode mode, int voices, bool plain) {
    FrameCapture& capture = Capture(signal, mode, voices);
    if (plain) {
        TimeVoiceStage(state, capture, nullptr, PlainShiftVoices);
    } else {
        TimeVoiceStage(state, capture, nullptr, MachineVoiceStage{});
    }
}

// The voice stage on the tone's frames cut into `regions` equal regions.
void StageVoicesByRegions(benchmark::State& state, int regions, int voices, bool plain) {
    FrameCapture& capture = Capture(Signal::kTone, Mode::kHarmonizer, voices);
    auto peaks = std::make_unique<PeakList>();
    const int first = 1;
    // One past the last bin used: the regions together cover bins 1 to 1022.
    const int last = 1023;
    for (int r = 0; r < regions; ++r) {
        // Multiplying before dividing spreads the remainder, and each region's end is the next
        // one's start, so there are no gaps or overlaps. With 8 regions the starts are 1, 128, 256
        // and so on, with widths of 127 or 128 bins.
        const int start = first + (last - first) * r / regions;
        const int end = first + (last - first) * (r + 1) / regions;
        // The records array must have room for the largest count registered, 511. There the first
        // region has start 1 and end 3, the middle value 2 and the position 0.5 * (1 + 3 - 1) =
        // 1.5, halfway between its bins 1 and 2.
        peaks->records[peaks->count++] =
            SpectralPeak{start, (start + end) / 2, end, 0.5f * static_cast<float>(start + end - 1),
                         0.0f, 1000.0f};
    }
    if (plain) {
        TimeVoiceStage(state, capture, peaks.get(), PlainShiftVoices);
    } else {
        TimeVoiceStage(state, capture, peaks.get(), MachineVoiceStage{});
    }
}

// The plans as the machine makes them (FFTW_ESTIMATE) against plans that FFTW
// measures at planning time, on the same aligned arrays.
enum class PlanKind { kForwardComplex, kInverseComplex, kForwardHalfcomplex };

// Planning is done before the timed loop, so the figure holds the refill of the input and the
// execution only. FFTW keeps what it learnt from measuring for the life of the process, so later
// calls with the same flags plan faster.
void FftwTransform(benchmark::State& state, unsigned flags, PlanKind kind) {
    // FFTW's own allocator gives the alignment its SIMD code needs, and it has to be paired with
    // fftwf_free.
    float* real = fftwf_alloc_real(kFrameLength);
    fftwf_complex* complex = fftwf_alloc_complex(kBinCount);
    float* halfcomplex = fftwf_alloc_real(kFrameLength);
    fftwf_plan plan = nullptr;
    // The plan must come before any data is filled in, because with FFTW_MEASURE and FFTW_PATIENT
    // the planner overwrites the arrays while it tries out algorithms.
    switch (kind) {
        case PlanKind::kForwardComplex:
            plan = fftwf_plan_dft_r2c_1d(kFrameLength, real, complex, flags);
            break;
        case PlanKind::kInverseComplex:
            plan = fftwf_plan_dft_c2r_1d(kFrameLength, complex, real, flags);
            break;
        case PlanKind::kForwardHalfcomplex:
            plan = fftwf_plan_r2r_1d(kFrameLength, real, halfcomplex, FFTW_R2HC, flags);
            break;
    }
    FrameCapture& capture = Capture(Signal::kDense, Mode::kHarmonizer, 0);
    size_t index = 0;
    for (auto _ : state) {
        // The inverse destroys its input: every run starts from a captured spectrum.
        const CapturedFrame& frame = capture.frame(index++);
        if (kind == PlanKind::kInverseComplex) {
            for (int k = 0; k < kBinCount; ++k) {
                complex[k][0] = frame.spectrum[static_cast<size_t>(k)];
                // Halfcomplex order keeps the real part of bin k at k and the imaginary part at
                // 2048 - k, so bin 1 takes its imaginary part from 2047 and bin 1023 from 1025.
                // Bins 0 and 1024 have none: for 0 the index would lie past the end, and for 1024
                // it would hit the real part again.
                complex[k][1] = k == 0 || k == kBinCount - 1 ? 0.0f : frame.spectrum[static_cast<size_t>(kFrameLength - k)];
            }
        } else {
            // The forward plans get the captured samples as they are, with no window or scaling.
            std::copy(frame.input.begin(), frame.input.end(), real);
        }
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(halfcomplex);
    fftwf_free(complex);
    fftwf_free(real);
}

// The body is copied into the registered lambda, because it runs only later, in
// RunSpecifiedBenchmarks, when the caller's objects are gone. minTime is in seconds and has no
// effect in quick mode.
void Register(const std::string& name, std::function<void(benchmark::State&)> body,
              double minTime = 0.2) {
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); });
    b->Unit(benchmark::kMicrosecond);
    if (gQuick) {
        b->Iterations(1)->Repetitions(1);
    } else {
        // Only the aggregates over the repetitions, the median among them, reach the reporter, not
        // the single runs.
        b->MinTime(minTime)->Repetitions(gRepetitions)->ReportAggregatesOnly(true);
    }
}

std::string VoicesName(int voices) { return "voices:" + std::to_string(voices); }

// Nothing is timed here. The lambdas capture by value since the loop variables end before they
// run. SummaryReporter keeps its figures under the benchmark names, so check its lookups before
// changing a name.
void RegisterAll() {
    for (Signal signal : kSignals) {
        for (Mode mode : kModes) {
            for (int voices : kVoiceCounts) {
                Register(std::string("machine/") + SignalName(signal) + "/" + ModeName(mode) + "/" +
                             VoicesName(voices),
                         [=](benchmark::State& s) { MachineHop(s, signal, mode, voices); });
            }
        }
    }
    for (FloorTransforms transforms : {FloorTransforms::kHalfcomplex, FloorTransforms::kComplex}) {
        for (int voices : kVoiceCounts) {
            Register(std::string("floor/") + FloorTransformsName(transforms) + "/" + VoicesName(voices),
                     [=](benchmark::State& s) { FloorHop(s, transforms, voices); });
        }
    }
    for (Peer peer : {Peer::kRubberBandR2, Peer::kRubberBandR3, Peer::kSoundTouch}) {
        for (Signal signal : {Signal::kTone, Signal::kDense}) {
            for (int voices : {1, 3, 8, 16}) {
                // The peers run 8 voices on the tone only, which leaves seven cases for each peer.
                if (signal == Signal::kDense && voices == 8) continue;
                // The peers get at least 0.5 seconds for each repetition instead of the default
                // 0.2.
                Register(std::string("peer/") + PeerName(peer) + "/" + SignalName(signal) + "/" +
                             VoicesName(voices),
                         [=](benchmark::State& s) { PeerBlock(s, peer, signal, voices); }, 0.5);
            }
        }
    }

    Register("stage/frame-transforms", StageFrameTransforms);
    Register("stage/forward-transform", StageForwardTransform);
    Register("stage/inverse-transform", StageInverseTransform);
    Register("stage/magnitudes", StageMagnitudes);
    // The machine's version and the plain one are registered under parallel names, and both work
    // on the same captures.
    for (bool plain : {false, true}) {
        for (Signal signal : kSignals) {
            Register(std::string(plain ? "stage/peak-scan-plain/" : "stage/peak-scan/") + SignalName(signal),
                     [=](benchmark::State& s) { StagePeakScan(s, signal, plain); });
            Register(std::string(plain ? "stage/mark-onsets-plain/" : "stage/mark-onsets/") + SignalName(signal),
                     [=](benchmark::State& s) { StageMarkOnsets(s, signal, plain); });
        }
    }
    for (bool plain : {false, true}) {
        const std::string kind = plain ? "stage/voices-plain/" : "stage/voices/";
        for (Signal signal : kSignals) {
            for (Mode mode : kModes) {
                for (int voices : {1, 3, 16}) {
                    Register(kind + SignalName(signal) + "/" + ModeName(mode) + "/" + VoicesName(voices),
                             [=](benchmark::State& s) { StageVoices(s, signal, mode, voices, plain); });
                }
            }
        }
        // The 1022 bins give regions from the full width at 1 down to exactly 2 bins at 511; at
        // 340 they are 3 or 4 bins wide.
        for (int regions : {1, 8, 32, 128, 340, 511}) {
            Register((plain ? "stage/voices-plain-by-regions/" : "stage/voices-by-regions/") +
                         std::string("regions:") + std::to_string(regions) + "/voices:16",
                     [=](benchmark::State& s) { StageVoicesByRegions(s, regions, 16, plain); });
        }
    }
    const struct { const char* name; unsigned flags; } planFlags[] = {
        {"estimate", FFTW_ESTIMATE}, {"measure", FFTW_MEASURE}, {"patient", FFTW_PATIENT}};
    for (const auto& plan : planFlags) {
        const unsigned flags = plan.flags;
        Register(std::string("fftw/r2c/") + plan.name,
                 [=](benchmark::State& s) { FftwTransform(s, flags, PlanKind::kForwardComplex); });
        Register(std::string("fftw/c2r/") + plan.name,
                 [=](benchmark::State& s) { FftwTransform(s, flags, PlanKind::kInverseComplex); });
    }
    Register("fftw/r2hc/estimate",
             [](benchmark::State& s) { FftwTransform(s, FFTW_ESTIMATE, PlanKind::kForwardHalfcomplex); });
}

}  // namespace
}  // namespace zk::bench

int main(int argc, char** argv) {
    using namespace zk::bench;
    std::vector<char*> rest;
    bool realTime = true;
    // Starts at 0 so that the program name stays first in rest, where Google Benchmark expects it.
    // The options handled here are held back, as it would otherwise report them as unrecognized.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            gQuick = true;
        } else if (std::strcmp(argv[i], "--no-realtime") == 0) {
            realTime = false;
        } else if (std::strncmp(argv[i], "--repetitions=", 14) == 0) {
            // atoi gives 0 for text that is no number, and the lower bound turns that, like a
            // negative count, into one repetition.
            gRepetitions = std::max(1, std::atoi(argv[i] + 14));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    // Removes the flags it knows from rest and lowers restCount, so whatever is still there after
    // the program name is an unknown argument and ends the run with status 1.
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    // Has to follow the option loop, because quick mode and the repetition count are fixed into
    // each benchmark as it is registered.
    RegisterAll();
    SummaryReporter reporter(gQuick ? 1 : gRepetitions);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (realTime) PrintRealTimeReport(gQuick);
    // A benchmark that reported an error makes the exit status 1, so a script notices it, but the
    // real-time report is still printed first.
    return reporter.failed() ? 1 : 0;
}
