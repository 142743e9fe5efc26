// Streams a sound file through one machine as a compensating host does, chunk
// by chunk, writing each chunk's output at once so that memory does not depend
// on the file's length. This is where a reader learns how a host lines the
// machine's delayed output up with its input.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "boundary/machine_extensions.h"
#include "chain/host_chain.h"
#include "host/plugin_library.h"
#include "host/stand_in_host.h"
#include "tools/render/control_timeline.h"
#include "tools/render/loaded_machine.h"
#include "tools/render/render_options.h"
#include "tools/render/silence_report.h"
#include "tools/render/wav_io.h"
#include "ui/status_text.h"

namespace zk::render {

// What one render's stream saw on the way.
struct StreamRun {
    int64_t frames = 0;     // input sample frames
    int64_t framesFed = 0;  // samples or pairs handed to the machine since Reset, at its rate
    int64_t latency = 0;    // stream samples by which the chain's output lags its input
    double seconds = 0.0;   // wall time of the processing calls
    bool haveStatus = false;
    StatusTexts status{};   // the status lines after the last input sample
    float inputPeak[2] = {0.0f, 0.0f};  // each input channel's largest |sample|, in file units
    // The input's voiced 50 ms windows, those where the voices were silent,
    // and the longest run of those (tools/render/silence_report.h).
    int64_t voicedWindows = 0;
    int64_t silentVoicedWindows = 0;
    double longestSilenceSeconds = 0.0;
};

// Frames the machine ran for `fed` samples handed in since its reset.
int64_t MachineFramesRun(int64_t fed);

// The stream's rate: --rate, or the file's.
int32_t StreamRate(const RenderOptions& options, int32_t fileRate);
// The rate told to the machine: the stream's up to 48 kHz or with --native-rate,
// else 44.1 or 48 kHz (the streamer then converts between the two).
int32_t MachineRate(const RenderOptions& options, int32_t fileRate);

// A progress bar on a terminal, for long renders only.
class ProgressBar {
public:
    explicit ProgressBar(std::ostream& err) : err_(err) {}
    void Start(bool enabled, int64_t total) {
        enabled_ = enabled && total > 0;
        total_ = total;
    }
    void Update(int64_t done);
    void Finish();

private:
    std::ostream& err_;
    bool enabled_ = false;
    int64_t total_ = 0;
    int shown_ = -1;
};

class Streamer {
public:
    // The library's tables serve --status, --trace, --detector, --formants and
    // --pan (render.cpp checks that it has them). With --pan, `stereo` is
    // false: the machine hears one channel and its voices come out as a pair.
    // `timeline` (may be null) changes the machine's parameters over the stream.
    Streamer(HostSession& session, const PluginLibrary& library, const RenderOptions& options,
             const HostLevels& levels, bool stereo, SampleSource& input, SampleSink& writer, std::ostream& out,
             std::ostream& err, ControlTimeline* timeline = nullptr);
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    // The whole stream: the input, then the tail that flushes the machine's
    // delay. False with `error` set when reading or writing failed.
    bool Run(StreamRun& run, std::string& error);

private:
    // The host chain around the machine, as the options ask for it.
    bool MakeChain(std::string& error);
    bool StreamInput(StreamRun& run, std::string& error);
    bool StreamTail(std::string& error);
    // The file chunk's first `frames` frames into one buffer per channel,
    // keeping each channel's peak in `peaks`.
    void Deinterleave(int64_t frames, float* peaks);
    // Hands stream samples [position_, end) of the chunk to the chain in host blocks.
    void Feed(int64_t end, int32_t mode);
    void TraceFrame();
    // Writes the chain's output of the chunk's `count` stream samples.
    bool Emit(int64_t count, std::string& error);
    StatusSnapshot Snapshot() const;

    HostSession& session_;
    const StatusTable* statusTable_;
    const RenderOptions& options_;
    const HostLevels& levels_;
    const bool stereo_;
    SampleSource& input_;
    SampleSink& writer_;
    std::ostream& out_;
    const int32_t fileChannels_;
    LoadedMachine machine_;
    ControlTimeline* timeline_;
    std::unique_ptr<HostChain> chain_;
    int64_t delay_ = 0;  // what is compensated: the chain's latency, or 0 when raw
    int64_t chunk_ = 0;  // frames per chunk: a whole number of host blocks
    std::vector<float> fileChunk_;    // interleaved, as the file holds them
    std::vector<float> inChunk_[2];   // the chunk's channels
    std::vector<float> outChunk_[2];  // the chain's output channels
    std::vector<float> heardChunk_;   // what the machine hears, for the silence report
    std::vector<float> wetChunk_;     // the first output channel's voices alone
    SilenceReport silence_;
    std::vector<float> fileOut_;      // interleaved, as the file takes them
    ProgressBar progress_;
    int64_t position_ = 0;    // samples (pairs) handed in since Init reset the machine
    int64_t chunkStart_ = 0;  // the stream position of the chunk's first frame
    double ioSeconds_ = 0.0;
};

}  // namespace zk::render
