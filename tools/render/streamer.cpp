#include "tools/render/streamer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "boundary/machine_stream.h"
#include "dsp/panned_output.h"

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

Streamer::Streamer(HostSession& session, const MachineStatusExtension* extension, const RenderOptions& options,
                   const HostLevels& levels, bool stereo, SampleSource& input, WavWriter& writer,
                   std::ostream& out, std::ostream& err)
    : session_(session),
      extension_(extension),
      options_(options),
      levels_(levels),
      stereo_(stereo),
      input_(input),
      writer_(writer),
      out_(out),
      err_(err),
      hostChannels_(stereo ? 2 : 1),
      fileChannels_(input.channels),
      panned_(options.panned),
      outChannels_(options.panned ? 2 : input.channels),
      progress_(err) {}

bool Streamer::Run(StreamRun& run, std::string& error) {
    // The machine's output lags its input by the delay its extension reports
    // (2048 samples). A compensating host asks for it once the machine is set up.
    MachineExtension* extension = session_.Extension();
    if (extension == nullptr) {
        error = "the machine registered no extension at Init";
        return false;
    }
    reportedDelay_ = extension->GetDelay();
    if (reportedDelay_ < 0) {
        error = "the machine reports a negative delay " + std::to_string(reportedDelay_);
        return false;
    }
    // Above 48 kHz the machine runs at 44.1/48 kHz between two converters; the
    // delay to compensate is then the whole path's, in stream samples.
    const int32_t streamRate = StreamRate(options_, input_.sampleRate);
    const int32_t machineRate = MachineRate(options_, input_.sampleRate);
    if (machineRate < streamRate) {
        converter_ = RateConverter::Create(streamRate, machineRate, static_cast<int32_t>(reportedDelay_));
        if (converter_ == nullptr) {
            error = "no rate converter from " + std::to_string(streamRate) + " Hz to the machine's " +
                    std::to_string(machineRate) + " Hz (--native-rate runs the machine at the stream's rate)";
            return false;
        }
        reportedDelay_ = converter_->LatencySamples();
        monoBlock_.assign(static_cast<size_t>(options_.blockSize), 0.0f);
        machinePairs_.assign(2 * static_cast<size_t>(RateConverter::kHostChunk + 16), 0.0f);
        if (panned_) {
            // As the LV2 plug-in does: the right channel goes up through a converter of its own.
            rightConverter_ = RateConverter::Create(streamRate, machineRate, kLatencySamples);
            if (rightConverter_ == nullptr) {
                error = "no second rate converter for the right channel";
                return false;
            }
            machineRight_.assign(static_cast<size_t>(RateConverter::kHostChunk + 16), 0.0f);
        }
    }
    if (panned_) {
        if (extension_ == nullptr) {
            error = "--pan needs the status extension, which the machine's library does not offer";
            return false;
        }
        pannedStorage_.assign(extension_->pannedBytes + extension_->pannedAlignment, 0);
        void* place = pannedStorage_.data();
        size_t room = pannedStorage_.size();
        pannedRecord_ = std::align(extension_->pannedAlignment, extension_->pannedBytes, place, room);
        double pans[kPannedVoices];
        for (int32_t v = 0; v < kPannedVoices; ++v) {
            pans[v] = PanFromPercent(options_.panPercent[static_cast<size_t>(v)]);
        }
        extension_->startPanned(pannedRecord_, pans);
    }
    // Compensated: feed `delay` extra samples after the input so that the last
    // input sample comes out too; raw: feed the input only.
    delay_ = options_.raw ? 0 : reportedDelay_;

    // A chunk is a whole number of host blocks, so that the host calls are
    // the same as over one buffer of the whole stream.
    const int64_t block = options_.blockSize;
    chunk_ = block * std::max<int64_t>(1, (kChunkFrames + block - 1) / block);
    fileChunk_.assign(static_cast<size_t>(chunk_ * fileChannels_), 0.0f);
    hostChunk_.assign(static_cast<size_t>(chunk_ * hostChannels_), 0.0f);
    outChunk_.assign(static_cast<size_t>(chunk_ * outChannels_), 0.0f);
    if (panned_) rightChunk_.assign(static_cast<size_t>(chunk_), 0.0f);
    // The dry input waits the machine's delay, so that it lines up with the
    // output in both modes (raw output stays the compensated one, delayed).
    if (levels_.dry) {
        dryStorage_.assign(static_cast<size_t>(reportedDelay_ * fileChannels_), 0.0f);
        dryDelay_.Attach(dryStorage_.data(), static_cast<int32_t>(reportedDelay_), fileChannels_);
    }
    const bool showProgress =
        options_.progress && static_cast<double>(input_.frames) >= kProgressMinSeconds * input_.sampleRate;
    progress_.Start(showProgress, input_.frames + delay_);

    const auto start = Clock::now();
    if (!StreamInput(error)) return false;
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
    run.framesFed = converter_ != nullptr ? machineFed_ : position_;
    return true;
}

// The input, in work mode 3 (process).
bool Streamer::StreamInput(std::string& error) {
    for (;;) {
        const auto readStart = Clock::now();
        const int64_t got = input_.Read(fileChunk_.data(), chunk_);
        ioSeconds_ += SecondsSince(readStart);
        ConvertInput(got);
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
    while (position_ < streamLength) {
        const int64_t count = std::min(chunk_, streamLength - position_);
        std::fill(fileChunk_.begin(), fileChunk_.end(), 0.0f);
        std::fill(hostChunk_.begin(), hostChunk_.end(), 0.0f);
        Feed(position_ + count, kModeSilence);
        if (!Emit(count, error)) return false;
        chunkStart_ = position_;
    }
    return true;
}

void Streamer::ConvertInput(int64_t frames) {
    for (int64_t n = 0; n < frames; ++n) {
        const float first = fileChunk_[static_cast<size_t>(n * fileChannels_)];
        const float second = fileChannels_ == 2 ? fileChunk_[static_cast<size_t>(n * 2 + 1)] : first;
        const float heard = panned_ ? StereoHeard(first, second, options_.inputMix == 1) : first;
        hostChunk_[static_cast<size_t>(n * hostChannels_)] = MachineInput(heard, levels_);
        if (stereo_) hostChunk_[static_cast<size_t>(n * 2 + 1)] = MachineInput(second, levels_);
    }
}

void Streamer::Feed(int64_t end, int32_t mode) {
    while (position_ < end) {
        int64_t count = std::min<int64_t>(options_.blockSize, end - position_);
        // Tracing cuts calls at frame boundaries (every hop), so that each
        // frame's pitch can be read; the output does not depend on the cuts.
        if (options_.trace) count = std::min<int64_t>(count, kHopLength - position_ % kHopLength);
        float* samples = hostChunk_.data() + (position_ - chunkStart_) * hostChannels_;
        float* right = panned_ ? rightChunk_.data() + (position_ - chunkStart_) : nullptr;
        Process(samples, right, static_cast<int32_t>(count), mode);
        position_ += count;
        progress_.Update(position_);
        if (options_.trace && mode == kModeWork && position_ >= kFrameLength && position_ % kHopLength == 0) {
            TraceFrame();
        }
    }
}

void Streamer::Process(float* samples, float* right, int32_t count, int32_t mode) {
    if (panned_ && converter_ == nullptr) {
        extension_->processPanned(session_.machine, pannedRecord_, samples, samples, right, count, mode);
        return;
    }
    if (panned_) return ProcessPannedConverted(samples, right, count, mode);
    if (converter_ == nullptr) {
        if (stereo_) {
            session_.ProcessStereo(samples, count, mode);
        } else {
            session_.ProcessMono(samples, count, mode);
        }
        return;
    }
    // The stereo operation hears the first channel and writes both alike: the
    // converter carries that one channel, and the machine gets it as pairs.
    float* mono = samples;
    if (stereo_) {
        for (int32_t i = 0; i < count; ++i) monoBlock_[static_cast<size_t>(i)] = samples[2 * i];
        mono = monoBlock_.data();
    }
    converter_->Process(mono, mono, count, [this, mode](float* machineSamples, int32_t machineCount) {
        if (machineCount <= 0) return;
        machineFed_ += machineCount;
        if (!stereo_) {
            session_.ProcessMono(machineSamples, machineCount, mode);
            return;
        }
        float* pairs = machinePairs_.data();
        for (int32_t i = 0; i < machineCount; ++i) pairs[2 * i] = pairs[2 * i + 1] = machineSamples[i];
        session_.ProcessStereo(pairs, machineCount, mode);
        for (int32_t i = 0; i < machineCount; ++i) machineSamples[i] = pairs[2 * i];
    });
    if (stereo_) {
        for (int32_t i = 0; i < count; ++i) samples[2 * i] = samples[2 * i + 1] = mono[i];
    }
}

// The heard block goes down once per converter, so that both hand over the same counts;
// the machine's right channel goes up in place of what the second one converted.
void Streamer::ProcessPannedConverted(float* samples, float* right, int32_t count, int32_t mode) {
    std::copy(samples, samples + count, monoBlock_.begin());
    converter_->Process(samples, samples, count, [this, mode](float* machineSamples, int32_t machineCount) {
        if (machineCount <= 0) return;
        machineFed_ += machineCount;
        extension_->processPanned(session_.machine, pannedRecord_, machineSamples, machineSamples,
                                  machineRight_.data(), machineCount, mode);
    });
    rightConverter_->Process(monoBlock_.data(), right, count, [this](float* machineSamples, int32_t machineCount) {
        std::copy(machineRight_.begin(), machineRight_.begin() + machineCount, machineSamples);
    });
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
// (the machine's warm-up zeros) are dropped. `fileChunk_` holds the chunk's
// input (zeros in the tail), the source of the dry signal.
bool Streamer::Emit(int64_t count, std::string& error) {
    const auto writeStart = Clock::now();
    int64_t kept = 0;
    for (int64_t i = 0; i < count; ++i) {
        float* dry = fileChunk_.data() + i * fileChannels_;
        // The input of stream sample p - reportedDelay, then this sample's input in its place.
        if (levels_.dry) dryDelay_.Exchange(dry);
        if (chunkStart_ + i < delay_) continue;
        const float* host = hostChunk_.data() + i * hostChannels_;
        float* sample = outChunk_.data() + kept * outChannels_;
        if (panned_) {
            // The voices' pair over the dry input's image (a mono file's on both sides).
            sample[0] = MixOutput(host[0], dry[0], levels_);
            sample[1] = MixOutput(rightChunk_[static_cast<size_t>(i)], dry[fileChannels_ - 1], levels_);
            ++kept;
            continue;
        }
        for (int32_t c = 0; c < fileChannels_; ++c) {
            // Mono processing feeds both channels of a stereo file; stereo
            // processing wrote both channels alike, so a mono file takes the first.
            const float wet = stereo_ && c == 1 ? host[1] : host[0];
            sample[c] = MixOutput(wet, dry[c], levels_);
        }
        ++kept;
    }
    const bool written = writer_.Write(outChunk_.data(), kept, error);
    ioSeconds_ += SecondsSince(writeStart);
    return written;
}

StatusSnapshot Streamer::Snapshot() const {
    StatusSnapshot snapshot{};
    extension_->copySnapshot(session_.machine, &snapshot);
    return snapshot;
}

}  // namespace zk::render
