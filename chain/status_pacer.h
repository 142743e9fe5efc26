// How often a plug-in tells its status view what the machine is doing: the
// pacing every plug-in format's status output shares. Plain state, for the
// audio thread.
#pragma once

#include <cstdint>

#include "boundary/status_snapshot.h"

namespace zk {

// Equal in every field; the pitch compared by its bits.
bool SameStatus(const StatusSnapshot& a, const StatusSnapshot& b);

// When the plug-in sends: at most kMaxStatusPerSecond messages in any second
// of audio, none while the status is what was last sent, and one as soon as
// allowed after Restart or Request even when nothing changed. Plain state.
constexpr int32_t kMaxStatusPerSecond = 30;

class StatusPacer {
public:
    explicit StatusPacer(int32_t sampleRate);

    // After instantiate or activate: the next check sends.
    void Restart();
    // A UI asked for the status: sent when the rate allows, changed or not.
    void Request() { requested_ = true; }
    // `frames` more of audio have run since the last check.
    void Elapse(uint32_t frames);
    bool Due(const StatusSnapshot& now) const;
    // `now` went out.
    void Sent(const StatusSnapshot& now);

    // Frames between two messages at the least: more than a 30th of a second.
    uint32_t Interval() const { return interval_; }

private:
    uint32_t interval_;
    uint32_t sinceLast_ = 0;
    bool requested_ = true;
    StatusSnapshot last_{};
};

}  // namespace zk
