// Bit-for-bit comparison of float arrays, for the checks against the references.
#pragma once

#include "dsp/float_bits.h"

namespace zk::reference {

// Index of the first element whose bits differ, or -1.
inline int FirstDifference(const float* a, const float* b, int count) {
    for (int i = 0; i < count; ++i) {
        if (BitsOf(a[i]) != BitsOf(b[i])) return i;
    }
    return -1;
}

}  // namespace zk::reference
