/*
 * Forwards the fuzzers' calls to two function tables that the library hands out by name, looked up
 * afresh rather than cached. SetVoiceOptions, Start and Process use their table without a null
 * test, so HaveStatusExtension must have returned true first.
 */
#include "fuzz/extension_calls.h"

#include "boundary/machine_extensions.h"

// Linked in from plugin/exports.cpp, as a host finds it in the library.
extern "C" const void* GetMachineExtension(const char* name);

namespace zk::fuzz {
namespace {

template <class Table>
const Table* Offered(const char* name, int32_t version) {
    const auto* table = static_cast<const Table*>(GetMachineExtension(name));
    // The version must match exactly: a newer table counts as absent too, since its layout may
    // differ.
    return table != nullptr && table->version == version ? table : nullptr;
}

const VoiceOptionsTable* VoiceOptions() {
    return Offered<VoiceOptionsTable>(kVoiceOptionsTableName, kVoiceOptionsTableVersion);
}

const PannedTable* Panned() { return Offered<PannedTable>(kPannedTableName, kPannedTableVersion); }

}  // namespace

bool HaveStatusExtension() { return VoiceOptions() != nullptr && Panned() != nullptr; }

void SetVoiceOptions(HostMachineBase* machine, int32_t detector, int32_t formants) {
    VoiceOptions()->setOptions(machine, detector, formants);
}

PannedRecord::PannedRecord() = default;

PannedRecord::~PannedRecord() {
    // With no record made, no table is looked up, so this also runs where the extension is absent.
    if (record_ != nullptr) Panned()->destroy(static_cast<PannedVoices*>(record_));
}

void PannedRecord::Start(const double* pans) {
    static_assert(kPannedVoiceCount == kPannedVoices, "one pan per voice");
    const PannedTable& table = *Panned();
    if (record_ == nullptr) {
        record_ = table.create(pans);
    } else {
        auto* voices = static_cast<PannedVoices*>(record_);
        table.restart(voices);
        // restart takes no pans, unlike create, so each voice's pan is set here.
        for (int32_t v = 0; v < kPannedVoices; ++v) table.setPan(voices, v, pans[v]);
    }
    // After a failed create this stays false, and the next Start tries create again.
    started_ = record_ != nullptr;
}

bool PannedRecord::Process(HostMachineBase* machine, const float* heard, float* left, float* right,
                           int32_t count, int32_t mode) {
    return Panned()->process(machine, static_cast<PannedVoices*>(record_), heard, left, right, count, mode);
}

}  // namespace zk::fuzz
