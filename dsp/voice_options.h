// Options of the signal path that the Windows machine does not have: which
// pitch detector drives the voices and whether the voices keep the input's
// formants. Both defaults are the machine's own behaviour, bit for bit.
#pragma once

#include <cstdint>

namespace zk {

enum class PitchDetector : int32_t {
    kSpectral = 0,     // the lowest strong spectral peak, gated by its magnitude
    kPeriodicity = 1,  // periodicity of the frame, gated by its aperiodicity
};

enum class FormantMode : int32_t {
    kShift = 0,     // formants move with each voice's pitch
    kPreserve = 1,  // moved regions take the input's envelope at their new place
};

struct VoiceOptions {
    PitchDetector detector = PitchDetector::kSpectral;
    FormantMode formants = FormantMode::kShift;

    bool IsDefault() const {
        return detector == PitchDetector::kSpectral && formants == FormantMode::kShift;
    }
};

// From the integers a host hands over (port values, flags): anything but 1 is
// the default.
inline VoiceOptions VoiceOptionsFrom(int32_t detector, int32_t formants) {
    VoiceOptions options;
    if (detector == 1) options.detector = PitchDetector::kPeriodicity;
    if (formants == 1) options.formants = FormantMode::kPreserve;
    return options;
}

}  // namespace zk
