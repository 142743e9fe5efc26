// The one way a vectorised loop gets its baseline (SSE2) and AVX2 variants: the
// loop is written once as an always-inlined function, compiled here into both,
// and the processor's variant is picked once, while the library loads
// (cpu::Pick), then called through the picked pointer. AVX2 does not include
// fused multiply-add, so both variants compute the same roundings; the AVX2
// one only handles more lanes at a time.
#pragma once

#include "dsp/cpu_features.h"

#if defined(__GNUC__)
#define ZK_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZK_TARGET_AVX2 __attribute__((target("avx2")))
#define ZK_FLATTEN __attribute__((flatten))
#else
#define ZK_ALWAYS_INLINE inline
#define ZK_TARGET_AVX2
#define ZK_FLATTEN
#endif

namespace zk::cpu {

template <auto Loop>
struct CompiledTwice;

// `Loop` compiled for the baseline and, inlined into a function built for AVX2, for AVX2.
template <class Result, class... Args, Result (*Loop)(Args...)>
struct CompiledTwice<Loop> {
    static Result Baseline(Args... args) { return Loop(args...); }
    ZK_TARGET_AVX2 static Result Avx2(Args... args) { return Loop(args...); }
};

// The processor's variant of a loop written once.
template <auto Loop>
inline const auto kVariantOf = Pick(HasAvx2(), &CompiledTwice<Loop>::Baseline, &CompiledTwice<Loop>::Avx2);

// The processor's variant of a kernel whose AVX2 variant has its own body (intrinsics):
// two functions of one type.
template <auto Baseline, auto Avx2>
inline const auto kVariantOfPair = Pick(HasAvx2(), Baseline, Avx2);

}  // namespace zk::cpu
