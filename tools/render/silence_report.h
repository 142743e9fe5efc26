// Whether the voices fell silent where the input was voiced: the render
// tool's own check, independent of the machine's tracker. The input is cut
// into 50 ms windows; a window is voiced when it is not silent and its
// normalised autocorrelation, once it has dipped, comes back to a peak above
// 0.6 between 60 Hz and 1 kHz (computed at about 11 kHz). The voices are silent in a window when their
// level there is 40 dB under the input's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk::render {

class SilenceReport {
public:
    explicit SilenceReport(int32_t sampleRate);

    // The input as the machine hears it, in file units, in stream order.
    void AddInput(const float* samples, int64_t count);
    // The voices alone (no dry signal), in file units, for input samples from
    // `position` on (the output lined up with the input).
    void AddVoices(const float* samples, int64_t count);

    int64_t VoicedWindows() const { return voiced_; }
    int64_t SilentVoicedWindows() const { return silentVoiced_; }
    // The longest run of voiced windows with silent voices, in seconds.
    double LongestSilenceSeconds() const;

private:
    struct Window {
        bool voiced;
        double energy;  // the input's
    };
    void CloseInputWindow();
    void CloseVoiceWindow();

    int32_t windowLength_;
    int32_t decimation_;  // input samples averaged into one analysed sample
    double windowSeconds_;
    std::vector<float> inputWindow_;
    std::vector<Window> windows_;  // the input's, waiting for the voices of the same stretch
    std::size_t nextVoiceWindow_ = 0;
    double voiceEnergy_ = 0.0;
    int32_t voiceFill_ = 0;
    int64_t voiced_ = 0;
    int64_t silentVoiced_ = 0;
    int64_t run_ = 0;
    int64_t longestRun_ = 0;
};

// Whether a window of decimated samples is periodic between the two lags.
bool IsPeriodic(const float* samples, int32_t count, int32_t shortestLag, int32_t longestLag);

}  // namespace zk::render
