// Counts every allocation made through operator new in the test executable.
#pragma once

namespace zk::test {
long AllocationCount();
}  // namespace zk::test
