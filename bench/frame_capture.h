// A machine opened up for the stage benchmarks: made in-process (not through
// the library), configured as a host would, and run on a signal, keeping the
// arrays and peak lists of its last frames, so that one stage can be timed
// alone on real frames. The benchmarks cycle through the frames: on one frame
// repeated, the processor would learn its branches and flatter branchy code.
#pragma once

#include <memory>
#include <vector>

#include "bench/machine_run.h"
#include "dsp/peaks.h"
#include "dsp/voices.h"
#include "plugin/chord_machine.h"

namespace zk::bench {

struct CapturedFrame {
    std::vector<float> input;        // the frame's 2048 input samples, unscaled
    std::vector<float> magnitudes;   // 1025
    std::vector<float> spectrum;     // frameSpectrum, halfcomplex
    std::vector<float> rampSpectrum;
    std::unique_ptr<PeakList> peaks;
};

class FrameCapture {
public:
    static constexpr size_t kFrames = 32;

    FrameCapture(const std::vector<float>& input, Mode mode, int voices);
    ~FrameCapture();
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

    // The machine after the last frame: its rotors, bins, voices and tracker.
    ChordMachine& machine() { return *machine_; }

    const CapturedFrame& frame(size_t index) const { return frames_[index % kFrames]; }

    // The voice stage's view of frame `index`, as ProcessPeaks builds it.
    VoiceStageInput VoiceInput(size_t index) const;

    // Mean number of peak regions per frame over the whole run.
    double MeanRegions() const { return meanRegions_; }

private:
    HostInfo info_;
    ChordMachine* machine_;
    std::vector<CapturedFrame> frames_;
    double meanRegions_ = 0.0;
};

}  // namespace zk::bench
