/*
 * Hands out blocks aligned to kMachineAlignment and takes them back with the matching platform
 * call.
 */
#include "platform/memory.h"

#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace zk::platform {

void* AllocateAligned(std::size_t size) {
#if defined(_WIN32)
    return _aligned_malloc(size, kMachineAlignment);
#else
    void* block = nullptr;
    return posix_memalign(&block, kMachineAlignment, size) == 0 ? block : nullptr;
#endif
}

void FreeAligned(void* block) {
#if defined(_WIN32)
    // Memory from _aligned_malloc must not go to plain free().
    _aligned_free(block);
#else
    std::free(block);
#endif
}

}  // namespace zk::platform
