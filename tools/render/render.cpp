#include "tools/render/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "dsp/levels.h"
#include "host/plugin_library.h"
#include "host/stand_in_host.h"
#include "plugin/chord_machine.h"
#include "tools/render/demo_signal.h"
#include "tools/render/wav_io.h"
#include "ui/status_text.h"

namespace zk::render {
namespace {

constexpr int32_t kDemoSampleRate = 44100;
constexpr int64_t kHop = 256;           // input samples per machine frame once frames run
constexpr int64_t kFrameLength = 2048;  // input samples the first frame waits for
constexpr double kProgressMinSeconds = 10.0;
constexpr int32_t kWorkModeProcess = 3;
constexpr int32_t kWorkModeSilence = 2;
constexpr int32_t kMaxValueTexts = 32;
constexpr int64_t kChunkFrames = 16384;  // frames read, processed and written at a time
constexpr double kAutoPeakDb = -1.0;     // where --input-gain auto puts the input's peak

int Fail(std::ostream& err, int code, const std::string& message) {
    err << "zkchord-render: " << message << '\n';
    return code;
}

ChordMachine& MachineOf(HostSession& session) {
    // The library was built from the same headers by the same compiler, so the
    // tool may look at the machine's own fields (status and trace only).
    return *static_cast<ChordMachine*>(static_cast<AdaptedMachine*>(session.machine));
}

std::string AbsolutePath(const std::string& path) {
    // An absolute path, so that the loader does not search its own folders.
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(path, code);
    return code ? path : absolute.string();
}

class ProgressBar {
public:
    ProgressBar(std::ostream& err, bool enabled, int64_t total)
        : err_(err), enabled_(enabled && total > 0), total_(total) {}

    void Update(int64_t done) {
        if (!enabled_) return;
        const auto percent = static_cast<int>(100 * done / total_);
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        err_ << "\rrendering [" << std::string(static_cast<size_t>(filled), '#')
             << std::string(static_cast<size_t>(kWidth - filled), ' ') << "] " << percent << "%"
             << std::flush;
    }

    void Finish() {
        if (enabled_ && shown_ >= 0) err_ << '\n';
    }

private:
    std::ostream& err_;
    bool enabled_;
    int64_t total_;
    int shown_ = -1;
};

// The host's levels around the machine, as linear factors on file units.
struct Levels {
    float input = 1.0f;
    float output = 1.0f;
    bool dry = false;
    float dryGain = 0.0f;
};

std::string Decibels(double gain) {
    if (!(gain > 0.0)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f", 20.0 * std::log10(gain));
    return text;
}

// The largest |sample| of the whole input: a first pass, then back to the start.
bool MeasurePeak(SampleSource& source, int64_t chunkFrames, double& peak, std::string& error) {
    std::vector<float> chunk(static_cast<size_t>(chunkFrames * source.channels));
    peak = 0.0;
    for (;;) {
        const int64_t got = source.Read(chunk.data(), chunkFrames);
        for (size_t i = 0; i < static_cast<size_t>(got * source.channels); ++i) {
            peak = std::max(peak, std::fabs(static_cast<double>(chunk[i])));
        }
        if (got < chunkFrames) break;
    }
    error = source.Error();
    if (error.empty() && !source.Rewind()) error = "cannot go back to the start of the input";
    return error.empty();
}

// One render's stream: what was seen on the way.
struct StreamRun {
    int64_t frames = 0;         // input sample frames
    int64_t framesFed = 0;      // samples or pairs handed to the machine since Reset
    double seconds = 0.0;       // wall time of the processing calls
    StatusTexts status{};
};

// Streams the input through the machine chunk by chunk and writes each chunk's
// output at once, so that memory does not depend on the file's length.
bool Stream(HostSession& session, const RenderOptions& options, SampleSource& input, const Levels& levels,
            bool stereo, WavWriter& writer, std::ostream& out, std::ostream& err, StreamRun& run) {
    const int32_t hostChannels = stereo ? 2 : 1;
    const int32_t fileChannels = input.channels;

    // The machine's output lags its input by the delay its extension reports
    // (2048 samples). A compensating host asks for it once the machine is set up.
    MachineExtension* extension = session.Extension();
    if (extension == nullptr) {
        err << "zkchord-render: the machine registered no extension at Init\n";
        return false;
    }
    const int64_t reportedDelay = extension->GetDelay();
    if (reportedDelay < 0) {
        err << "zkchord-render: the machine reports a negative delay " << reportedDelay << '\n';
        return false;
    }
    // Compensated: feed `delay` extra samples after the input so that the last
    // input sample comes out too; raw: feed the input only.
    const int64_t delay = options.raw ? 0 : reportedDelay;

    // A chunk is a whole number of host blocks, so that the host calls are
    // the same as over one buffer of the whole stream.
    const int64_t block = options.blockSize;
    const int64_t chunk = block * std::max<int64_t>(1, (kChunkFrames + block - 1) / block);
    std::vector<float> fileChunk(static_cast<size_t>(chunk * fileChannels), 0.0f);
    std::vector<float> hostChunk(static_cast<size_t>(chunk * hostChannels), 0.0f);
    std::vector<float> outChunk(static_cast<size_t>(chunk * fileChannels), 0.0f);
    // The dry input waits the machine's delay, so that it lines up with the
    // output in both modes (raw output stays the compensated one, delayed).
    std::vector<float> dryRing(levels.dry ? static_cast<size_t>(reportedDelay * fileChannels) : 0, 0.0f);

    ChordMachine& machine = MachineOf(session);
    ProgressBar progress(err, options.progress &&
                                  static_cast<double>(input.frames) >= kProgressMinSeconds * input.sampleRate,
                         input.frames + delay);
    int64_t position = 0;  // samples (pairs) handed in since Init reset the machine
    int64_t chunkStart = 0;
    char traceSlot[kStatusSlotSize];

    // Hands [position, end) of the current chunk to the machine in host blocks of `block`.
    auto feed = [&](int64_t end, int32_t mode) {
        while (position < end) {
            int64_t count = std::min(block, end - position);
            // Tracing cuts calls at frame boundaries (every 256 samples), so that
            // each frame's pitch can be read; the output does not depend on the cuts.
            if (options.trace) count = std::min(count, kHop - position % kHop);
            float* samples = hostChunk.data() + (position - chunkStart) * hostChannels;
            const auto count32 = static_cast<int32_t>(count);
            if (stereo) {
                session.ProcessStereo(samples, count32, mode);
            } else {
                session.ProcessMono(samples, count32, mode);
            }
            position += count;
            progress.Update(position);
            // Frame k runs in the call during which the count since Reset reaches 2048 + 256k.
            if (options.trace && mode == kWorkModeProcess && position >= kFrameLength &&
                position % kHop == 0) {
                const int64_t frame = (position - kFrameLength) / kHop;
                // Frame k covers input samples 256k .. 256k + 2047; report its centre.
                const double centre = static_cast<double>(frame * kHop + kFrameLength / 2) /
                                      static_cast<double>(input.sampleRate);
                const PitchTracker& tracker = machine.signalPath.tracker;
                traceSlot[0] = '\0';
                const char* pitch = FormatInputPitch(traceSlot, 1, tracker.detectedNote, tracker.currentHz);
                char line[kStatusSlotSize + 64];
                std::snprintf(line, sizeof line, "frame %6lld  %9.3f s  note %3d  %s\n",
                              static_cast<long long>(frame), centre,
                              static_cast<int>(tracker.detectedNote), pitch);
                out << line;
            }
        }
    };

    // Writes the output of the chunk's `count` stream samples. Output sample p
    // belongs to input sample p - delay: the first `delay` samples (the
    // machine's warm-up zeros) are dropped. `fileChunk` holds the chunk's
    // input (zeros in the tail), the source of the dry signal.
    std::string error;
    auto emit = [&](int64_t count) {
        int64_t kept = 0;
        for (int64_t i = 0; i < count; ++i) {
            const int64_t p = chunkStart + i;
            float* dry = nullptr;
            if (levels.dry) {
                // The input of stream sample p - reportedDelay, then this sample's input in its place.
                float* in = fileChunk.data() + i * fileChannels;
                if (reportedDelay > 0) {
                    float* slot = dryRing.data() + (p % reportedDelay) * fileChannels;
                    for (int32_t c = 0; c < fileChannels; ++c) std::swap(slot[c], in[c]);
                }
                dry = in;
            }
            if (p < delay) continue;
            const float* host = hostChunk.data() + i * hostChannels;
            float* sample = outChunk.data() + kept * fileChannels;
            for (int32_t c = 0; c < fileChannels; ++c) {
                // Mono processing feeds both channels of a stereo file; stereo
                // processing wrote both channels alike, so a mono file takes the first.
                const float wet = stereo && c == 1 ? host[1] : host[0];
                sample[c] = wet / kHostUnitsPerFullScale * levels.output;
                if (dry != nullptr) sample[c] += dry[c] * levels.dryGain;
            }
            ++kept;
        }
        return writer.Write(outChunk.data(), kept, error);
    };

    const auto start = std::chrono::steady_clock::now();
    double ioSeconds = 0.0;
    // 1. The input, in work mode 3 (process).
    for (;;) {
        const auto readStart = std::chrono::steady_clock::now();
        const int64_t got = input.Read(fileChunk.data(), chunk);
        ioSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count();
        for (int64_t n = 0; n < got; ++n) {
            const float first = fileChunk[static_cast<size_t>(n * fileChannels)];
            const float second = fileChannels == 2 ? fileChunk[static_cast<size_t>(n * 2 + 1)] : first;
            hostChunk[static_cast<size_t>(n * hostChannels)] = first * levels.input * kHostUnitsPerFullScale;
            if (stereo) {
                hostChunk[static_cast<size_t>(n * 2 + 1)] = second * levels.input * kHostUnitsPerFullScale;
            }
        }
        feed(position + got, kWorkModeProcess);
        const auto writeStart = std::chrono::steady_clock::now();
        if (!emit(got)) break;
        ioSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - writeStart).count();
        chunkStart = position;
        if (got < chunk) break;
    }
    if (!error.empty()) {
        err << "zkchord-render: " << error << '\n';
        return false;
    }
    error = input.Error();
    if (error.empty() && position == 0) error = "the input holds no samples";
    if (!error.empty()) {
        err << "zkchord-render: " << error << '\n';
        return false;
    }
    run.frames = position;
    // 2. The status reflects the input: take it before any silence goes in. The
    //    call goes through the base, to the loaded library's code.
    if (options.status) {
        BuildStatusTexts(static_cast<StatusSource&>(machine.statusSource).CopyStatusSnapshot(), run.status);
    }
    // 3. The tail: work mode 2 takes the input as silence, and what comes back
    //    is the still-pending output of the last `delay` input samples.
    const int64_t streamLength = run.frames + delay;
    std::fill(fileChunk.begin(), fileChunk.end(), 0.0f);
    while (position < streamLength) {
        const int64_t count = std::min(chunk, streamLength - position);
        std::fill(hostChunk.begin(), hostChunk.end(), 0.0f);
        feed(position + count, kWorkModeSilence);
        const auto writeStart = std::chrono::steady_clock::now();
        if (!emit(count)) {
            err << "zkchord-render: " << error << '\n';
            return false;
        }
        ioSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - writeStart).count();
        std::fill(fileChunk.begin(), fileChunk.end(), 0.0f);
        chunkStart = position;
    }
    // The realtime factor is the machine's: file reading and writing are left out.
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - ioSeconds;
    progress.Finish();
    run.framesFed = position;
    return true;
}

int64_t MachineFramesRun(int64_t fed) { return fed >= kFrameLength ? (fed - kFrameLength) / kHop + 1 : 0; }

int Render(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    if (options.help) {
        out << UsageText();
        return kExitSuccess;
    }
    if (!options.error.empty()) return Fail(err, kExitUsage, options.error);

    std::string error;
    std::string inputPath = options.inputPath;
    std::string outputPath = options.outputPath;
    std::vector<float> demoSamples;
    std::unique_ptr<SampleSource> input;
    if (options.demo) {
        std::error_code code;
        std::filesystem::create_directories(options.outDir, code);
        if (code || !std::filesystem::is_directory(options.outDir)) {
            return Fail(err, kExitFailure, "cannot create the demo folder '" + options.outDir + "'");
        }
        inputPath = (std::filesystem::path(options.outDir) / "demo-input.wav").string();
        outputPath = (std::filesystem::path(options.outDir) / "demo-output.wav").string();
        demoSamples = MakeDemoSignal(kDemoSampleRate);
        input = std::make_unique<MemorySource>(demoSamples, kDemoSampleRate, 1);
        input->format = "built-in demo";
    } else {
        auto reader = std::make_unique<SoundFileReader>();
        if (!reader->Open(inputPath, error)) return Fail(err, kExitFailure, error);
        input = std::move(reader);
    }
    // Where the output goes, checked before anything is written.
    OutputTarget target;
    if (!ResolveOutput(outputPath, options.demo ? std::string() : inputPath, target, error)) {
        return Fail(err, kExitFailure, error);
    }

    // The host's side: load the library and read its descriptor.
    const std::string machinePath = options.machinePath.empty() ? DefaultPluginPath()
                                                                : AbsolutePath(options.machinePath);
    PluginLibrary library;
    if (!library.Open(machinePath, error)) return Fail(err, kExitFailure, error);
    const MachineDescriptor* descriptor = library.getInfo();
    if (descriptor == nullptr) return Fail(err, kExitFailure, "GetInfo of '" + machinePath + "' returned null");

    const int32_t sampleRate = options.sampleRate > 0 ? options.sampleRate : input->sampleRate;
    HostSession session(library, sampleRate);
    // CreateMachine; the session stores the host record (with the rate) and callbacks.
    if (!session.Create()) return Fail(err, kExitFailure, "CreateMachine of '" + machinePath + "' made no machine");

    ParameterCatalog catalog;
    ParameterPlan plan;
    if (!ReadParameterCatalog(*descriptor, *session.machine, catalog, error)) {
        return Fail(err, kExitFailure, error);
    }
    if (!ResolveParameters(options.edits, catalog, plan, error)) return Fail(err, kExitUsage, error);

    Levels levels;
    levels.input = DecibelsToGain(options.inputGainDb);
    levels.output = DecibelsToGain(options.outputGainDb);
    levels.dry = options.dry;
    levels.dryGain = DecibelsToGain(options.dryDb);
    std::string autoGainLine;
    if (options.inputGainAuto) {
        double peak = 0.0;
        if (!MeasurePeak(*input, kChunkFrames, peak, error)) return Fail(err, kExitFailure, error);
        if (peak > 0.0) {
            const double gain = DecibelsToGain(kAutoPeakDb) / peak;
            levels.input = static_cast<float>(gain);
            autoGainLine = "Input gain " + Decibels(gain) + " dB (auto: the input's peak " + Decibels(peak) +
                           " dBFS brought to " + Decibels(peak * levels.input) + " dBFS)\n";
        } else {
            levels.input = 1.0f;
            autoGainLine = "Input gain +0.00 dB (auto: the input is silent)\n";
        }
    }

    // Open the output before the work, so that an unwritable path fails at once.
    WavWriter writer;
    if (!writer.Open(target, input->sampleRate, input->channels, options.outputFormat, error)) {
        return Fail(err, kExitFailure, error);
    }

    // Init: the machine makes its adapter and registers its extension; the
    // adapter's Init resets the signal path (2048 zeros wait in the output).
    session.Init(0);
    // The track count before the parameters: it clears the voices' frequencies.
    session.SetTrackCount(plan.trackCount);
    // One update with every byte written: a value or the parameter's no-value.
    ParameterUpdate update;
    FillUpdate(plan, update);
    session.Apply(update);
    out << DescribePlan(plan, catalog);
    out << autoGainLine;

    const bool stereo = options.channels == ChannelMode::kStereo ||
                        (options.channels == ChannelMode::kByFile && input->channels == 2);
    StreamRun run;
    if (!Stream(session, options, *input, levels, stereo, writer, out, err, run)) return kExitFailure;
    session.Destroy();

    if (options.demo && !WriteWavFile(inputPath, kDemoSampleRate, 1, demoSamples, error)) {
        return Fail(err, kExitFailure, error);
    }
    if (!writer.Commit(error)) return Fail(err, kExitFailure, error);

    if (options.status) {
        for (int i = 0; i < kStatusLineCount; ++i) {
            out << kStatusLineLabels[i] << ' ' << run.status.lines[i] << '\n';
        }
    }
    // The clip report: how far the output went and what the file did with it.
    const ClipReport& clip = writer.clipReport();
    out << "Output peak " << Decibels(clip.peak) << " dBFS; ";
    if (clip.beyondFullScale == 0) {
        out << "no sample beyond full scale\n";
    } else {
        out << clip.beyondFullScale << " samples beyond full scale, "
            << (options.outputFormat == SampleFormat::kFloat ? "kept in the " : "clipped to full scale in the ")
            << SampleFormatName(options.outputFormat) << " file\n";
    }
    const double audioSeconds = static_cast<double>(run.frames) / input->sampleRate;
    char summary[512];
    std::snprintf(summary, sizeof summary,
                  "%s -> %s: %.2f s, %lld sample frames, %lld machine frames, %s, block %d, %s; "
                  "%.1fx realtime\n",
                  options.demo ? "demo" : inputPath.c_str(), outputPath.c_str(), audioSeconds,
                  static_cast<long long>(run.frames),
                  static_cast<long long>(MachineFramesRun(run.framesFed)), stereo ? "stereo" : "mono",
                  static_cast<int>(options.blockSize),
                  options.raw ? "raw (not delay-compensated)" : "delay-compensated",
                  run.seconds > 0.0 ? audioSeconds / run.seconds : 0.0);
    out << summary;
    return kExitSuccess;
}

}  // namespace

void FillUpdate(const ParameterPlan& plan, ParameterUpdate& update) {
    update.global = GlobalParams{plan.global[0], plan.global[1], plan.global[2], plan.global[3],
                                 plan.global[4], plan.global[5], plan.global[6]};
    for (int t = 0; t < kMaxTracks; ++t) {
        update.tracks[t] = TrackParams{plan.tracks[t][0], plan.tracks[t][1], plan.tracks[t][2]};
    }
}

bool ReadParameterCatalog(const MachineDescriptor& descriptor, HostMachineBase& machine,
                          ParameterCatalog& catalog, std::string& error) {
    if (descriptor.globalParamCount != kGlobalParamCount || descriptor.trackParamCount != kTrackParamCount ||
        descriptor.parameters == nullptr || descriptor.minTracks < 1 || descriptor.maxTracks > kMaxTracks ||
        descriptor.minTracks > descriptor.maxTracks) {
        error = "the machine's descriptor (" + std::to_string(descriptor.globalParamCount) + " global, " +
                std::to_string(descriptor.trackParamCount) + " track parameters, tracks " +
                std::to_string(descriptor.minTracks) + "-" + std::to_string(descriptor.maxTracks) +
                ") does not match the parameter blocks this host writes";
        return false;
    }
    catalog.minTracks = descriptor.minTracks;
    catalog.maxTracks = descriptor.maxTracks;
    for (int i = 0; i < kParameterCount; ++i) {
        const ParameterDescriptor* parameter = descriptor.parameters[i];
        if (parameter == nullptr) {
            error = "the machine's descriptor lacks parameter " + std::to_string(i);
            return false;
        }
        ParameterInfo& info = i < kGlobalParamCount ? catalog.global[i] : catalog.track[i - kGlobalParamCount];
        info = ParameterInfo{};
        info.type = parameter->type;
        info.name = parameter->name != nullptr ? parameter->name : "";
        info.description = parameter->description != nullptr ? parameter->description : "";
        info.minValue = parameter->minValue;
        info.maxValue = parameter->maxValue;
        info.noValue = parameter->noValue;
        info.defaultValue = parameter->defaultValue;
        // Named values, for byte parameters with few of them (scales, modes...).
        if (info.type == 2 && info.maxValue - info.minValue < kMaxValueTexts) {
            for (int32_t v = info.minValue; v <= info.maxValue; ++v) {
                const char* text = machine.DescribeParameterValue(i, v);
                if (text == nullptr) {
                    info.valueTexts.clear();
                    break;
                }
                info.valueTexts.emplace_back(text);  // copied: some texts share one buffer
            }
        }
    }
    return true;
}

bool LoadParameterCatalog(const std::string& path, ParameterCatalog& catalog, std::string& error) {
    PluginLibrary library;
    if (!library.Open(path.empty() ? DefaultPluginPath() : AbsolutePath(path), error)) return false;
    HostSession session(library);
    if (library.getInfo() == nullptr || !session.Create()) {
        error = "the plug-in library gave no descriptor or no machine";
        return false;
    }
    return ReadParameterCatalog(*library.getInfo(), *session.machine, catalog, error);
}

int RunRender(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    try {
        return Render(options, out, err);
    } catch (const std::bad_alloc&) {
        return Fail(err, kExitFailure, "out of memory");
    } catch (const std::exception& e) {
        return Fail(err, kExitFailure, e.what());
    }
}

}  // namespace zk::render
