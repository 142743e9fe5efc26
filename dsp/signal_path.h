// The signal path: everything the audio path owns, from the settings it reads
// to the rotors and the transforms' scratch, and its operations: block
// scheduling, the frame, parameter bytes and the signal-path part of a reset.
// A glue embeds one per instance and drives it only through these operations,
// handing each call a FrameHost for the lock, the refresh request and the
// rate. Nothing here allocates, blocks or makes a system call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/frame_constants.h"
#include "dsp/frame_host.h"
#include "dsp/frame_transform.h"
#include "dsp/panned_output.h"
#include "dsp/parameter_update.h"
#include "dsp/peaks.h"
#include "dsp/periodicity_detector.h"
#include "dsp/sample_bounds.h"
#include "dsp/sample_ring.h"
#include "dsp/spectral_envelope.h"
#include "dsp/spectral_state.h"
#include "dsp/voice_options.h"
#include "dsp/voices.h"
#include "harmony/settings.h"

namespace zk {

// Work on the signal path happens on two threads: the processing thread owns
// the stream (rings, frames, spectra, rotors, bin state, scratch) and runs the
// frames; the state that a status view or a parameter update on another
// thread may touch (settings, tracker, voices, track count) is guarded by the
// glue's state lock, which the frame takes through its FrameHost.
// Stack: no stage keeps scratch on the stack (the peak list and every stage's
// scratch are members, made with the path). A processing call's own frames need
// about 1.3 KB natively, FFTW's and libm's come on top; scripts/stack-usage.sh
// holds the path under 40 KB and every frame under 16 KB.
class SignalPath {
public:
    // Processing thread only: the rings with 2048 zeros of latency, the overlap
    // accumulator, the window, every rotor, the bin state and the periodicity
    // detector's memory.
    void ResetStream();

    // The caller holds the state lock for these.
    // Tracker, ScaleShift and the voices back to their reset state.
    void ResetSharedState();
    // Track count clamped to 0..16 and every voice frequency cleared.
    void SetTrackCount(int32_t count);
    // One batch of parameter bytes as a host writes them: the global block,
    // then the blocks of tracks 0..TrackCount()-1 (`tracks` holds at least
    // that many). Returns whether anything changed that a status view shows.
    bool ApplyBytes(const GlobalParams& global, const TrackParams* tracks);
    // The settings from the parameters' default bytes (a BaseNote no-value
    // leaves the tracker alone).
    void ApplyDefaults(const GlobalParams& defaults);
    // The detector and formant options (not parameter bytes: the Windows
    // machine has none). A reset keeps them; at their defaults no code of
    // theirs runs and the output is the machine's, bit for bit.
    void SetVoiceOptions(const VoiceOptions& chosen) { options = chosen; }
    const VoiceOptions& Options() const { return options; }
    // The live engine's pitch (0 while unvoiced) as the tracker's, with the
    // detector on: currentHz follows it and detectedNote is its rounded note
    // while voiced (kept while unvoiced, as a silent frame keeps it); with the
    // detector off the tracker keeps what BaseNote set. Returns whether the
    // tracker changed, for a status view.
    bool FollowLivePitch(double hz);
    // Read access for the frame step's callers and status views.
    const Settings& CurrentSettings() const { return settings; }
    const PitchTracker& Tracker() const { return tracker; }
    const VoiceParams& Voices() const { return voices; }
    int32_t TrackCount() const { return trackCount; }

    // Mono samples in place, any count, in chunks of at most 256; returns
    // whether any output sample exceeds 0.0001. Processing thread only.
    bool ProcessMono(float* samples, int32_t count, int32_t mode, FrameHost& host);
    // Interleaved pairs in place: the first channel is heard and both get the
    // result. `mono(samples, count, mode)` processes each chunk of it.
    template <class Mono>
    bool ProcessStereo(float* pairs, int32_t count, int32_t mode, Mono&& mono);
    // Panned voices: `heard` is processed as ProcessMono processes it, and each
    // voice goes into `left` (this path's own output) and `right` (the output
    // in `second`) with the gains of second.pans. `left` may be `heard`. Idle and
    // silent-but-audible modes leave both as they are. Reset `second` with
    // ResetStream. Processing thread only.
    bool ProcessPanned(const float* heard, float* left, float* right, int32_t count, int32_t mode,
                       FrameHost& host, PannedOutput& second);

    // One chunk of at most 256 samples, with the spectral stage as a parameter
    // so that tests can put their own stage between analysis and resynthesis.
    template <class SpectralStage>
    bool ProcessChunkWith(float* samples, int32_t count, SpectralStage&& spectralStage);
    // One frame: peek, skip, analyse, spectral stage, resynthesise, overlap-add.
    template <class SpectralStage>
    void RunFrameWith(SpectralStage&& spectralStage);

private:
    friend void ProcessPeaks(SignalPath& path, FrameHost& host, PannedOutput* right);

    // The chunk's samples, sanitised, into the input ring (zeros when null).
    void TakeIn(const float* samples, int32_t count);
    // The next frame from the input ring up to the cleared output spectrum.
    void AnalyseNextFrame();
    // A voice stage's spectrum back into samples, onto an output ring.
    void Resynthesise(const float* spectrum, float* frame, float* accumulator, SampleRing& ring);
    // `count` samples from `ring`; whether any exceeds the silence threshold.
    static bool Emit(SampleRing& ring, float* samples, int32_t count);
    friend struct SignalPathTestAccess;  // white-box tests set up a tracker or voices

    // Under the state lock.
    Settings settings;

public:
    // Processing thread only (fields in the order of the Windows machine's layout).
    SampleRing inputRing;
    SampleRing outputRing;

private:
    // Under the state lock.
    PitchTracker tracker;
    VoiceParams voices;
    int32_t trackCount;

public:
    // Processing thread only.
    alignas(32) float analysisFrame[kFrameLength];
    alignas(32) float rampFrame[kFrameLength];
    alignas(32) float frameSpectrum[kFrameLength];
    alignas(32) float rampSpectrum[kFrameLength];
    alignas(32) float outputSpectrum[kFrameLength];
    alignas(32) float outputFrame[kFrameLength];
    alignas(32) float overlapAccumulator[kFrameLength];
    alignas(32) float magnitudes[kBinCount];
    alignas(32) float window[kFrameLength];
    VoiceRotors rotors;
    BinState bins;
    TransformScratch transformScratch;

private:
    // Under the state lock.
    VoiceOptions options;
    // Processing thread only: the options' memory and scratch.
    PeriodicityState periodicity{};
    PeriodicityWork periodicityWork;
    SpectralEnvelope envelope;
    EnvelopeWork envelopeWork;
    // Processing thread only: the frame step's peak list and the scratch of its stages.
    PeakList peaks;
    PeakWork peakWork;
    VoiceStageWork voiceWork;
};

// The frame step between analysis and resynthesis: peaks, then under the state
// lock the pitch and the onset marks, then without it the voices, panned into
// the path's output spectrum and right->spectrum when `right` is given.
void ProcessPeaks(SignalPath& path, FrameHost& host, PannedOutput* right = nullptr);

template <class SpectralStage>
void SignalPath::RunFrameWith(SpectralStage&& spectralStage) {
    AnalyseNextFrame();
    spectralStage();
    Resynthesise(outputSpectrum, outputFrame, overlapAccumulator, outputRing);
}

template <class SpectralStage>
bool SignalPath::ProcessChunkWith(float* samples, int32_t count, SpectralStage&& spectralStage) {
    if (count <= 0) return false;
    TakeIn(samples, count);
    while (inputRing.Fill() >= kFrameLength) RunFrameWith(spectralStage);
    return Emit(outputRing, samples, count);
}

template <class Mono>
bool SignalPath::ProcessStereo(float* pairs, int32_t count, int32_t mode, Mono&& mono) {
    if (mode == kModeIdle) return false;
    if (mode == kModeSilentTrue) return true;
    bool audible = false;
    for (int32_t done = 0; done < count; done += kChunkLength) {
        const int32_t length = count - done < kChunkLength ? count - done : kChunkLength;
        float* chunkPairs = pairs + 2 * done;
        float heard[kChunkLength];
        for (int32_t i = 0; i < length; ++i) heard[i] = mode == kModeSilence ? 0.0f : chunkPairs[2 * i];
        audible |= mono(heard, length, mode);
        for (int32_t i = 0; i < length; ++i) chunkPairs[2 * i] = chunkPairs[2 * i + 1] = heard[i];
    }
    return audible;
}

}  // namespace zk
