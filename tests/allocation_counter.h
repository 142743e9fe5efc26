// Counts every allocation made through operator new in the test executable.
#pragma once

namespace zk::test {
long AllocationCount();
// Those made by the calling thread.
long ThreadAllocationCount();
}  // namespace zk::test
