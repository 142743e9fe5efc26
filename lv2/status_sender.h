// The plug-in's side of its UI: writes the status message into the notify
// port's sequence at the pacer's rate, and takes the UI's requests from the
// control input. Kept apart from the instance so that any glue can own one.
//
// Threads: Map on the instantiation thread; the rest on the audio thread,
// where nothing allocates, locks or calls the system.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstdint>

#include "dsp/signal_path.h"
#include "lv2/status_message.h"

namespace zk::lv2 {

// The values of the status window, read from a signal path.
StatusMessage MessageFromPath(const SignalPath& path);

class StatusSender {
public:
    explicit StatusSender(int32_t sampleRate) : pacer_(sampleRate) {}

    // Without a map (null) the sender writes empty sequences only.
    void Map(const LV2_URID_Map* map);
    // On activate: the next Write sends.
    void Restart() { pacer_.Restart(); }
    // An event from the control input; returns whether it was the UI's request (taken).
    bool TakeRequest(const LV2_Atom* atom, uint32_t size);
    // At the end of run(): `port` is the notify port's buffer as the host
    // connected it (its atom size the capacity), or null.
    void Write(void* port, uint32_t sampleCount, const SignalPath& path);

private:
    StatusPacer pacer_;
    StatusUris uris_{};
    LV2_Atom_Forge forge_{};
    bool mapped_ = false;
};

}  // namespace zk::lv2
