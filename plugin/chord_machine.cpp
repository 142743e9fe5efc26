#include "plugin/chord_machine.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <type_traits>

#include "dsp/peaks.h"
#include "dsp/voices.h"
#include "harmony/scales.h"
#include "platform/memory.h"

namespace zk {

ChordMachine* ChordMachine::Create() {
    void* block = platform::AllocateAligned(sizeof(ChordMachine));
    return block != nullptr ? new (block) ChordMachine() : nullptr;
}

// Every field gets a defined value: the parameters' defaults, no tracks, and the
// signal path as Reset leaves it, so that the output lags the input by the
// reported 2048 samples even for a host that never calls Reset.
ChordMachine::ChordMachine()
    : globalParams{kByteNoValue, kByteNoValue, kByteNoValue, kByteNoValue,
                   kByteNoValue, kByteNoValue, kNoteNoValue},
      statusWindow(nullptr),
      refreshPending(0),
      settings{},
      tracker{},
      voices{},
      trackCount(0),
      analysisFrame{},
      rampFrame{},
      frameSpectrum{},
      rampSpectrum{},
      outputSpectrum{},
      outputFrame{},
      magnitudes{},
      transformScratch{} {
    std::fill(std::begin(trackParams), std::end(trackParams),
              TrackParams{kNoteNoValue, kByteNoValue, kByteNoValue});
    globalValues = &globalParams;
    trackValues = trackParams;
    inputRing.Clear();
    outputRing.Clear();
    platform::InitializeLock(lock);
    ApplyDefaultSettings();
    Reset(0);
}

void ChordMachine::ApplyDefaultSettings() {
    const auto byDefault = [](ParameterIndex index) {
        return kMachineDescriptor.parameters[index]->defaultValue;
    };
    settings.PitchDtct = byDefault(kPitchDtctParam);
    settings.Mode = byDefault(kModeParam);
    settings.Root = byDefault(kRootParam);
    settings.Scale = byDefault(kScaleParam);
    settings.ScaleShift = byDefault(kScaleShiftParam);
    settings.VonkHack = byDefault(kVonkHackParam);
    settings.scaleOffsets = ScaleTable[settings.Scale].offsets;
    settings.scaleSteps = ScaleTable[settings.Scale].stepCount;
}

// Destroy releases the memory without a destructor call: nothing in it needs one.
static_assert(std::is_trivially_destructible_v<ChordMachine>);

void* ChordMachine::Destroy(unsigned flags) {
    CloseStatusWindow();
    platform::DeleteLock(lock);
    AdaptedMachine::Destroy(0);
    if ((flags & 1) != 0) platform::FreeAligned(this);
    return this;
}

void ChordMachine::SetTrackCount(int32_t count) {
    // The voice arrays hold 16 voices; anything outside 0..16 is clamped.
    platform::ScopedLock guard(lock);
    trackCount = std::clamp<int32_t>(count, 0, kVoiceCount);
    std::fill(std::begin(voices.voiceFrequency), std::end(voices.voiceFrequency), 0.0f);
}

const char* ChordMachine::DescribeParameterValue(int32_t parameterIndex, int32_t value) {
    return DescribeParameterText(parameterIndex, value);
}

MachineExtension* ChordMachine::GetExtension() { return &extension; }
void ChordMachine::Operation21(HostValue) {}
void ChordMachine::Operation25(HostValue) {}

void ChordMachine::RequestStatusRefresh() {
    const platform::WindowHandle status = statusWindow.load();
    if (status != nullptr) platform::PostWindowMessage(status, kStatusRefreshMessage, 0, 0);
}

void ChordMachine::ProcessPeaks() {
    PeakList peaks;
    PickPeaks(magnitudes, frameSpectrum, rampSpectrum, peaks);
    {
        platform::ScopedLock guard(lock);
        if (peaks.count == 0) {
            if (settings.PitchDtct != 0) {
                tracker.currentHz = tracker.previousHz = tracker.earlierHz = 0.0f;
                RequestStatusRefresh();
            }
            return;
        }
        if (settings.PitchDtct != 0) {
            TrackPitch(tracker, peaks, hostInfo != nullptr ? hostInfo->sampleRate : 0);
            RequestStatusRefresh();
        }
        MarkOnsetBins(peaks, magnitudes, bins, rotors, trackCount);
    }
    if (tracker.currentHz == 0.0f) {
        RequestStatusRefresh();
        return;
    }
    const HarmonySettings harmony{settings.Mode,     settings.Root,         settings.ScaleShift,
                                  settings.VonkHack, settings.scaleOffsets, settings.scaleSteps};
    const VoiceStageInput input{&peaks, frameSpectrum, &voices, &harmony, &tracker, trackCount};
    ShiftVoices(input, rotors, bins, outputSpectrum);
}

}  // namespace zk
