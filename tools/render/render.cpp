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

#include "chain/levels.h"
#include "host/plugin_library.h"
#include "host/stand_in_host.h"
#include "tools/render/control_timeline.h"
#include "tools/render/demo_signal.h"
#include "tools/render/midi_file.h"
#include "tools/render/output_level.h"
#include "tools/render/parameter_plan.h"
#include "tools/render/streamer.h"
#include "tools/render/wav_io.h"
#include "ui/status_text.h"
#include "zkchord_version.h"

namespace zk::render {
namespace {

constexpr int32_t kDemoSampleRate = 44100;
constexpr int64_t kPeakChunkFrames = 16384;  // frames read at a time when measuring the peak
constexpr double kAutoPeakDb = -1.0;         // where --input-gain auto puts the input's peak

// Hands `code` back, so that a caller can report and leave in one return statement.
int Fail(std::ostream& err, int code, const std::string& message) {
    err << "zkchord-render: " << message << '\n';
    return code;
}

std::string AbsolutePath(const std::string& path) {
    // An absolute path, so that the loader does not search its own folders.
    std::error_code code;
    // The error_code form does not throw on a failed lookup; the path then goes on as it was
    // given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, code);
    return code ? path : absolute.string();
}

// Takes an amplitude ratio, not a power: 1.0 gives "+0.00" and 0.5 gives "-6.02". The negated test
// sends NaN to "-inf" together with zero and negative values, for which the logarithm has no
// finite result.
std::string Decibels(double gain) {
    if (!(gain > 0.0)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f", 20.0 * std::log10(gain));
    return text;
}

// The largest |sample| of the whole input: a first pass, then back to the start.
bool MeasurePeak(SampleSource& source, int64_t chunkFrames, double& peak, std::string& error) {
    // Read counts in frames while the buffer counts in samples, hence the factor of the channel
    // count here and in the loop below.
    std::vector<float> chunk(static_cast<size_t>(chunkFrames * source.channels));
    peak = 0.0;
    for (;;) {
        const int64_t got = source.Read(chunk.data(), chunkFrames);
        for (size_t i = 0; i < static_cast<size_t>(got * source.channels); ++i) {
            // std::max returns its first argument unless that is less than the second, so a NaN
            // sample leaves the peak as it was.
            peak = std::max(peak, std::fabs(static_cast<double>(chunk[i])));
        }
        // A short read ends the pass, whether by the end of the input or by a failure; Error()
        // afterwards tells which. An input of exactly 16384 frames takes a second read that gives
        // none.
        if (got < chunkFrames) break;
    }
    error = source.Error();
    // Rewind is tried only after a pass without error, so a read error keeps its own message.
    // Without the rewind the streamer would start at the end of the input.
    if (error.empty() && !source.Rewind()) error = "cannot go back to the start of the input";
    return error.empty();
}

// A stereo input whose heard channel is silent while the other is not: the
// machine hears nothing and the voices stay silent.
void WarnOfASilentHeardChannel(const RenderOptions& options, int32_t channels, const StreamRun& run,
                               std::ostream& err) {
    constexpr float kSilentPeak = 1e-4f;  // -80 dBFS
    constexpr float kSoundPeak = 1e-3f;   // -60 dBFS
    if (channels != 2 || options.inputMix != 0) return;
    if (run.inputPeak[0] < kSilentPeak && run.inputPeak[1] >= kSoundPeak) {
        err << "zkchord-render: warning: the machine hears the left channel, which is silent, while the right "
               "one is not (peak "
            << Decibels(run.inputPeak[1]) << " dBFS): --input-mix sum hears both\n";
    }
}

// One pass of the stream through `session`'s machine, set up as the plan says.
bool StreamPass(HostSession& session, const PluginLibrary& library, const ParameterPlan& plan,
                ControlTimeline& timeline, const RenderOptions& options, const HostLevels& levels, bool stereo,
                SampleSource& input, SampleSink& sink, std::ostream& out, std::ostream& err, StreamRun& run,
                std::string& error) {
    // Init: the machine makes its adapter and registers its extension; the
    // adapter's Init resets the signal path (2048 zeros wait in the output).
    session.Init(0);
    if (timeline.Active()) {
        // A song: the timeline's first update, then its events as they come.
        timeline.Start(session);
    } else {
        // The track count before the parameters: it clears the voices' frequencies.
        session.SetTrackCount(plan.trackCount);
        // One update with every byte written: a value or the parameter's no-value.
        session.Apply(plan.update);
    }
    Streamer streamer(session, library, options, levels, stereo, input, sink, out, err,
                      timeline.Active() ? &timeline : nullptr);
    const bool streamed = streamer.Run(run, error);
    session.Destroy();
    return streamed;
}

// Voices silent on more than a tenth of the input's voiced stretches, and
// what would help: the periodicity detector hears quiet and breathy input,
// the input gain lifts a quiet recording to where the machine's detector
// hears it; the live engine hears pitches down to its lowest only.
void WarnOfSilentVoices(const RenderOptions& options, const StreamRun& run, bool haveVoiceOptions,
                        std::ostream& err) {
    constexpr int64_t kFewestVoicedWindows = 10;  // half a second
    if (run.voicedWindows < kFewestVoicedWindows || 10 * run.silentVoicedWindows <= run.voicedWindows) return;
    const float peak = std::max(run.inputPeak[0], run.inputPeak[1]);
    std::string help;
    if (options.engine == 1) {
        // The live engine hears every level; it misses only pitches under its lowest.
        if (options.lowestPitchHz > 50.0) help = "a lower --lowest-pitch";
    } else {
        if (options.detector == 0 && haveVoiceOptions) help = "--detector periodicity";
        if (!options.inputGainAuto && peak < 0.5f) help += std::string(help.empty() ? "" : " or ") + "--input-gain auto";
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "zkchord-render: warning: the voices were silent on %.0f%% of the input's voiced stretches "
                  "(the longest %.1f s)",
                  100.0 * static_cast<double>(run.silentVoicedWindows) / static_cast<double>(run.voicedWindows),
                  run.longestSilenceSeconds);
    err << line << (help.empty() ? "" : "; " + help + " would help") << '\n';
}

int Render(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    if (options.help) {
        out << UsageText();
        return kExitSuccess;
    }
    if (options.version) {
        out << "zkchord-render " << ZKCHORD_VERSION << '\n';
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

    // Above 48 kHz the machine is told 44.1 or 48 kHz and the streamer converts.
    const int32_t streamRate = StreamRate(options, input->sampleRate);
    const int32_t machineRate = MachineRate(options, input->sampleRate);
    const bool live = options.engine == 1;
    if (options.trace && !live && machineRate != streamRate) {
        return Fail(err, kExitUsage,
                    "--trace reports the machine's frames, which run at " + std::to_string(machineRate) +
                        " Hz inside this " + std::to_string(streamRate) + " Hz stream: add --native-rate");
    }
    HostSession session(library, machineRate);
    // CreateMachine; the session stores the host record (with the rate) and callbacks.
    if (!session.Create()) return Fail(err, kExitFailure, "CreateMachine of '" + machinePath + "' made no machine");

    // --status and --trace read the machine through the library's status table.
    if ((options.status || options.trace) && library.statusTable == nullptr) {
        return Fail(err, kExitFailure,
                    "--status and --trace need the library's status extension table, which '" + machinePath +
                        "' does not offer (the Windows DLL exports only GetInfo and CreateMachine)");
    }

    // --detector and --formants set the signal path's options through it too.
    if ((options.detector != 0 || options.formants != 0) && library.voiceOptionsTable == nullptr) {
        return Fail(err, kExitFailure,
                    "--detector periodicity and --formants preserve need the library's voice-options extension table, which '" +
                        machinePath + "' does not offer (the Windows DLL has only the machine's own detector and formants)");
    }
    if ((live || options.lowestPitchGiven) && library.liveTable == nullptr) {
        return Fail(err, kExitFailure,
                    "--engine live and --lowest-pitch need the library's live-voices extension table, which '" +
                        machinePath + "' does not offer (the Windows DLL has only the machine's own voices)");
    }
    if (options.panned && library.pannedTable == nullptr) {
        return Fail(err, kExitFailure,
                    "--pan needs the library's panned-voices extension table, which '" + machinePath +
                        "' does not offer (the Windows DLL has no panned voices)");
    }

    ParameterCatalog catalog;
    ParameterPlan plan;
    if (!ReadParameterCatalog(*descriptor, *session.machine, catalog, error)) {
        return Fail(err, kExitFailure, error);
    }
    if (!ResolveParameters(options.edits, catalog, plan, error)) return Fail(err, kExitUsage, error);
    std::vector<TimedMidiMessage> midiEvents;
    if (!options.midiPath.empty() && !ReadMidiFile(options.midiPath, midiEvents, error)) {
        return Fail(err, kExitFailure, error);
    }
    ControlTimeline timeline;
    if (!timeline.Build(options, catalog, midiEvents, streamRate, error)) return Fail(err, kExitUsage, error);

    HostLevels levels;
    levels.inputGain = DecibelsToGain(options.inputGainDb);
    levels.outputGain = DecibelsToGain(options.outputGainDb);
    levels.dry = options.dry;
    levels.dryGain = DecibelsToGain(options.dryDb);
    std::string autoGainLine;
    if (options.inputGainAuto) {
        double peak = 0.0;
        if (!MeasurePeak(*input, kPeakChunkFrames, peak, error)) return Fail(err, kExitFailure, error);
        if (peak > 0.0) {
            const double gain = DecibelsToGain(kAutoPeakDb) / peak;
            levels.inputGain = static_cast<float>(gain);
            autoGainLine = "Input gain " + Decibels(gain) + " dB (auto: the input's peak " + Decibels(peak) +
                           " dBFS brought to " + Decibels(peak * levels.inputGain) + " dBFS)\n";
        } else {
            levels.inputGain = 1.0f;
            autoGainLine = "Input gain +0.00 dB (auto: the input is silent)\n";
        }
    }

    // Open the output before the work, so that an unwritable path fails at once.
    WavWriter writer;
    if (!writer.Open(target, input->sampleRate, options.panned ? 2 : input->channels, options.outputFormat,
                     error)) {
        return Fail(err, kExitFailure, error);
    }

    out << DescribePlan(plan, catalog);
    if (!options.midiPath.empty()) {
        // The plan's tracks give the voices their detune only: their notes and levels come from the file.
        out << "Voices: the held notes of " << options.midiPath << " (" << midiEvents.size() << " MIDI events, "
            << (options.midiChannel == 0 ? std::string("every channel") : "channel " + std::to_string(options.midiChannel))
            << "), each at its velocity\n";
    }
    if (!options.timedEdits.empty()) out << options.timedEdits.size() << " parameter edits over time (--at)\n";
    out << autoGainLine;

    // --pan: the machine hears one channel and writes a pair (the stereo plug-in's way).
    const bool stereo = !options.panned && (options.channels == ChannelMode::kStereo ||
                                            (options.channels == ChannelMode::kByFile && input->channels == 2));
    const int32_t outChannels = options.panned ? 2 : input->channels;
    StreamRun run;
    const auto pass = [&](HostSession& machine, const RenderOptions& passOptions, SampleSink& sink) {
        return StreamPass(machine, library, plan, timeline, passOptions, levels, stereo, *input, sink, out, err,
                          run, error);
    };
    std::string autoOutputLine;
    if (!options.outputGainAuto) {
        if (!pass(session, options, writer)) return Fail(err, kExitFailure, error);
    } else {
        // Held in memory while it fits; a long output is measured first, then rendered again.
        const bool hold = input->frames * outChannels <= kMostHeldSamples;
        PeakMeter meter(outChannels, hold);
        RenderOptions measuring = options;
        if (!hold) measuring.status = measuring.trace = false;
        if (!pass(session, measuring, meter)) return Fail(err, kExitFailure, error);
        const double gain = AutoOutputGain(meter.Peak());
        if (hold) {
            if (!meter.Replay(gain, writer, error)) return Fail(err, kExitFailure, error);
        } else {
            HostSession second(library, machineRate);
            if (!input->Rewind() || !second.Create()) {
                return Fail(err, kExitFailure, "cannot render the input a second time for --output-gain auto");
            }
            run = StreamRun{};
            ScaledSink scaled(writer, outChannels, gain);
            if (!pass(second, options, scaled)) return Fail(err, kExitFailure, error);
        }
        autoOutputLine = meter.Peak() > 0.0 ? "Output level " + Decibels(gain) + " dB (auto: the output's peak " +
                                                  Decibels(meter.Peak()) + " dBFS brought to " +
                                                  Decibels(meter.Peak() * gain) + " dBFS)\n"
                                            : "Output level +0.00 dB (auto: the output is silent)\n";
    }

    if (options.demo && !WriteWavFile(inputPath, kDemoSampleRate, 1, demoSamples, error)) {
        return Fail(err, kExitFailure, error);
    }
    if (!writer.Commit(error)) return Fail(err, kExitFailure, error);

    out << autoOutputLine;
    WarnOfASilentHeardChannel(options, input->channels, run, err);
    WarnOfSilentVoices(options, run, library.voiceOptionsTable != nullptr, err);
    if (run.haveStatus) {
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
                  static_cast<long long>(MachineFramesRun(run.framesFed)),
                  options.panned ? "panned voices" : stereo ? "stereo" : "mono",
                  static_cast<int>(options.blockSize),
                  options.raw ? "raw (not delay-compensated)" : "delay-compensated",
                  run.seconds > 0.0 ? audioSeconds / run.seconds : 0.0);
    out << summary;
    if (live) {
        char line[128];
        std::snprintf(line, sizeof line, "Engine: live, the voices %lld samples (%.2f ms) behind the input\n",
                      static_cast<long long>(run.latency), 1000.0 * static_cast<double>(run.latency) / streamRate);
        out << line;
    }
    if (!live && machineRate != streamRate) {
        out << "Rate: the machine at " << machineRate << " Hz inside the " << streamRate
            << " Hz stream, through a rate converter (latency " << run.latency << " samples)\n";
    }
    return kExitSuccess;
}

}  // namespace

// Creates a machine, without Init, because the value texts come from the machine itself. Machine
// and library last only for this call, and the result stays in `catalog`. Exceptions pass on to
// the caller, unlike in RunRender.
bool LoadParameterCatalog(const std::string& path, ParameterCatalog& catalog, std::string& error) {
    PluginLibrary library;
    if (!library.Open(path.empty() ? DefaultPluginPath() : AbsolutePath(path), error)) return false;
    HostSession session(library);
    // The descriptor is tested first, so no machine is made when there is none to read.
    if (library.getInfo() == nullptr || !session.Create()) {
        error = "the plug-in library gave no descriptor or no machine";
        return false;
    }
    return ReadParameterCatalog(*library.getInfo(), *session.machine, catalog, error);
}

// bad_alloc derives from std::exception and handlers are tried in order, so it must be caught
// first to get its own message. Either way the caller sees kExitFailure and not an exception.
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
