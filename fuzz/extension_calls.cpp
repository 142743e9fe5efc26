#include "fuzz/extension_calls.h"

#include <cstdlib>

#include "boundary/status_extension.h"

// Linked in from plugin/exports.cpp, as a host finds it in the library.
extern "C" const zk::MachineStatusExtension* GetStatusExtension();

namespace zk::fuzz {
namespace {

const MachineStatusExtension* Extension() {
    const MachineStatusExtension* extension = GetStatusExtension();
    return extension != nullptr && extension->version == kStatusExtensionVersion ? extension : nullptr;
}

}  // namespace

bool HaveStatusExtension() { return Extension() != nullptr; }

void SetVoiceOptions(HostMachineBase* machine, int32_t detector, int32_t formants) {
    Extension()->setOptions(machine, detector, formants);
}

PannedRecord::PannedRecord() {
    const MachineStatusExtension& extension = *Extension();
    const size_t alignment = extension.pannedAlignment;
    const size_t bytes = (extension.pannedBytes + alignment - 1) / alignment * alignment;
    record_ = std::aligned_alloc(alignment, bytes);
}

PannedRecord::~PannedRecord() { std::free(record_); }

void PannedRecord::Start(const double* pans) {
    static_assert(kPannedVoiceCount == kPannedVoices, "one pan per voice");
    Extension()->startPanned(record_, pans);
    started_ = true;
}

bool PannedRecord::Process(HostMachineBase* machine, const float* heard, float* left, float* right,
                           int32_t count, int32_t mode) {
    return Extension()->processPanned(machine, record_, heard, left, right, count, mode);
}

}  // namespace zk::fuzz
