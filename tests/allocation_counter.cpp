/*
 * Replaces the global plain and array forms of operator new and delete with malloc and free,
 * adding each request to one process-wide atomic count and one count per thread.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gAllocations{0};
thread_local long tThreadAllocations = 0;
}  // namespace

namespace zk::test {
long AllocationCount() { return gAllocations.load(); }
long ThreadAllocationCount() { return tThreadAllocations; }
}  // namespace zk::test

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1);
    ++tThreadAllocations;
    // malloc(0) may return null, which would look like exhaustion here, so an empty request asks
    // for one byte.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
