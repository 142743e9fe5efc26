#include "tools/render/demo_signal.h"

#include <algorithm>
#include <cmath>

namespace zk::render {

const std::vector<int32_t> kDemoMelody = {45, 48, 50, 52, 55, 57, 55, 52, 50, 48, 45};

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kNoteSeconds = 0.5;
constexpr double kGlideSeconds = 0.04;
constexpr double kFadeSeconds = 0.05;
constexpr double kVibratoHz = 5.5;
constexpr double kVibratoCents = 18.0;
constexpr double kPeakLevel = 0.3;

// Formants of an open "ah": centre Hz, bandwidth Hz, level.
struct Formant { double hz, bandwidth, level; };
constexpr Formant kFormants[] = {{730.0, 90.0, 1.0}, {1090.0, 110.0, 0.5}, {2440.0, 170.0, 0.25}};

double NoteHz(double note) { return 440.0 * std::pow(2.0, (note - 57.0) / 12.0); }

// Level of a partial at `hz`: a gentle source roll-off shaped by the formants.
double PartialLevel(double hz, int partial) {
    double envelope = 0.08;
    for (const Formant& f : kFormants) {
        const double x = (hz - f.hz) / f.bandwidth;
        envelope += f.level / (1.0 + x * x);
    }
    return envelope / std::sqrt(static_cast<double>(partial));
}

}  // namespace

std::vector<float> MakeDemoSignal(int32_t sampleRate) {
    const double rate = static_cast<double>(sampleRate);
    const auto noteLength = static_cast<size_t>(kNoteSeconds * rate);
    const size_t length = noteLength * kDemoMelody.size();
    std::vector<double> signal(length, 0.0);
    double phase = 0.0;  // of the fundamental, in cycles
    constexpr int kMaxPartials = 40;
    for (size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        const size_t index = n / noteLength;
        const double intoNote = static_cast<double>(n % noteLength) / rate;
        // Glide from the previous note over the start of each note.
        double note = kDemoMelody[index];
        if (index > 0 && intoNote < kGlideSeconds) {
            const double previous = kDemoMelody[index - 1];
            const double x = intoNote / kGlideSeconds;
            note = previous + (note - previous) * (0.5 - 0.5 * std::cos(x * kTwoPi / 2.0));
        }
        // Vibrato that grows in over the first 150 ms of each note.
        const double depth = kVibratoCents * std::min(1.0, intoNote / 0.15) / 100.0;
        note += depth * std::sin(kTwoPi * kVibratoHz * t);
        const double hz = NoteHz(note);
        phase += hz / rate;
        phase -= std::floor(phase);
        double sample = 0.0;
        for (int k = 1; k <= kMaxPartials && k * hz < 0.45 * rate; ++k) {
            sample += PartialLevel(k * hz, k) * std::sin(kTwoPi * phase * k);
        }
        // Fade in and out at the ends of the line.
        const double end = static_cast<double>(length - n) / rate;
        sample *= std::min({1.0, t / kFadeSeconds, end / (2.0 * kFadeSeconds)});
        signal[n] = sample;
    }
    double peak = 0.0;
    for (double s : signal) peak = std::max(peak, std::fabs(s));
    std::vector<float> out(length);
    const double gain = peak > 0.0 ? kPeakLevel / peak : 0.0;
    for (size_t n = 0; n < length; ++n) out[n] = static_cast<float>(signal[n] * gain);
    return out;
}

}  // namespace zk::render
