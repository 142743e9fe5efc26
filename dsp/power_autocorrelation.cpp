#include "dsp/power_autocorrelation.h"

#include <cmath>

namespace zk {

namespace {

constexpr int kHalf = fft::kHalfFrameLength;  // N: the cosine transform has N + 1 points
constexpr double kPi = 3.14159265358979323846;

// sin(pi j / N) and cos(pi j / N) for j < N / 2, made once at load; the cosine's
// entry 0 is 1/2, so that the first odd value's sum takes (p_0 - p_N) / 2 as its term 0.
struct FoldTables {
    FoldTables() {
        for (int j = 0; j < kHalf / 2; ++j) {
            sine[j] = static_cast<float>(std::sin(kPi * j / kHalf));
            cosine[j] = j == 0 ? 0.5f : static_cast<float>(std::cos(kPi * j / kHalf));
        }
    }
    alignas(32) float sine[kHalf / 2];
    alignas(32) float cosine[kHalf / 2];
};

const FoldTables gFold;

constexpr int kLanes = 8;  // partial sums of the first odd value, so that its loop vectorises

}  // namespace

// With s_j = p_j + p_{N-j}, d_j = p_j - p_{N-j} and z_j = s_j / 2 - sin(pi j / N) d_j,
// the N-point transform Z of z gives the half-sums F (r = 2F) at even lags,
// F_2k = Re Z_k, and the steps between odd ones, F_2k+1 = F_2k-1 - Im Z_k, from
// F_1 = (p_0 - p_N) / 2 + sum_j cos(pi j / N) d_j.
void AutocorrelationFromPower(const float* power, int32_t last, float* autocorrelation,
                              AutocorrelationWork& work) {
    const float* __restrict p = power;
    float* __restrict folded = work.folded;
    float* __restrict mirrored = work.mirrored;
    float* __restrict differences = work.differences;
    for (int j = 0; j < kHalf / 2; ++j) {
        const float sum = p[j] + p[kHalf - j];
        const float difference = p[j] - p[kHalf - j];
        folded[j] = 0.5f * sum - gFold.sine[j] * difference;
        mirrored[j] = 0.5f * sum + gFold.sine[j] * difference;
        differences[j] = difference;
    }
    for (int j = 1; j < kHalf / 2; ++j) folded[kHalf - j] = mirrored[j];
    folded[kHalf / 2] = p[kHalf / 2];
    float partial[kLanes] = {};
    for (int j = 0; j < kHalf / 2; j += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            partial[lane] += gFold.cosine[j + lane] * differences[j + lane];
        }
    }
    double odd = 0.0;
    for (float lane : partial) odd += lane;
    fft::HalfFrameForward(folded, work.transform);
    const float* bins = work.transform;  // (re, im) of bins 0 .. N / 2
    for (int32_t k = 0; 2 * k <= last; ++k) autocorrelation[2 * k] = 2.0f * bins[2 * k];
    if (last >= 1) autocorrelation[1] = static_cast<float>(2.0 * odd);
    for (int32_t k = 1; 2 * k + 1 <= last; ++k) {
        odd -= bins[2 * k + 1];
        autocorrelation[2 * k + 1] = static_cast<float>(2.0 * odd);
    }
}

}  // namespace zk
