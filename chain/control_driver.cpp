/*
 * Carries control values to their two receivers: gains, options and pans to the host chain,
 * parameter bytes to the signal path. Both directions remember what was last applied, in gainDb_
 * and applied_, so that repeated calls with unchanged controls cost little. RestartMachine drops
 * the memory of the bytes but not that of the gains.
 */
#include "chain/control_driver.h"

#include <cstring>

#include "chain/note_mapping.h"
#include "dsp/voice_options.h"

namespace zk {

ChainOptions OptionsFromControls(const ControlValues& controls) {
    ChainOptions options;
    options.voice = VoiceOptionsFrom(static_cast<int32_t>(controls.value[kDetector]),
                                     static_cast<int32_t>(controls.value[kFormants]));
    options.nativeRate = controls.value[kNativeRate] >= 1.0f;  // toggled: 0 or its maximum, 1
    // Exact comparison: a value that is not precisely the enum's number leaves the first channel
    // heard and, below, the spectral engine chosen.
    options.hearBoth = controls.value[kInputMix] == static_cast<float>(kInputMixSum);
    options.engine =
        controls.value[kEngine] == static_cast<float>(kEngineLive) ? VoiceEngine::kLive : VoiceEngine::kSpectral;
    options.lowestPitchHz = controls.value[kLowestPitch];
    return options;
}

void ControlDriver::ApplyToChain(const ControlValues& controls, bool panned, HostChain& chain) {
    // The gains change rarely: the power only when one did.
    const float* db = &controls.value[kInputGain];
    // Relies on the port ids of input, output and dry gain being consecutive from kInputGain. An
    // unchanged first value skips the computation, so the defaults of HostLevels have to agree
    // with the initial gainDb_.
    if (db[0] != gainDb_[0]) levels_.inputGain = DecibelsToGain(db[0]);
    if (db[1] != gainDb_[1]) levels_.outputGain = DecibelsToGain(db[1]);
    if (db[2] != gainDb_[2]) {
        levels_.dry = db[2] > kDryOffDb;
        levels_.dryGain = levels_.dry ? DecibelsToGain(db[2]) : 0.0f;
    }
    std::memcpy(gainDb_, db, sizeof gainDb_);
    chain.SetLevels(levels_);
    chain.SetOptions(OptionsFromControls(controls));
    if (panned) {
        for (int v = 0; v < kVoiceSlots; ++v) chain.SetPanPercent(v, controls.value[VoicePanPort(v)]);
    }
}

void ControlDriver::UpdateMachine(const ControlValues& controls, const VoiceAllocator& midi, SignalPath& path) {
    MachineBytes wanted;
    BytesFromControls(controls, midi, wanted);
    MachineUpdate update;
    MakeUpdate(haveApplied_ ? &applied_ : nullptr, wanted, update);
    if (!UpdateWritesSomething(update)) return;
    // The new count clears the voices, so it has to come before the bytes that set them again.
    if (update.trackCountChanged) path.SetTrackCount(update.trackCount);
    path.ApplyBytes(update.global, update.tracks);
    applied_ = wanted;
    haveApplied_ = true;
}

// Zero bypasses the clamp, so "no pitch" stays 0 even if the control's range starts higher.
float PitchHzOutput(const PitchTracker& tracker, const PortInfo& info) {
    return tracker.currentHz > 0.0f ? ClampControl(info, tracker.currentHz) : 0.0f;
}

float PitchNoteOutput(const PitchTracker& tracker, const PortInfo& info) {
    return tracker.currentHz > 0.0f ? ClampControl(info, static_cast<float>(NoteNumberToMidi(tracker.detectedNote)))
                                    : 0.0f;
}

}  // namespace zk
