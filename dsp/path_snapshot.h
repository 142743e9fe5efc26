// A status snapshot of a signal path: what every glue's status view copies,
// the same way, under the path's state lock.
#pragma once

#include <algorithm>

#include "boundary/status_snapshot.h"
#include "dsp/signal_path.h"

namespace zk {

// The caller holds the path's state lock (or is its only reader and writer).
inline StatusSnapshot SnapshotOf(const SignalPath& path) {
    StatusSnapshot snapshot{};
    const Settings& settings = path.CurrentSettings();
    snapshot.pitchDetect = settings.PitchDtct;
    snapshot.mode = settings.Mode;
    snapshot.root = settings.Root;
    snapshot.scale = settings.Scale;
    snapshot.scaleShift = settings.ScaleShift;
    snapshot.vonkHack = settings.VonkHack;
    snapshot.currentHz = path.Tracker().currentHz;
    snapshot.detectedNote = path.Tracker().detectedNote;
    snapshot.trackCount = path.TrackCount();
    std::copy(path.Voices().voiceNote, path.Voices().voiceNote + path.TrackCount(), snapshot.notes);
    return snapshot;
}

}  // namespace zk
