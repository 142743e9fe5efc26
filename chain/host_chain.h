// The host chain: what every host of the signal path wraps around the machine
// (the LV2 plug-ins, the render tool and any later plug-in format), so that
// they give the same samples for the same settings. In order: the input gain
// into host units, what the machine hears of the channels (the first, or
// the mean of two), the rate
// converters that run it at 44.1/48 kHz inside faster sessions, the machine
// (mono, its stereo operation, or its voices panned), the dry signal delayed
// by the whole path's latency, and the output gain and mix. With the live
// engine the machine's live voices run at the session's rate, unconverted,
// and the latency is theirs.
//
// Threads: Create on the host's setup thread (it allocates everything the
// chain will use); every other operation on the processing thread, where
// nothing allocates, locks or calls the system.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "chain/levels.h"
#include "chain/machine_processor.h"
#include "chain/rate_converter.h"
#include "dsp/frame_constants.h"
#include "dsp/voice_options.h"

namespace zk {

// How the chain's channels meet the machine.
enum class ChainLayout {
    kMono,    // the machine's output goes to every channel
    kStereo,  // the machine's stereo operation: it writes a pair alike
    kPanned,  // the machine pans its voices into two outputs
};

struct ChainSetup {
    double hostRate = 48000.0;
    ChainLayout layout = ChainLayout::kMono;
    int32_t channels = 1;        // input channels, 1 or 2; the outputs: as many, or 2 when panned
    int32_t longestPiece = kChunkLength;  // samples handled at once: longer calls are cut into pieces
    int32_t machineLatency = kLatencySamples;
};

// What makes the voices.
enum class VoiceEngine : int32_t {
    kSpectral = 0,  // the machine's 2048-sample frames: the Windows machine's samples
    kLive = 1,      // time-domain voices with about 10 ms of latency (dsp/live_path.h)
};

// What a host may change between blocks; each takes effect at the next one.
struct ChainOptions {
    VoiceOptions voice{};
    bool nativeRate = false;  // above 48 kHz: run the machine at the session rate, unconverted
    bool hearBoth = false;    // two channels: the machine hears their mean instead of the first
    VoiceEngine engine = VoiceEngine::kSpectral;
    double lowestPitchHz = 80.0;  // the live engine's lowest input pitch (50..400 Hz): its latency follows
};

class HostChain {
public:
    // Null when the session rate needs converters that cannot be made.
    static std::unique_ptr<HostChain> Create(const ChainSetup& setup, const ChainOptions& options,
                                             MachineProcessor& machine);
    HostChain(const HostChain&) = delete;
    HostChain& operator=(const HostChain&) = delete;

    int32_t OutputChannels() const { return outputChannels_; }
    // Host samples by which the output lags the input, under the options in effect.
    int32_t LatencySamples() const { return latency_; }
    // The rate the machine runs at: the session's, or 44.1/48 kHz between converters.
    int32_t MachineRate() const { return converting_ ? converter_->MachineRate() : hostRate_; }
    bool Converting() const { return converting_; }
    // Whether the live engine makes the voices: asked for, the machine has one,
    // and the session's rate is within its 8 to 384 kHz.
    bool Live() const { return live_; }
    // Samples (or pairs) handed to the machine at its own rate since Create or Restart.
    int64_t MachineSamplesFed() const { return machineFed_; }
    const ChainOptions& Options() const { return options_; }

    // Between blocks. A change of the native rate (spectral engine) restarts
    // the machine's stream (RestartStream) and the chain's own, and changes
    // the latency; so does a change of engine, or of the live engine's lowest
    // pitch (ConfigureLive restarts the live stream).
    void SetOptions(const ChainOptions& options);
    void SetLevels(const HostLevels& levels) { levels_ = levels; }
    // Panned: voice `voice`'s pan in percent (-100 left .. +100 right); the
    // machine hears of it only when it changed.
    void SetPanPercent(int32_t voice, float percent);
    // The chain's stream from silence (converters, dry delay); the owner
    // restarts the machine's own stream beside it.
    void Restart();

    // `count` samples of each input channel into each output channel, any
    // count. Inputs and outputs may be the same buffers: each piece is read
    // whole before any of it is written. With `wet`, the first output
    // channel's voices alone (no dry signal) also go there.
    void Process(const float* const* inputs, float* const* outputs, int32_t count, int32_t mode,
                 float* wet = nullptr);

private:
    HostChain(const ChainSetup& setup, const ChainOptions& options, MachineProcessor& machine);
    bool MakeConverters(double hostRate);
    // The live engine, or the machine converting or not as `nativeRate` asks,
    // with the latency and dry delay to match.
    void ChoosePath();
    void ProcessPiece(const float* const* inputs, float* const* outputs, float* wet, int32_t offset,
                      int32_t count, int32_t mode);
    // The machine over the piece in wet_[0] (and, stereo and panned, wet_[1]).
    void RunMono(int32_t count, int32_t mode);
    void RunStereo(int32_t count, int32_t mode);
    void RunPanned(int32_t count, int32_t mode);
    // The live voices over the piece in heard_ (panned: into wet_[0] and wet_[1]).
    void RunLive(int32_t count, int32_t mode);

    const ChainLayout layout_;
    const int32_t channels_;
    const int32_t outputChannels_;
    const int32_t longestPiece_;
    const int32_t hostRate_;
    const int32_t machineLatency_;
    MachineProcessor& machine_;
    ChainOptions options_;
    HostLevels levels_{};
    // Above 48 kHz: down, through the machine, and up again. Panned, the right
    // channel goes up through a second converter, which takes the heard signal
    // down as the first does so that both hand over the same counts.
    std::unique_ptr<RateConverter> converter_;
    std::unique_ptr<RateConverter> rightConverter_;
    bool converting_ = false;
    // The live engine: whether the machine has one, the longest latency the
    // dry delay has room for (50 Hz), and whether it is in effect.
    bool liveAvailable_ = false;
    int32_t longestLiveLatency_ = 0;
    bool live_ = false;
    int32_t latency_;
    int64_t machineFed_ = 0;
    float panPercent_[kVoiceCount];  // what the machine was last told
    // One piece's scratch, made at Create.
    std::vector<float> heard_;      // what the machine hears, in host units
    std::vector<float> wet_[2];     // the machine's output channels
    std::vector<float> dry_;        // the piece's inputs, then the delayed dry signal (interleaved)
    std::vector<float> pairs_;      // the stereo operation's pairs at the host rate
    std::vector<float> machinePairs_;  // and at the machine rate, between converters
    std::vector<float> machineRight_;  // the panned right channel at the machine rate
    std::vector<float> dryStorage_;    // room for the longest latency
    DryDelay dryDelay_;
};

}  // namespace zk
