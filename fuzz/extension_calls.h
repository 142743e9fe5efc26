// The fuzzers' only use of the native library's extension tables
// (boundary/machine_extensions.h): the voice options and the panned voices,
// behind calls that do not show the tables, so that a change of their layout
// is met here alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk {
class HostMachineBase;
}

namespace zk::fuzz {

// Whether the library offers the tables used below.
bool HaveStatusExtension();

// setOptions: detector 0/1 and formants 0/1, any other value the default.
void SetVoiceOptions(HostMachineBase* machine, int32_t detector, int32_t formants);

// The panned voices' second output, made by the library at the first Start
// (which a later Start restarts with new pans), fed by Process.
class PannedRecord {
public:
    PannedRecord();
    ~PannedRecord();
    PannedRecord(const PannedRecord&) = delete;
    PannedRecord& operator=(const PannedRecord&) = delete;

    // `pans` holds one pan per voice (16).
    void Start(const double* pans);
    bool Process(HostMachineBase* machine, const float* heard, float* left, float* right, int32_t count,
                 int32_t mode);
    bool Started() const { return started_; }

private:
    void* record_ = nullptr;
    bool started_ = false;
};

constexpr int kPannedVoiceCount = 16;

}  // namespace zk::fuzz
