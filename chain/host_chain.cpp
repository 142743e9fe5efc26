/*
 * Cuts a host's block into pieces and sends each through one of three routes: the live engine, the
 * machine at the session's rate, or the machine between rate converters. ChoosePath picks the
 * route and sets the latency and the dry delay with it, at construction and on each Restart. The
 * buffers for every route are allocated in the constructor, so switching later only reattaches and
 * resets them. ProcessPiece prepares the input, calls the Run method of the route and layout, and
 * mixes the voices it finds in heard_, pairs_ or wet_ with the delayed dry signal.
 */
#include "chain/host_chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "chain/pan_controls.h"
#include "dsp/pitch_marks.h"

namespace zk {
namespace {

// Converted samples one converter step hands the machine at most.
constexpr int32_t kMachineStepRoom = RateConverter::kHostChunk + 16;

}  // namespace

std::unique_ptr<HostChain> HostChain::Create(const ChainSetup& setup, const ChainOptions& options,
                                             MachineProcessor& machine) {
    return std::unique_ptr<HostChain>(new HostChain(setup, options, machine));
}

HostChain::HostChain(const ChainSetup& setup, const ChainOptions& options, MachineProcessor& machine)
    : layout_(setup.layout),
      channels_(setup.channels == 2 ? 2 : 1),
      outputChannels_(setup.layout == ChainLayout::kPanned ? 2 : channels_),
      longestPiece_(std::max<int32_t>(1, setup.longestPiece)),
      hostRate_(static_cast<int32_t>(std::floor(setup.hostRate + 0.5))),
      machineLatency_(setup.machineLatency),
      machine_(machine),
      options_(options),
      latency_(setup.machineLatency) {
    std::fill(std::begin(panPercent_), std::end(panPercent_), std::nanf(""));  // unequal to every pan: the first is sent
    // Scratch is sized for one piece, which is why Process never passes ProcessPiece more than
    // longestPiece_ samples.
    const auto piece = static_cast<size_t>(longestPiece_);
    heard_.assign(piece, 0.0f);
    wet_[0].assign(piece, 0.0f);
    wet_[1].assign(piece, 0.0f);
    dry_.assign(piece * static_cast<size_t>(channels_), 0.0f);
    if (layout_ == ChainLayout::kStereo) pairs_.assign(2 * piece, 0.0f);
    const bool converts = MakeConverters(setup.hostRate);
    if (converts && layout_ == ChainLayout::kStereo) machinePairs_.assign(2 * kMachineStepRoom, 0.0f);
    if (converts && layout_ == ChainLayout::kPanned) machineRight_.assign(kMachineStepRoom, 0.0f);
    // Taken at the lowest pitch the engine accepts, where its latency is longest, so that later
    // pitch settings fit the storage made below.
    longestLiveLatency_ = live::LatencySamples(live::ClampRate(hostRate_), live::kLowestPitchMinimumHz);
    // The engine runs at 8 to 384 kHz: a session beyond keeps the spectral engine.
    liveAvailable_ = machine_.LiveLatencySamples() > 0 && live::ClampRate(hostRate_) == hostRate_;
    // The dry delay needs room for the slowest route, not just the current one. With route
    // latencies of 2048, 4300 and 900 samples and two channels, 4300 * 2 floats are reserved.
    int32_t longest = converts ? std::max(converter_->LatencySamples(), machineLatency_) : machineLatency_;
    if (liveAvailable_) longest = std::max(longest, longestLiveLatency_);
    dryStorage_.assign(static_cast<size_t>(longest) * static_cast<size_t>(channels_), 0.0f);
    // Has to precede ChoosePath, which reads the live latency that this call sets.
    if (options_.engine == VoiceEngine::kLive && liveAvailable_) machine_.ConfigureLive(options_.lowestPitchHz);
    ChoosePath();
    machine_.SetVoiceOptions(options_.voice);
}

// Made once, whether the options ask for them now or not, so that switching
// the native rate later allocates nothing. False when the rate needs none or
// they cannot be made.
bool HostChain::MakeConverters(double hostRate) {
    const int32_t machineRate = MachineRateFor(hostRate);
    if (machineRate >= hostRate_) return false;
    converter_ = RateConverter::Create(hostRate, machineRate, machineLatency_);
    if (converter_ != nullptr && layout_ == ChainLayout::kPanned) {
        rightConverter_ = RateConverter::Create(hostRate, machineRate, machineLatency_);
        // A panned chain needs both converters or neither: with one alone, left and right would
        // run at different rates.
        if (rightConverter_ == nullptr) converter_.reset();
    }
    return converter_ != nullptr;
}

// The live engine wins over the converters, and is taken only if its latency fits the room in
// dryStorage_. Both converters are reset even when unused, so a later switch does not start from
// old samples. Attaching the delay with latency_ keeps the dry signal aligned with the voices of
// the chosen route.
void HostChain::ChoosePath() {
    live_ = options_.engine == VoiceEngine::kLive && liveAvailable_ &&
            machine_.LiveLatencySamples() <= longestLiveLatency_;
    converting_ = !live_ && converter_ != nullptr && !options_.nativeRate;
    latency_ = live_ ? machine_.LiveLatencySamples() : converting_ ? converter_->LatencySamples() : machineLatency_;
    if (converter_ != nullptr) converter_->Reset();
    if (rightConverter_ != nullptr) rightConverter_->Reset();
    dryDelay_.Attach(dryStorage_.data(), latency_, channels_);
}

void HostChain::SetOptions(const ChainOptions& options) {
    const bool voiceChanged =
        options.voice.detector != options_.voice.detector || options.voice.formants != options_.voice.formants;
    // Without a converter the native rate makes no difference, so toggling it must not interrupt
    // the stream.
    const bool rateChanged = options.nativeRate != options_.nativeRate && converter_ != nullptr;
    const bool wasLive = live_;
    const double lowestBefore = options_.lowestPitchHz;
    // Everything that compares old with new is worked out above, because this overwrites the old
    // options.
    options_ = options;
    if (voiceChanged) machine_.SetVoiceOptions(options_.voice);
    const bool live = options_.engine == VoiceEngine::kLive && liveAvailable_;
    // Configure first, restart second: Restart reads the new live latency through ChoosePath. A
    // native rate change while live is only stored; it takes effect when the engine goes back to
    // spectral, which restarts anyway.
    if (live && (!wasLive || options_.lowestPitchHz != lowestBefore)) {
        machine_.ConfigureLive(options_.lowestPitchHz);
        Restart();
    } else if (!live && (wasLive || rateChanged)) {
        // The reverse order here: MachineRate() depends on converting_, which Restart has just
        // decided. Asked earlier, it would give the rate of the route being left.
        Restart();
        machine_.RestartStream(MachineRate());
    }
}

// An unknown voice is ignored, and an unchanged percentage stops at the comparison, so this may be
// called for every voice at each block.
void HostChain::SetPanPercent(int32_t voice, float percent) {
    if (voice < 0 || voice >= kVoiceCount) return;
    if (percent == panPercent_[voice]) return;
    machine_.SetPan(voice, PanFromPercent(percent));
    panPercent_[voice] = percent;
}

void HostChain::Restart() {
    ChoosePath();
    machineFed_ = 0;
}

void HostChain::Process(const float* const* inputs, float* const* outputs, int32_t count, int32_t mode,
                        float* wet) {
    // A call of 1000 samples with a longest piece of 256 runs as 256, 256, 256 and 232; a count of
    // zero or less does nothing.
    for (int32_t done = 0; done < count; done += longestPiece_) {
        ProcessPiece(inputs, outputs, wet, done, std::min(count - done, longestPiece_), mode);
    }
}

void HostChain::ProcessPiece(const float* const* inputs, float* const* outputs, float* wet, int32_t offset,
                             int32_t count, int32_t mode) {
    // Read the whole piece before writing any of it: inputs and outputs may share buffers.
    const float* first = inputs[0] + offset;
    // With one input channel this is the same pointer as first, so the code below needs no mono
    // case: frame[0] is simply written twice with the same value.
    const float* second = inputs[channels_ - 1] + offset;
    for (int32_t i = 0; i < count; ++i) {
        float* frame = dry_.data() + i * channels_;
        frame[0] = first[i];
        frame[channels_ - 1] = second[i];
        const float heard = MachineInput(StereoHeard(first[i], second[i], options_.hearBoth), levels_);
        // Only the spectral stereo operation takes pairs. The live engine reads heard_ in every
        // layout, so a stereo chain running live fills that instead.
        if (layout_ == ChainLayout::kStereo && !live_) {
            pairs_[2 * i] = heard;
            pairs_[2 * i + 1] = MachineInput(second[i], levels_);
        } else {
            heard_[i] = heard;
        }
        // Swaps the input frame for the one from latency_ samples ago; from here on dry_ holds the
        // delayed signal.
        dryDelay_.Exchange(frame);
    }

    // Where each output channel's wet samples are, and their stride.
    const float* voices[2] = {heard_.data(), heard_.data()};
    int32_t stride = 1;
    if (live_) {
        // Mono and the stereo operation: the voices in place of heard_, to every channel.
        RunLive(count, mode);
        if (layout_ == ChainLayout::kPanned) {
            voices[0] = wet_[0].data();
            voices[1] = wet_[1].data();
        }
    } else {
        switch (layout_) {
            case ChainLayout::kMono:
                RunMono(count, mode);
                break;
            case ChainLayout::kStereo:
                RunStereo(count, mode);
                // Between converters RunStereo leaves its single channel in heard_, where voices
                // already points with stride 1. Unconverted, the result is interleaved in pairs_:
                // left at 0, 2, 4 and right at 1, 3, 5.
                if (!converting_) {
                    voices[0] = pairs_.data();
                    voices[1] = pairs_.data() + 1;
                    stride = 2;
                }
                break;
            case ChainLayout::kPanned:
                RunPanned(count, mode);
                voices[0] = wet_[0].data();
                voices[1] = wet_[1].data();
                break;
        }
    }
    if (wet != nullptr) {
        // A copy with the dry signal switched off, so that wet gets the same output gain as the
        // outputs while levels_ stays as set.
        HostLevels voicesOnly = levels_;
        voicesOnly.dry = false;
        for (int32_t i = 0; i < count; ++i) wet[offset + i] = MixOutput(voices[0][i * stride], 0.0f, voicesOnly);
    }
    for (int32_t c = 0; c < outputChannels_; ++c) {
        const float* samples = voices[c == 0 ? 0 : 1];
        // A mono input panned to two outputs has one dry channel, which both outputs share: for c
        // = 1 the index is held at 0.
        const float* dry = dry_.data() + std::min(c, channels_ - 1);
        float* out = outputs[c] + offset;
        for (int32_t i = 0; i < count; ++i) out[i] = MixOutput(samples[i * stride], dry[i * channels_], levels_);
    }
}

// The live engine runs at the session's rate, so here machineFed_ counts host samples.
void HostChain::RunLive(int32_t count, int32_t mode) {
    machineFed_ += count;
    float* heard = heard_.data();
    if (layout_ == ChainLayout::kPanned) {
        machine_.ProcessLive(heard, wet_[0].data(), wet_[1].data(), count, mode);
    } else {
        // Runs in place, without a right output: mono and stereo layouts copy the one result to
        // each channel.
        machine_.ProcessLive(heard, heard, nullptr, count, mode);
    }
}

void HostChain::RunMono(int32_t count, int32_t mode) {
    float* samples = heard_.data();
    if (!converting_) {
        machineFed_ += count;
        machine_.ProcessMono(samples, count, mode);
        return;
    }
    // The converter calls back with samples at the machine's rate, and what the callback leaves in
    // them goes up again. A step can yield none, which must not reach the machine. machineFed_
    // counts these samples, not the host's: at half the session's rate, 512 host samples add about
    // 256.
    converter_->Process(samples, samples, count, [this, mode](float* machineSamples, int32_t machineCount) {
        if (machineCount <= 0) return;
        machineFed_ += machineCount;
        machine_.ProcessMono(machineSamples, machineCount, mode);
    });
}

// The stereo operation hears the first channel and writes both alike: between
// converters that one channel is carried, and the machine gets it as pairs.
void HostChain::RunStereo(int32_t count, int32_t mode) {
    if (!converting_) {
        machineFed_ += count;
        machine_.ProcessStereo(pairs_.data(), count, mode);
        return;
    }
    float* samples = heard_.data();
    // Only the left of each pair is carried: it holds what the machine should hear, already mixed
    // if both channels were asked for.
    for (int32_t i = 0; i < count; ++i) samples[i] = pairs_[2 * i];
    converter_->Process(samples, samples, count, [this, mode](float* machineSamples, int32_t machineCount) {
        if (machineCount <= 0) return;
        machineFed_ += machineCount;
        float* pairs = machinePairs_.data();
        for (int32_t i = 0; i < machineCount; ++i) pairs[2 * i] = pairs[2 * i + 1] = machineSamples[i];
        machine_.ProcessStereo(pairs, machineCount, mode);
        for (int32_t i = 0; i < machineCount; ++i) machineSamples[i] = pairs[2 * i];
    });
}

// Between converters the heard block goes down once per converter, so that
// both hand over the same counts; the machine's right channel goes up in
// place of what the second one converted.
void HostChain::RunPanned(int32_t count, int32_t mode) {
    float* left = wet_[0].data();
    float* right = wet_[1].data();
    if (!converting_) {
        machineFed_ += count;
        machine_.ProcessPanned(heard_.data(), left, right, count, mode);
        return;
    }
    // Writes to left rather than in place, because the second converter still needs heard_
    // unchanged.
    converter_->Process(heard_.data(), left, count, [this, mode](float* machineSamples, int32_t machineCount) {
        if (machineCount <= 0) return;
        machineFed_ += machineCount;
        machine_.ProcessPanned(machineSamples, machineSamples, machineRight_.data(), machineCount, mode);
    });
    // Must follow the first converter, whose callback fills machineRight_. The machine is not run
    // again and machineFed_ is left alone, since these samples were counted there.
    rightConverter_->Process(heard_.data(), right, count, [this](float* machineSamples, int32_t machineCount) {
        if (machineCount <= 0) return;
        std::memcpy(machineSamples, machineRight_.data(), sizeof(float) * static_cast<size_t>(machineCount));
    });
}

}  // namespace zk
