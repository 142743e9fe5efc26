// The plain voice stage lives with the tests (tests/reference/); the benchmarks
// and the floor kernel use it under this name.
#pragma once

#include "tests/reference/plain_voice_stage.h"

namespace zk::bench {
using reference::PlainShiftVoices;
}  // namespace zk::bench
