#include "lv2/status_sender.h"

#include "dsp/path_snapshot.h"

namespace zk::lv2 {

StatusMessage MessageFromPath(const SignalPath& path) { return SnapshotOf(path); }

void StatusSender::Map(const LV2_URID_Map* map) {
    if (map == nullptr) return;
    MapStatusUris(*map, uris_);
    lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(map));
    mapped_ = true;
}

bool StatusSender::TakeRequest(const LV2_Atom* atom, uint32_t size) {
    if (!mapped_ || !IsStatusRequest(atom, size, uris_)) return false;
    pacer_.Request();
    return true;
}

void StatusSender::Write(void* port, uint32_t sampleCount, const SignalPath& path) {
    pacer_.Elapse(sampleCount);
    auto* sequence = static_cast<LV2_Atom_Sequence*>(port);
    if (sequence == nullptr || !mapped_) return;
    const uint32_t capacity = sequence->atom.size;
    if (capacity < sizeof(LV2_Atom_Sequence_Body)) return;  // no room for even an empty sequence
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(sequence), sizeof(LV2_Atom) + capacity);
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_sequence_head(&forge_, &frame, 0);
    const StatusMessage now = MessageFromPath(path);
    if (pacer_.Due(now)) {
        const bool written = lv2_atom_forge_frame_time(&forge_, 0) != 0 && ForgeStatus(forge_, uris_, now);
        if (written) pacer_.Sent(now);
        // An event that did not fit is dropped whole; it goes out when there is room.
        if (!written) sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    }
    lv2_atom_forge_pop(&forge_, &frame);
}

}  // namespace zk::lv2
