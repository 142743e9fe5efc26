#include "tools/render/streamer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "boundary/machine_stream.h"

namespace zk::render {
namespace {

constexpr int64_t kChunkFrames = 16384;  // frames read, processed and written at a time
constexpr double kProgressMinSeconds = 10.0;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int32_t StreamRate(const RenderOptions& options, int32_t fileRate) {
    return options.sampleRate > 0 ? options.sampleRate : fileRate;
}

int32_t MachineRate(const RenderOptions& options, int32_t fileRate) {
    const int32_t stream = StreamRate(options, fileRate);
    return options.nativeRate ? stream : MachineRateFor(stream);
}

int64_t MachineFramesRun(int64_t fed) { return fed >= kFrameLength ? (fed - kFrameLength) / kHopLength + 1 : 0; }

void ProgressBar::Update(int64_t done) {
    if (!enabled_) return;
    const auto percent = static_cast<int>(100 * done / total_);
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    err_ << "\rrendering [" << std::string(static_cast<size_t>(filled), '#')
         << std::string(static_cast<size_t>(kWidth - filled), ' ') << "] " << percent << "%" << std::flush;
}

void ProgressBar::Finish() {
    if (enabled_ && shown_ >= 0) err_ << '\n';
}

Streamer::Streamer(HostSession& session, const PluginLibrary& library, const RenderOptions& options,
                   const HostLevels& levels, bool stereo, SampleSource& input, SampleSink& writer,
                   std::ostream& out, std::ostream& err, ControlTimeline* timeline)
    : session_(session),
      statusTable_(library.statusTable),
      options_(options),
      levels_(levels),
      stereo_(stereo),
      input_(input),
      writer_(writer),
      out_(out),
      fileChannels_(input.channels),
      machine_(session, library),
      timeline_(timeline),
      silence_(input.sampleRate),
      progress_(err) {}

bool Streamer::MakeChain(std::string& error) {
    // The machine's output lags its input by the delay its extension reports
    // (2048 samples). A compensating host asks for it once the machine is set up.
    MachineExtension* extension = session_.Extension();
    if (extension == nullptr) {
        error = "the machine registered no extension at Init";
        return false;
    }
    const int32_t machineDelay = extension->GetDelay();
    if (machineDelay < 0) {
        error = "the machine reports a negative delay " + std::to_string(machineDelay);
        return false;
    }
    if (options_.panned && !machine_.StartPanned()) {
        error = "--pan needs the library's panned voices, which it does not offer";
        return false;
    }
    const bool live = options_.engine == 1;
    if (live && !machine_.StartLive(StreamRate(options_, input_.sampleRate), options_.lowestPitchHz)) {
        error = "--engine live needs the library's live voices, which it does not offer";
        return false;
    }
    ChainSetup setup;
    setup.hostRate = StreamRate(options_, input_.sampleRate);
    setup.layout = options_.panned ? ChainLayout::kPanned : stereo_ ? ChainLayout::kStereo : ChainLayout::kMono;
    setup.channels = fileChannels_;
    setup.longestPiece = options_.blockSize;  // each host block reaches the machine whole
    setup.machineLatency = machineDelay;
    ChainOptions chosen;
    chosen.voice = VoiceOptionsFrom(options_.detector, options_.formants);
    chosen.nativeRate = options_.nativeRate;
    chosen.hearBoth = options_.inputMix == 1;
    chosen.engine = live ? VoiceEngine::kLive : VoiceEngine::kSpectral;
    chosen.lowestPitchHz = options_.lowestPitchHz;
    chain_ = HostChain::Create(setup, chosen, machine_);
    // Above 48 kHz the machine runs at 44.1/48 kHz between two converters; the
    // delay to compensate is then the whole path's, in stream samples.
    // The live engine runs at the stream's rate whatever the machine's: its latency is its own.
    const int32_t machineRate = MachineRate(options_, input_.sampleRate);
    if (!live && chain_->MachineRate() != machineRate) {
        error = "no rate converter from " + std::to_string(StreamRate(options_, input_.sampleRate)) + " Hz to the machine's " +
                std::to_string(machineRate) + " Hz (--native-rate runs the machine at the stream's rate)";
        return false;
    }
    if (live && !chain_->Live()) {
        error = "--engine live runs at 8 to 384 kHz, not at " + std::to_string(StreamRate(options_, input_.sampleRate)) +
                " Hz";
        return false;
    }
    for (int32_t v = 0; v < kPannedVoices && options_.panned; ++v) {
        chain_->SetPanPercent(v, options_.panPercent[static_cast<size_t>(v)]);
    }
    chain_->SetLevels(levels_);
    return true;
}

bool Streamer::Run(StreamRun& run, std::string& error) {
    if (!MakeChain(error)) return false;
    // Compensated: feed `delay` extra samples after the input so that the last
    // input sample comes out too; raw: feed the input only. The chain delays
    // the dry input by the same latency, so that it lines up with the output
    // in both modes (raw output stays the compensated one, delayed).
    delay_ = options_.raw ? 0 : chain_->LatencySamples();

    // A chunk is a whole number of host blocks, so that the host calls are
    // the same as over one buffer of the whole stream.
    const int64_t block = options_.blockSize;
    chunk_ = block * std::max<int64_t>(1, (kChunkFrames + block - 1) / block);
    const int32_t outChannels = chain_->OutputChannels();
    fileChunk_.assign(static_cast<size_t>(chunk_ * fileChannels_), 0.0f);
    for (int32_t c = 0; c < 2; ++c) {
        inChunk_[c].assign(static_cast<size_t>(c < fileChannels_ ? chunk_ : 0), 0.0f);
        outChunk_[c].assign(static_cast<size_t>(c < outChannels ? chunk_ : 0), 0.0f);
    }
    fileOut_.assign(static_cast<size_t>(chunk_ * outChannels), 0.0f);
    heardChunk_.assign(static_cast<size_t>(chunk_), 0.0f);
    wetChunk_.assign(static_cast<size_t>(chunk_), 0.0f);
    const bool showProgress =
        options_.progress && static_cast<double>(input_.frames) >= kProgressMinSeconds * input_.sampleRate;
    progress_.Start(showProgress, input_.frames + delay_);

    const auto start = Clock::now();
    if (!StreamInput(run, error)) return false;
    run.frames = position_;
    // The status reflects the input: take it before any silence goes in.
    if (options_.status) {
        BuildStatusTexts(Snapshot(), run.status);
        run.haveStatus = true;
    }
    if (!StreamTail(error)) return false;
    // The realtime factor is the machine's: file reading and writing are left out.
    run.seconds = SecondsSince(start) - ioSeconds_;
    progress_.Finish();
    run.framesFed = chain_->MachineSamplesFed();
    run.latency = chain_->LatencySamples();
    run.voicedWindows = silence_.VoicedWindows();
    run.silentVoicedWindows = silence_.SilentVoicedWindows();
    run.longestSilenceSeconds = silence_.LongestSilenceSeconds();
    return true;
}

// The input, in work mode 3 (process).
bool Streamer::StreamInput(StreamRun& run, std::string& error) {
    for (;;) {
        const auto readStart = Clock::now();
        const int64_t got = input_.Read(fileChunk_.data(), chunk_);
        ioSeconds_ += SecondsSince(readStart);
        Deinterleave(got, run.inputPeak);
        Feed(position_ + got, kModeWork);
        if (!Emit(got, error)) return false;
        chunkStart_ = position_;
        if (got < chunk_) break;
    }
    error = input_.Error();
    if (error.empty() && position_ == 0) error = "the input holds no samples";
    return error.empty();
}

// The tail: work mode 2 takes the input as silence, and what comes back is
// the still-pending output of the last `delay` input samples.
bool Streamer::StreamTail(std::string& error) {
    const int64_t streamLength = position_ + delay_;
    for (auto& channel : inChunk_) std::fill(channel.begin(), channel.end(), 0.0f);
    while (position_ < streamLength) {
        const int64_t count = std::min(chunk_, streamLength - position_);
        Feed(position_ + count, kModeSilence);
        if (!Emit(count, error)) return false;
        chunkStart_ = position_;
    }
    return true;
}

void Streamer::Deinterleave(int64_t frames, float* peaks) {
    for (int32_t c = 0; c < fileChannels_; ++c) {
        float* channel = inChunk_[c].data();
        float peak = peaks[c];
        for (int64_t n = 0; n < frames; ++n) {
            channel[n] = fileChunk_[static_cast<size_t>(n * fileChannels_ + c)];
            peak = std::max(peak, std::fabs(channel[n]));
        }
        peaks[c] = peak;
    }
    const float* second = inChunk_[fileChannels_ - 1].data();
    for (int64_t n = 0; n < frames; ++n) {
        heardChunk_[static_cast<size_t>(n)] = StereoHeard(inChunk_[0][static_cast<size_t>(n)], second[n], options_.inputMix == 1);
    }
    silence_.AddInput(heardChunk_.data(), frames);
}

void Streamer::Feed(int64_t end, int32_t mode) {
    while (position_ < end) {
        // Events take effect at their sample: the call stops short of the next.
        if (timeline_ != nullptr) timeline_->ApplyDue(position_, session_);
        int64_t count = std::min<int64_t>(options_.blockSize, end - position_);
        if (timeline_ != nullptr) count = std::min(count, timeline_->NextPosition() - position_);
        // Tracing cuts calls at frame boundaries (every hop), so that each
        // frame's pitch can be read; the output does not depend on the cuts.
        if (options_.trace) count = std::min<int64_t>(count, kHopLength - position_ % kHopLength);
        const int64_t at = position_ - chunkStart_;
        const float* inputs[2] = {inChunk_[0].data() + at, inChunk_[fileChannels_ - 1].data() + at};
        float* outputs[2] = {outChunk_[0].data() + at, outChunk_[chain_->OutputChannels() - 1].data() + at};
        chain_->Process(inputs, outputs, static_cast<int32_t>(count), mode, wetChunk_.data() + at);
        position_ += count;
        progress_.Update(position_);
        if (options_.trace && mode == kModeWork && position_ >= kFrameLength && position_ % kHopLength == 0) {
            TraceFrame();
        }
    }
}

// Called right after the call in which frame k ran (see boundary/machine_stream.h).
void Streamer::TraceFrame() {
    const int64_t frame = (position_ - kFrameLength) / kHopLength;
    // Frame k covers input samples 256k .. 256k + 2047; report its centre.
    const double centre = static_cast<double>(frame * kHopLength + kFrameLength / 2) /
                          static_cast<double>(input_.sampleRate);
    const StatusSnapshot snapshot = Snapshot();
    char slot[kStatusSlotSize] = {};
    const char* pitch = FormatInputPitch(slot, 1, snapshot.detectedNote, snapshot.currentHz);
    char line[kStatusSlotSize + 64];
    std::snprintf(line, sizeof line, "frame %6lld  %9.3f s  note %3d  %s\n", static_cast<long long>(frame), centre,
                  static_cast<int>(snapshot.detectedNote), pitch);
    out_ << line;
}

// Output sample p belongs to input sample p - delay: the first `delay` samples
// (the machine's warm-up zeros) are dropped.
bool Streamer::Emit(int64_t count, std::string& error) {
    const auto writeStart = Clock::now();
    const int32_t outChannels = chain_->OutputChannels();
    int64_t kept = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (chunkStart_ + i < delay_) continue;
        float* sample = fileOut_.data() + kept * outChannels;
        for (int32_t c = 0; c < outChannels; ++c) sample[c] = outChunk_[c][static_cast<size_t>(i)];
        ++kept;
    }
    // The voices of stream sample p belong to input sample p - latency.
    const int64_t first = std::max<int64_t>(0, std::min(count, chain_->LatencySamples() - chunkStart_));
    silence_.AddVoices(wetChunk_.data() + first, count - first);
    const bool written = writer_.Write(fileOut_.data(), kept, error);
    ioSeconds_ += SecondsSince(writeStart);
    return written;
}

StatusSnapshot Streamer::Snapshot() const {
    StatusSnapshot snapshot{};
    statusTable_->copySnapshot(session_.machine, &snapshot);
    return snapshot;
}

}  // namespace zk::render
