// The processor's instruction sets, for the stages that have a baseline variant
// (SSE2, part of both builds' baseline) and a wider one. A stage picks its
// variant once, while the library loads (see Pick), and calls it directly after.
// Defining ZKCHORD_BASELINE_ONLY keeps every stage on its baseline, so that a
// test build can check the baseline loops on a processor that has the wider ones.
#pragma once

namespace zk::cpu {

bool HasAvx();
bool HasAvx2();

// `wide` where the processor has it, `baseline` elsewhere: functions, or
// records of them, of one type.
template <class Variant>
Variant Pick(bool wideSupported, Variant baseline, Variant wide) {
    return wideSupported ? wide : baseline;
}

}  // namespace zk::cpu
