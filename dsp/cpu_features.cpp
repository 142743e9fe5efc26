/*
 * Asks the compiler's runtime processor detection for AVX and AVX2, and answers false in builds
 * where that detection is absent or ruled out.
 */
#include "dsp/cpu_features.h"

namespace zk::cpu {
namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(ZKCHORD_BASELINE_ONLY)
#define ZK_CPU_DETECTION 1
#else
#define ZK_CPU_DETECTION 0
#endif

}  // namespace

bool HasAvx() {
#if ZK_CPU_DETECTION
    // Callers may run during static initialisation, before the detection data is filled in.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

bool HasAvx2() {
#if ZK_CPU_DETECTION
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

}  // namespace zk::cpu
