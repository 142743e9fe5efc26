// Levels as hosts apply them around the signal path: its sample unit and the
// conversion of a level in dB to a factor, shared so that the render tool and
// the LV2 plug-in give the same samples for the same settings.
#pragma once

#include <cmath>

namespace zk {

// The signal path works in 16-bit units (its thresholds assume them): full
// scale ±1.0 of a sound file or an LV2 port is ±32768 of these.
constexpr float kHostUnitsPerFullScale = 32768.0f;

// 10^(db / 20), rounded to float.
inline float DecibelsToGain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

}  // namespace zk
