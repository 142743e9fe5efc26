/*
 * Runs a fixed pitch-shifting frame pipeline on FFTW, with the pitch and the single peak region
 * set once in the constructor instead of measured. Each Hop goes from time to spectrum, through
 * the plain voice stage and back, then adds the result into an accumulator whose first samples
 * become the output. The accumulator, rotors and bin state carry over between hops, so hops must
 * run in sequence. Check ok() before the first Hop, and read Output() only after one.
 */
#include "bench/floor_kernel.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

#include "bench/plain_voice_stage.h"
#include "dsp/frame_constants.h"
#include "dsp/peaks.h"
#include "dsp/voices.h"

namespace zk::bench {

const char* FloorTransformsName(FloorTransforms transforms) {
    return transforms == FloorTransforms::kHalfcomplex ? "r2r" : "r2c";
}

// The plans are made on some of these arrays and executed on others as well, such as rampFrame.
// FFTW allows that only when the new arrays are aligned like the planned ones, which the
// alignas(32) on each array ensures.
struct alignas(32) FloorKernel::State {
    FloorTransforms transforms;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    alignas(32) float frame[kFrameLength];
    alignas(32) float rampFrame[kFrameLength];
    alignas(32) float frameSpectrum[kFrameLength];
    alignas(32) float rampSpectrum[kFrameLength];
    alignas(32) float outputSpectrum[kFrameLength];
    alignas(32) float outputFrame[kFrameLength];
    alignas(32) float accumulator[kFrameLength];
    alignas(32) float magnitudes[kBinCount];
    alignas(32) float window[kFrameLength];
    alignas(32) float output[kHopLength];
    alignas(32) float complexBins[2 * kBinCount];  // r2c/c2r layout: re, im per bin

    VoiceRotors rotors;
    BinState bins;
    PeakList peaks;
    VoiceParams voices;
    Settings settings;
    PitchTracker tracker;
    int32_t voiceCount;

    // Both branches leave the halfcomplex layout: real parts at k, imaginary parts at kFrameLength
    // - k, so bin 3 of 2048 sits at 3 and 2045. Bins 0 and kFrameLength / 2 are purely real and
    // have no imaginary slot, hence the shorter second loop.
    void Forward(float* input, float* halfcomplex) {
        if (transforms == FloorTransforms::kHalfcomplex) {
            fftwf_execute_r2r(forward, input, halfcomplex);
            return;
        }
        auto* bins2 = reinterpret_cast<fftwf_complex*>(complexBins);
        fftwf_execute_dft_r2c(forward, input, bins2);
        for (int k = 0; k <= kFrameLength / 2; ++k) halfcomplex[k] = bins2[k][0];
        for (int k = 1; k < kFrameLength / 2; ++k) halfcomplex[kFrameLength - k] = bins2[k][1];
    }

    // Undoes the layout of Forward, refilling every complex bin because complexBins still holds
    // older data. FFTW's complex-to-real transforms may overwrite their input, so the spectrum
    // must not be relied on afterwards.
    void Inverse(float* halfcomplex, float* result) {
        if (transforms == FloorTransforms::kHalfcomplex) {
            fftwf_execute_r2r(inverse, halfcomplex, result);
            return;
        }
        auto* bins2 = reinterpret_cast<fftwf_complex*>(complexBins);
        bins2[0][0] = halfcomplex[0];
        bins2[0][1] = 0.0f;
        for (int k = 1; k < kFrameLength / 2; ++k) {
            bins2[k][0] = halfcomplex[k];
            bins2[k][1] = halfcomplex[kFrameLength - k];
        }
        bins2[kFrameLength / 2][0] = halfcomplex[kFrameLength / 2];
        bins2[kFrameLength / 2][1] = 0.0f;
        fftwf_execute_dft_c2r(inverse, bins2, result);
    }
};

namespace {

void Window(const float* window, float* buffer) {
    for (int n = 0; n < kFrameLength; ++n) buffer[n] = window[n] * buffer[n];
}

// Moves the frame's centre sample, 1024, to index 0, so that phases are measured from the middle
// of the frame. A second call restores the order.
void Swap(float* buffer) {
    for (int n = 0; n < kFrameLength / 2; ++n) std::swap(buffer[n], buffer[n + kFrameLength / 2]);
}

}  // namespace

FloorKernel::FloorKernel(FloorTransforms transforms, int voices) : state_(new State) {
    State& s = *state_;
    s.transforms = transforms;
    if (transforms == FloorTransforms::kHalfcomplex) {
        s.forward = fftwf_plan_r2r_1d(kFrameLength, s.frame, s.frameSpectrum, FFTW_R2HC, FFTW_ESTIMATE);
        s.inverse = fftwf_plan_r2r_1d(kFrameLength, s.outputSpectrum, s.outputFrame, FFTW_HC2R,
                                      FFTW_ESTIMATE);
    } else {
        auto* bins2 = reinterpret_cast<fftwf_complex*>(s.complexBins);
        s.forward = fftwf_plan_dft_r2c_1d(kFrameLength, s.frame, bins2, FFTW_ESTIMATE);
        s.inverse = fftwf_plan_dft_c2r_1d(kFrameLength, bins2, s.outputFrame, FFTW_ESTIMATE);
    }
    const double step = 2.0 * 3.141592654 / 2047.0;
    for (int n = 0; n < kFrameLength; ++n) {
        // A raised cosine from 0 at both ends to about 0.5 in the middle. It is applied before the
        // forward and after the inverse transform, so its square shapes the overlap-add.
        s.window[n] = static_cast<float>(0.25 - 0.25 * std::cos(n * step));
    }
    std::fill(std::begin(s.accumulator), std::end(s.accumulator), 0.0f);
    for (int v = 0; v < kVoiceCount; ++v) {
        // A rotor of 1 + 0i turns nothing, so each voice starts without a phase offset.
        std::fill(std::begin(s.rotors.rotorRe[v]), std::end(s.rotors.rotorRe[v]), 1.0f);
        std::fill(std::begin(s.rotors.rotorIm[v]), std::end(s.rotors.rotorIm[v]), 0.0f);
    }
    std::fill(std::begin(s.bins.binMarks), std::end(s.bins.binMarks), 0);
    std::fill(std::begin(s.bins.binGains), std::end(s.bins.binGains), 1.0f);
    s.bins.marksPresent = 0;

    // One region over the whole range, centred on the input's fundamental: every
    // bin of every voice is moved by that region's shift.
    const float fundamental = static_cast<float>(kInputHz * kFrameLength / kSampleRate);
    // The end bin 1023 is exclusive, and 10 is the whole bin nearest to the fundamental: 220 *
    // 2048 / 44100 is about 10.22.
    s.peaks.records[0] = SpectralPeak{1, 10, 1023, fundamental, 0.0f, 1000.0f};
    s.peaks.count = 1;
    s.tracker = PitchTracker{static_cast<float>(kInputHz), static_cast<float>(kInputHz),
                             static_cast<float>(kInputHz), kInputNote};
    s.settings = Settings{0, 0, 0, 0, 0, 0, nullptr, 0};  // PitchShift
    for (int v = 0; v < kVoiceCount; ++v) {
        s.voices.voiceFrequency[v] = static_cast<float>(kInputHz * VoiceRatio(v));
        s.voices.voiceNote[v] = kInputNote + VoiceInterval(v);
        s.voices.voiceAmplitude[v] = 1.0f;
        s.voices.voiceDetune[v] = 1.0f;
    }
    s.voiceCount = voices;
}

// Defined here because State must be complete where the unique_ptr deletes it. A plan is null if
// FFTW could not make it.
FloorKernel::~FloorKernel() {
    if (state_->forward != nullptr) fftwf_destroy_plan(state_->forward);
    if (state_->inverse != nullptr) fftwf_destroy_plan(state_->inverse);
}

bool FloorKernel::ok() const { return state_->forward != nullptr && state_->inverse != nullptr; }

void FloorKernel::Hop(const float* input) {
    State& s = *state_;
    std::copy_n(input, kFrameLength, s.frame);
    // The factor is 1/2048. FFTW does not normalise, so a forward and an inverse transform
    // together multiply by 2048, and this cancels it.
    for (int n = 0; n < kFrameLength; ++n) s.frame[n] *= 0.00048828125f;
    // Built before the window and the swap change frame in place; later, the ramp would be
    // windowed twice and its weights, -1024 to 1023, would meet the wrong samples.
    for (int n = 0; n < kFrameLength; ++n) {
        s.rampFrame[n] = s.frame[n] * static_cast<float>(n - kFrameLength / 2);
    }
    Window(s.window, s.frame);
    Swap(s.frame);
    s.Forward(s.frame, s.frameSpectrum);
    Window(s.window, s.rampFrame);
    Swap(s.rampFrame);
    s.Forward(s.rampFrame, s.rampSpectrum);

    s.magnitudes[0] = 0.0f;
    s.magnitudes[kBinCount - 1] = 0.0f;
    // The end bins stay out of the loop: k = 0 would read index 2048, past the array, and k = 1024
    // would count its one real value twice.
    for (int k = 1; k < kBinCount - 1; ++k) {
        const double re = s.frameSpectrum[k];
        const double im = s.frameSpectrum[kFrameLength - k];
        s.magnitudes[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
    // The voices add into this spectrum, so the previous hop's contents must go first.
    std::fill(std::begin(s.outputSpectrum), std::end(s.outputSpectrum), 0.0f);

    const VoiceStageInput in{&s.peaks, s.frameSpectrum, &s.voices, &s.settings, &s.tracker,
                             s.voiceCount};
    PlainShiftVoices(in, s.rotors, s.bins, s.outputSpectrum);

    s.Inverse(s.outputSpectrum, s.outputFrame);
    Swap(s.outputFrame);
    Window(s.window, s.outputFrame);
    for (int n = 0; n < kFrameLength; ++n) s.accumulator[n] += s.outputFrame[n];
    std::copy_n(s.accumulator, kHopLength, s.output);
    // Moves the unfinished sums forward by one hop and clears the freed tail. With hops of 256, a
    // sample collects 2048 / 256 = 8 frames before it is emitted, so the first seven outputs are
    // partial sums.
    std::copy(s.accumulator + kHopLength, s.accumulator + kFrameLength, s.accumulator);
    std::fill(s.accumulator + kFrameLength - kHopLength, s.accumulator + kFrameLength, 0.0f);
}

const float* FloorKernel::Output() const { return state_->output; }

}  // namespace zk::bench
