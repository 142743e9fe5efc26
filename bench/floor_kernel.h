// The floor: the per-hop work of the machine done the straightforward way, as
// a yardstick for the machine's own implementation. Per hop it peeks a frame,
// scales it, builds the ramp frame, windows and half-swaps both, makes two
// forward transforms and the magnitudes, clears the output spectrum, runs the
// plain bin-by-bin voice stage over one region spanning bins 1 to 1022 per
// voice (one sine and cosine per voice, then for every bin one complex product,
// one rotor update and four interpolated adds, in the machine's precisions),
// makes the inverse transform, half-swaps, windows and overlap-adds.
// No peak scan, no pitch tracking, no lock: only the arithmetic every hop needs.
#pragma once

#include <memory>

#include "bench/bench_signals.h"

namespace zk::bench {

enum class FloorTransforms {
    kHalfcomplex,  // FFTW's r2r halfcomplex kinds straight on the halfcomplex arrays
    kComplex,      // FFTW's r2c/c2r with a plain repacking loop each way
};
const char* FloorTransformsName(FloorTransforms transforms);

class FloorKernel {
public:
    // Makes its two FFTW plans here, with FFTW_ESTIMATE.
    FloorKernel(FloorTransforms transforms, int voices);
    ~FloorKernel();
    FloorKernel(const FloorKernel&) = delete;
    FloorKernel& operator=(const FloorKernel&) = delete;

    bool ok() const;

    // One hop on the 2048 input samples from `frame` on; emits 256 samples.
    void Hop(const float* frame);
    const float* Output() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zk::bench
