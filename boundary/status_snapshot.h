// What a status view shows of a signal path: the settings, the input pitch and
// the tracks' notes. Every glue copies it the same way, under its state lock.
#pragma once

#include <algorithm>

#include "dsp/signal_path.h"
#include "ui/status_text.h"

namespace zk {

// The caller holds the path's state lock (or is its only reader and writer).
inline StatusSnapshot SnapshotOf(const SignalPath& path) {
    StatusSnapshot snapshot{};
    snapshot.settings = path.CurrentSettings();
    snapshot.currentHz = path.Tracker().currentHz;
    snapshot.detectedNote = path.Tracker().detectedNote;
    snapshot.trackCount = path.TrackCount();
    std::copy(path.Voices().voiceNote, path.Voices().voiceNote + path.TrackCount(), snapshot.notes);
    return snapshot;
}

}  // namespace zk
