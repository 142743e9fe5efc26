/*
 * Sends the status to the UI: Write puts a message out when the pacer finds one due, and a request
 * only prompts the pacer, writing nothing itself.
 */
#include "lv2/status_sender.h"

#include "dsp/path_snapshot.h"

namespace zk::lv2 {

StatusMessage MessageFromPath(const SignalPath& path) { return SnapshotOf(path); }

void StatusSender::Map(const LV2_URID_Map* map) {
    if (map == nullptr) return;
    MapStatusUris(*map, uris_);
    lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(map));
    // TakeRequest and Write check this first, since both need the URIDs mapped above.
    mapped_ = true;
}

bool StatusSender::TakeRequest(const LV2_Atom* atom, uint32_t size) {
    if (!mapped_ || !IsStatusRequest(atom, size, uris_)) return false;
    pacer_.Request();
    return true;
}

void StatusSender::Write(void* port, uint32_t sampleCount, const SignalPath& path) {
    // Counted before the early return, so time passes even without a port or map.
    pacer_.Elapse(sampleCount);
    auto* sequence = static_cast<LV2_Atom_Sequence*>(port);
    if (sequence == nullptr || !mapped_) return;
    const StatusMessage now = MessageFromPath(path);
    // An event that does not fit is not sent: it goes out when there is room.
    if (WriteStatusSequence(forge_, uris_, *sequence, pacer_.Due(now) ? &now : nullptr)) pacer_.Sent(now);
}

}  // namespace zk::lv2
