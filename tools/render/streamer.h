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

#include "boundary/status_extension.h"
#include "dsp/levels.h"
#include "dsp/rate_converter.h"
#include "host/stand_in_host.h"
#include "tools/render/render_options.h"
#include "tools/render/wav_io.h"
#include "ui/status_text.h"

namespace zk::render {

// What one render's stream saw on the way.
struct StreamRun {
    int64_t frames = 0;     // input sample frames
    int64_t framesFed = 0;  // samples or pairs handed to the machine since Reset, at its rate
    double seconds = 0.0;   // wall time of the processing calls
    bool haveStatus = false;
    StatusTexts status{};   // the status lines after the last input sample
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
    // `extension` may be null when neither --status, --trace nor --pan is asked
    // for. With --pan, `stereo` is false: the machine hears one channel and its
    // voices come out as a pair.
    Streamer(HostSession& session, const MachineStatusExtension* extension, const RenderOptions& options,
             const HostLevels& levels, bool stereo, SampleSource& input, WavWriter& writer, std::ostream& out,
             std::ostream& err);
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    // The whole stream: the input, then the tail that flushes the machine's
    // delay. False with `error` set when reading or writing failed.
    bool Run(StreamRun& run, std::string& error);

private:
    bool StreamInput(std::string& error);
    bool StreamTail(std::string& error);
    // Input gain and host units: the file chunk's first `frames` frames into the host chunk.
    void ConvertInput(int64_t frames);
    // Hands stream samples [position_, end) of the chunk to the machine in host blocks.
    void Feed(int64_t end, int32_t mode);
    // One host block to the machine, through the rate converter when there is one.
    // With --pan, `right` takes the right channel (`samples` the left).
    void Process(float* samples, float* right, int32_t count, int32_t mode);
    // One block through the converters with panned voices.
    void ProcessPannedConverted(float* samples, float* right, int32_t count, int32_t mode);
    void TraceFrame();
    // Writes the output of the chunk's `count` stream samples, mixing the dry signal.
    bool Emit(int64_t count, std::string& error);
    StatusSnapshot Snapshot() const;

    HostSession& session_;
    const MachineStatusExtension* extension_;
    const RenderOptions& options_;
    const HostLevels& levels_;
    const bool stereo_;
    SampleSource& input_;
    WavWriter& writer_;
    std::ostream& out_;
    std::ostream& err_;
    const int32_t hostChannels_;
    const int32_t fileChannels_;
    const bool panned_;
    const int32_t outChannels_;  // the file's, or 2 with --pan
    int64_t reportedDelay_ = 0;  // the machine's delay, as its extension reports it
    int64_t delay_ = 0;          // what is compensated: the reported delay, or 0 when raw
    int64_t chunk_ = 0;          // frames per chunk: a whole number of host blocks
    std::unique_ptr<RateConverter> converter_;  // above 48 kHz, unless --native-rate
    std::vector<float> monoBlock_;              // a stereo block's first channel, for the converter
    std::vector<float> machinePairs_;           // converted samples as the stereo operation takes them
    // --pan: the second output's record in the library's layout, the right
    // channel of the chunk, and above 48 kHz the right channel's converter.
    std::vector<unsigned char> pannedStorage_;
    void* pannedRecord_ = nullptr;
    std::vector<float> rightChunk_;
    std::unique_ptr<RateConverter> rightConverter_;
    std::vector<float> machineRight_;
    int64_t machineFed_ = 0;                    // samples handed to the machine through the converter
    std::vector<float> fileChunk_;
    std::vector<float> hostChunk_;
    std::vector<float> outChunk_;
    std::vector<float> dryStorage_;
    DryDelay dryDelay_;
    ProgressBar progress_;
    int64_t position_ = 0;    // samples (pairs) handed in since Init reset the machine
    int64_t chunkStart_ = 0;  // the stream position of the chunk's first frame
    double ioSeconds_ = 0.0;
};

}  // namespace zk::render
