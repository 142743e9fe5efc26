// White-box access to the signal path's shared state, for tests that set up a
// tracker, settings or voices by hand or re-run the frame step with plain references.
#pragma once

#include "dsp/signal_path.h"

namespace zk {

struct SignalPathTestAccess {
    static Settings& SettingsOf(SignalPath& path) { return path.settings; }
    static PitchTracker& TrackerOf(SignalPath& path) { return path.tracker; }
    static VoiceParams& VoicesOf(SignalPath& path) { return path.voices; }
};

}  // namespace zk
