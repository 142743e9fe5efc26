/*
 * Makes FFTW plans once, while static objects are built, and then runs them on arrays the callers
 * pass in. FFTW's planning is not thread-safe but executing a finished plan is, so concurrent
 * calls need only separate output and scratch arrays. Each transform checks its plans first and
 * gives zeros if they are missing. The complex bins pass through the caller's scratch, repacked
 * where the caller's layout differs.
 */
#include "dsp/fft.h"

#include <fftw3.h>

#include <algorithm>

#include "dsp/frame_constants.h"

namespace zk::fft {
namespace {

// The r2c/c2r interface has SIMD code, the halfcomplex r2r kinds have none;
// one linear pass each way converts between its layout and ours.
class TransformPlans {
public:
    // The arrays serve planning only and are freed at once. Execution supplies others, which must
    // match their alignment and be separate for input and output, as here. FFTW_ESTIMATE chooses
    // without timing trials, which keeps loading short. A failed allocation leaves both plans
    // null.
    explicit TransformPlans(int length) {
        float* real = fftwf_alloc_real(static_cast<size_t>(length));
        fftwf_complex* complex = fftwf_alloc_complex(static_cast<size_t>(length / 2 + 1));
        if (real != nullptr && complex != nullptr) {
            forward = fftwf_plan_dft_r2c_1d(length, real, complex, FFTW_ESTIMATE);
            inverse = fftwf_plan_dft_c2r_1d(length, complex, real, FFTW_ESTIMATE);
        }
        fftwf_free(real);
        fftwf_free(complex);
    }
    ~TransformPlans() {
        if (forward != nullptr) fftwf_destroy_plan(forward);
        if (inverse != nullptr) fftwf_destroy_plan(inverse);
    }
    TransformPlans(const TransformPlans&) = delete;
    TransformPlans& operator=(const TransformPlans&) = delete;

    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

// The library carries its own copy of FFTW: its caches go with the plans, after
// every plan is destroyed (members are destroyed in reverse order).
struct CleanupLast {
    CleanupLast() = default;
    CleanupLast(const CleanupLast&) = delete;
    CleanupLast& operator=(const CleanupLast&) = delete;
    ~CleanupLast() { fftwf_cleanup(); }
};

// The Windows DLL is the machine without the signal path's options: it makes
// the frame's plans only (ZKCHORD_FRAME_PLANS_ONLY), the envelope's transforms
// then give zeros, and no caller asks for them.
struct AllPlans {
    CleanupLast cleanup;
    TransformPlans frame{kFrameLength};
#if !defined(ZKCHORD_FRAME_PLANS_ONLY)
    TransformPlans envelope{kEnvelopeLength};
    TransformPlans halfFrame{kHalfFrameLength};
#endif
};

const AllPlans gAll;
const TransformPlans& gPlans = gAll.frame;

#if defined(ZKCHORD_FRAME_PLANS_ONLY)
// Pointers, since this build has no such plans to refer to; the readiness checks return false
// before any dereference.
const TransformPlans* const gEnvelopePlans = nullptr;
const TransformPlans* const gHalfFramePlans = nullptr;
#else
const TransformPlans* const gEnvelopePlans = &gAll.envelope;
const TransformPlans* const gHalfFramePlans = &gAll.halfFrame;
#endif

}  // namespace

bool PlansReady() { return gPlans.forward != nullptr && gPlans.inverse != nullptr; }

bool EnvelopePlansReady() {
#if defined(ZKCHORD_FRAME_PLANS_ONLY)
    return false;
#else
    return gEnvelopePlans->forward != nullptr && gEnvelopePlans->inverse != nullptr;
#endif
}

// The inverse plan is not tested, because HalfFrameForward runs only the forward one.
bool HalfFramePlansReady() {
#if defined(ZKCHORD_FRAME_PLANS_ONLY)
    return false;
#else
    return gHalfFramePlans->forward != nullptr;
#endif
}

void ForwardHalfcomplex(float* input, float* halfcomplex, float* scratch) {
    if (!PlansReady()) {
        std::fill(halfcomplex, halfcomplex + kFrameLength, 0.0f);
        return;
    }
    auto* bins = reinterpret_cast<fftwf_complex*>(scratch);
    fftwf_execute_dft_r2c(gPlans.forward, input, bins);
    for (int k = 0; k <= kFrameLength / 2; ++k) halfcomplex[k] = bins[k][0];
    // Bins 0 and 1024 are left out: real input makes their imaginary parts zero, k = 0 would write
    // index 2048, past the end, and k = 1024 would overwrite the last real part. Bin 3 fills
    // indices 3 and 2045.
    for (int k = 1; k < kFrameLength / 2; ++k) halfcomplex[kFrameLength - k] = bins[k][1];
}

void InverseHalfcomplex(const float* halfcomplex, float* output, float* scratch) {
    if (!PlansReady()) {
        std::fill(output, output + kFrameLength, 0.0f);
        return;
    }
    auto* bins = reinterpret_cast<fftwf_complex*>(scratch);
    bins[0][0] = halfcomplex[0];
    // Halfcomplex has no place for this part, and scratch may still hold an earlier transform's
    // values, so it must be cleared.
    bins[0][1] = 0.0f;
    for (int k = 1; k < kFrameLength / 2; ++k) {
        bins[k][0] = halfcomplex[k];
        bins[k][1] = halfcomplex[kFrameLength - k];
    }
    bins[kFrameLength / 2][0] = halfcomplex[kFrameLength / 2];
    bins[kFrameLength / 2][1] = 0.0f;
    // A c2r execution may overwrite its input, here only scratch, so halfcomplex survives. Forward
    // then inverse returns the frame times 2048.
    fftwf_execute_dft_c2r(gPlans.inverse, bins, output);
}

void InverseOfReal(const float* realSpectrum, float* output, float* scratch) {
    if (!PlansReady()) {
        std::fill(output, output + kFrameLength, 0.0f);
        return;
    }
    auto* bins = reinterpret_cast<fftwf_complex*>(scratch);
    for (int k = 0; k <= kFrameLength / 2; ++k) {
        bins[k][0] = realSpectrum[k];
        bins[k][1] = 0.0f;
    }
    fftwf_execute_dft_c2r(gPlans.inverse, bins, output);
}

void EnvelopeForwardOfEven(float* input, float* realSpectrum, float* scratch) {
    if (!EnvelopePlansReady()) {
        std::fill(realSpectrum, realSpectrum + kEnvelopeLength / 2 + 1, 0.0f);
        return;
    }
    auto* bins = reinterpret_cast<fftwf_complex*>(scratch);
    fftwf_execute_dft_r2c(gEnvelopePlans->forward, input, bins);
    // Dropping the imaginary parts loses nothing only while input[n] equals input[512 - n], for
    // instance input[1] and input[511].
    for (int k = 0; k <= kEnvelopeLength / 2; ++k) realSpectrum[k] = bins[k][0];
}

void EnvelopeInverseOfReal(const float* realSpectrum, float* output, float* scratch) {
    if (!EnvelopePlansReady()) {
        std::fill(output, output + kEnvelopeLength, 0.0f);
        return;
    }
    auto* bins = reinterpret_cast<fftwf_complex*>(scratch);
    for (int k = 0; k <= kEnvelopeLength / 2; ++k) {
        bins[k][0] = realSpectrum[k];
        bins[k][1] = 0.0f;
    }
    fftwf_execute_dft_c2r(gEnvelopePlans->inverse, bins, output);
}

void HalfFrameForward(float* input, float* scratch) {
    if (!HalfFramePlansReady()) {
        // Bins 0..512 are 513 pairs, so 1026 floats are cleared.
        std::fill(scratch, scratch + kHalfFrameLength + 2, 0.0f);
        return;
    }
    fftwf_execute_dft_r2c(gHalfFramePlans->forward, input, reinterpret_cast<fftwf_complex*>(scratch));
}

}  // namespace zk::fft
