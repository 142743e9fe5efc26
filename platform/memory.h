// One aligned block per machine, so that the transform arrays inside it keep
// the alignment the shared FFT plans were made with.
#pragma once

#include <cstddef>

namespace zk::platform {

constexpr std::size_t kMachineAlignment = 32;

void* AllocateAligned(std::size_t size);  // null when the memory cannot be had
void FreeAligned(void* block);

}  // namespace zk::platform
