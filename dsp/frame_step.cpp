// The frame step: what happens to one analysed frame before resynthesis.

#include "dsp/peaks.h"
#include "dsp/signal_path.h"
#include "dsp/voices.h"

namespace zk {

void ProcessPeaks(SignalPath& path, FrameHost& host, PannedOutput* right) {
    PeakList& peaks = path.peaks;
    PickPeaks(path.magnitudes, path.frameSpectrum, path.rampSpectrum, peaks, path.peakWork);
    // The pitch the voices follow is read once, under the lock, so that an
    // update that races the frame cannot hand the voices a pitch of 0.
    PitchTracker pitch;
    int32_t trackCount;
    bool preserveFormants;
    {
        StateLockScope guard(host);
        if (peaks.count == 0) {
            if (path.settings.PitchDtct != 0) {
                path.tracker.currentHz = path.tracker.previousHz = path.tracker.earlierHz = 0.0f;
                if (path.options.detector == PitchDetector::kPeriodicity) {
                    ResetPeriodicity(path.periodicity);  // silence: no hold across it
                }
                host.RequestStatusRefresh();
            }
            return;
        }
        if (path.settings.PitchDtct != 0) {
            if (path.options.detector == PitchDetector::kPeriodicity) {
                // Its voicing, held over short gaps, is the gate: an unvoiced
                // frame hands the smoothing no estimate, as a weak spectrum does.
                const PeriodicityResult detected = DetectFromMagnitudes(
                    path.periodicity, path.magnitudes, host.SampleRate(), path.periodicityWork);
                SmoothPitch(path.tracker, detected.voiced ? detected.hz : 0.0f);
            } else {
                TrackPitch(path.tracker, peaks, host.SampleRate());
            }
            host.RequestStatusRefresh();
        }
        MarkOnsetBins(peaks, path.magnitudes, path.bins, path.rotors, path.trackCount, path.peakWork);
        pitch = path.tracker;
        trackCount = path.trackCount;
        preserveFormants = path.options.formants == FormantMode::kPreserve;
    }
    if (pitch.currentHz == 0.0f) {
        host.RequestStatusRefresh();
        return;
    }
    const SpectralEnvelope* envelope = nullptr;
    if (preserveFormants) {
        EstimateEnvelope(path.magnitudes, host.SampleRate(), pitch.currentHz, path.envelope,
                         path.envelopeWork);
        envelope = &path.envelope;
    }
    const VoiceStageInput input{&peaks,       path.frameSpectrum, &path.voices, &path.settings,
                                &pitch,       trackCount,         envelope};
    if (right == nullptr) {
        ShiftVoices(input, path.rotors, path.bins, path.outputSpectrum, path.voiceWork);
    } else {
        ShiftVoicesPanned(input, right->pans, path.rotors, path.bins, path.outputSpectrum,
                          right->spectrum, path.voiceWork);
    }
}

}  // namespace zk
