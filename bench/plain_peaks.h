// The plain peak scan and onset marking live with the tests (tests/reference/);
// the benchmarks time them under these names.
#pragma once

#include "tests/reference/plain_peaks.h"

namespace zk::bench {
using reference::PlainMarkOnsetBins;
using reference::PlainPickPeaks;
}  // namespace zk::bench
