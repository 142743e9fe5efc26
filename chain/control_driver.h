// What a plug-in's control values and held notes ask of the host chain and the
// machine, as every plug-in format applies them: the chain's levels, options
// and pans at the start of a block, the machine's parameter bytes there and
// after each MIDI event (written only where they changed, as a host writes
// them before ApplyParameters), and the detected pitch as the output controls
// show it. Plain state for the processing thread: nothing allocates, locks or
// calls the system.
#pragma once

#include "chain/control_bytes.h"
#include "chain/host_chain.h"
#include "chain/levels.h"
#include "dsp/signal_path.h"

namespace zk {

// The chain's options as the controls stand.
ChainOptions OptionsFromControls(const ControlValues& controls);

class ControlDriver {
public:
    // After the machine was reset: the next update writes every byte.
    void RestartMachine() { haveApplied_ = false; }
    // Levels (the power computed only when a gain changed), options and, with
    // `panned`, each voice's pan; the chain takes them at its next block.
    void ApplyToChain(const ControlValues& controls, bool panned, HostChain& chain);
    // Writes the bytes that changed since the last update; a new track count
    // first clears the voices and rewrites them.
    void UpdateMachine(const ControlValues& controls, const VoiceAllocator& midi, SignalPath& path);

private:
    float gainDb_[3] = {0.0f, 0.0f, kDryOffDb};  // input, output, dry: what levels_ was made from
    HostLevels levels_{};
    MachineBytes applied_{};
    bool haveApplied_ = false;
};

// The detected pitch in Hz and as a MIDI note, clamped to the output
// controls' ranges (`info`); 0 while there is no pitch.
float PitchHzOutput(const PitchTracker& tracker, const PortInfo& info);
float PitchNoteOutput(const PitchTracker& tracker, const PortInfo& info);

}  // namespace zk
