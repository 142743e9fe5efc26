// The machine instance: one object from one allocation, its fields in the
// order the host's world expects (the first five come from HostMachineBase).
// Nothing in it is allocated separately, and nothing is allocated while it runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/frame_constants.h"
#include "dsp/sample_ring.h"
#include "dsp/spectral_state.h"
#include "plugin/machine_interface.h"
#include "plugin/parameters.h"
#include "platform/lock.h"
#include "platform/window.h"

namespace zk {

// The settings taken over from the global parameter bytes. Guarded by `lock`.
struct MachineSettings {
    int32_t PitchDtct;
    int32_t Mode;
    int32_t Root;
    int32_t Scale;
    int32_t ScaleShift;
    int32_t VonkHack;
    const float* scaleOffsets;  // offsets of the selected scale
    int32_t scaleSteps;
};

// The private window message that asks the status window to refresh itself.
constexpr unsigned kStatusRefreshMessage = 0x800F;

class ChordMachine : public AdaptedMachine {
public:
    // Allocates and constructs one machine; null when the memory cannot be had.
    static ChordMachine* Create();

    // Main interface operations replaced or given their bodies here.
    void* Destroy(unsigned flags) override;
    void ApplyParameters() override;
    void Command(int32_t commandIndex) override;
    void SetTrackCount(int32_t trackCount) override;
    const char* DescribeParameterValue(int32_t parameterIndex, int32_t value) override;
    MachineExtension* GetExtension() override;
    void Operation21(HostValue) override;
    bool ProcessMono(float* samples, int32_t count, int32_t mode) override;
    bool ProcessStereo(float* samples, int32_t count, int32_t mode) override;
    void Reset(HostValue ignored) override;
    void Operation25(HostValue) override;

    // Posts a refresh request to the status window, if one is open. Never
    // waits and takes no lock, so it may be called with `lock` held.
    void RequestStatusRefresh();

    // The block scheduler, with the spectral stage as a parameter so that
    // tests can put their own stage between analysis and resynthesis.
    template <class SpectralStage>
    bool ProcessChunkWith(float* samples, int32_t count, SpectralStage&& spectralStage);
    bool ProcessChunk(float* samples, int32_t count);

    // One frame: peek, skip, analyse, spectral stage, resynthesise, overlap-add.
    template <class SpectralStage>
    void RunFrameWith(SpectralStage&& spectralStage);

    // The frame step between analysis and resynthesis: peaks, pitch, voices.
    void ProcessPeaks();

    // Field 8 on.
    GlobalParams globalParams;
    TrackParams trackParams[kMaxTracks];
    std::atomic<platform::WindowHandle> statusWindow;
    int32_t refreshPending;
    MachineSettings settings;
    SampleRing inputRing;
    SampleRing outputRing;
    PitchTracker tracker;
    VoiceParams voices;
    int32_t trackCount;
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
    platform::LockStorage lock;
    // Scratch of the transforms: the complex half spectrum of 1025 bins.
    alignas(32) float transformScratch[2 * kBinCount + 2];

private:
    ChordMachine();
    void ResetSignalPath();
    void ApplyDefaultSettings();
    void CloseStatusWindow();
};

}  // namespace zk

#include "dsp/streaming_inl.h"
