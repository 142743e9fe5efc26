/*
 * The constructor drives one machine chunk by chunk and hooks its own stage into the signal path.
 * That stage copies a frame's arrays into a ring of slots and picks its peaks before it lets the
 * machine process them. The machine then stays as the last frame left it, and VoiceInput joins
 * that final state to a kept frame. Capturing is over when the constructor returns.
 */
#include "bench/frame_capture.h"

#include <algorithm>

namespace zk::bench {

FrameCapture::FrameCapture(const std::vector<float>& input, Mode mode, int voices)
    : info_{0, 0, kSampleRate}, machine_(ChordMachine::Create()), frames_(kFrames) {
    ChordMachine& m = *machine_;
    m.hostInfo = &info_;
    m.SetTrackCount(voices);
    m.globalParams = GlobalParams{1, static_cast<uint8_t>(mode), 0, 0, 0, 0, kNoteNoValue};
    for (int t = 0; t < kMaxTracks; ++t) {
        const uint8_t note = t >= voices                ? kNoteNoValue
                             : mode == Mode::kHarmonizer ? HarmonizerNoteCode(t)
                                                         : PitchShiftNoteCode(t);
        m.trackParams[t] = TrackParams{note, 128, 64};
    }
    m.ApplyParameters();
    for (CapturedFrame& frame : frames_) {
        frame.input.resize(kFrameLength);
        frame.magnitudes.resize(kBinCount);
        frame.spectrum.resize(kFrameLength);
        frame.rampSpectrum.resize(kFrameLength);
        frame.peaks = std::make_unique<PeakList>();
    }

    // Two seconds, one hop per chunk; the stage keeps each frame's arrays and peak list.
    const size_t hops = std::min<size_t>(input.size() / kBlockLength, 2 * kSampleRate / kBlockLength);
    long regions = 0;
    long frameCount = 0;
    // Lives outside the loop because the stage reads it by reference to find the chunk being
    // processed.
    size_t hop = 0;
    auto work = std::make_unique<PeakWork>();
    auto stage = [&] {
        // The slot index wraps, so a new frame overwrites the oldest and the last 32 remain.
        CapturedFrame& frame = frames_[static_cast<size_t>(frameCount) % kFrames];
        // At hop 7 the end is 2048 and the copy starts at 0, the earliest hop at which a whole
        // frame fits.
        const size_t end = (hop + 1) * kBlockLength;  // the frame ends with this chunk's input
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(end - kFrameLength), kFrameLength,
                    frame.input.begin());
        std::copy(std::begin(m.signalPath.magnitudes), std::end(m.signalPath.magnitudes), frame.magnitudes.begin());
        std::copy(std::begin(m.signalPath.frameSpectrum), std::end(m.signalPath.frameSpectrum), frame.spectrum.begin());
        std::copy(std::begin(m.signalPath.rampSpectrum), std::end(m.signalPath.rampSpectrum), frame.rampSpectrum.begin());
        PickPeaks(m.signalPath.magnitudes, m.signalPath.frameSpectrum, m.signalPath.rampSpectrum, *frame.peaks, *work);
        regions += frame.peaks->count;
        ++frameCount;
        MachineFrameHost host(m);
        ProcessPeaks(m.signalPath, host);
    };
    std::vector<float> block(kBlockLength);
    for (hop = 0; hop < hops; ++hop) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(hop * kBlockLength), kBlockLength,
                    block.begin());
        m.signalPath.ProcessChunkWith(block.data(), kBlockLength, stage);
    }
    meanRegions_ = frameCount > 0 ? static_cast<double>(regions) / static_cast<double>(frameCount) : 0.0;
}

FrameCapture::~FrameCapture() { machine_->Destroy(1); }

// The pointers borrow from the frame and the machine, so they hold only while this capture lives.
// Voices, settings and tracker are the machine's present ones, not those of the moment the frame
// was taken.
VoiceStageInput FrameCapture::VoiceInput(size_t index) const {
    const CapturedFrame& f = frame(index);
    return VoiceStageInput{f.peaks.get(), f.spectrum.data(), &machine_->signalPath.Voices(), &machine_->signalPath.CurrentSettings(),
                           &machine_->signalPath.Tracker(), machine_->signalPath.TrackCount()};
}

}  // namespace zk::bench
