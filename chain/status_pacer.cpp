/*
 * Paces status messages by counting audio frames: Elapse adds them, Due weighs the count against
 * what changed, and Sent, called after a message goes out, starts the count again.
 */
#include "chain/status_pacer.h"

#include <cstring>

namespace zk {

bool SameStatus(const StatusSnapshot& a, const StatusSnapshot& b) {
    uint32_t hzA = 0;
    uint32_t hzB = 0;
    // As bits, a NaN pitch equals itself; with == it would look changed at every check.
    std::memcpy(&hzA, &a.currentHz, sizeof hzA);
    std::memcpy(&hzB, &b.currentHz, sizeof hzB);
    return a.pitchDetect == b.pitchDetect && a.mode == b.mode && a.root == b.root && a.scale == b.scale &&
           a.scaleShift == b.scaleShift && a.vonkHack == b.vonkHack && hzA == hzB &&
           a.detectedNote == b.detectedNote && a.trackCount == b.trackCount &&
           std::memcmp(a.notes, b.notes, sizeof a.notes) == 0;
}

// 48000 Hz gives 48000 / 30 + 1 = 1601 frames.
StatusPacer::StatusPacer(int32_t sampleRate)
    : interval_(static_cast<uint32_t>(sampleRate > 0 ? sampleRate : 1) / kMaxStatusPerSecond + 1) {
    Restart();
}

void StatusPacer::Restart() {
    sinceLast_ = interval_;
    requested_ = true;
}

void StatusPacer::Elapse(uint32_t frames) {
    // Stops at interval_, so the count cannot wrap during a long unchanged stretch.
    sinceLast_ = frames >= interval_ - sinceLast_ ? interval_ : sinceLast_ + frames;
}

bool StatusPacer::Due(const StatusSnapshot& now) const {
    return sinceLast_ >= interval_ && (requested_ || !SameStatus(now, last_));
}

void StatusPacer::Sent(const StatusSnapshot& now) {
    last_ = now;
    requested_ = false;
    sinceLast_ = 0;
}

}  // namespace zk
