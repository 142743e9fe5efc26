#include "harmony/pitch.h"

#include <cmath>

namespace zk {

double NoteToFrequency(double note) {
    // C0 is kept at float precision; the product and the power are in double.
    static const float kC0Hz = 16.3516f;
    return static_cast<double>(kC0Hz) * std::pow(2.0, note * (1.0 / 12.0));
}

double FrequencyToNote(double hz) {
    static const double kSemitonesPerLn = 12.0 / std::log(2.0);
    return std::log(hz * (1.0 / 880.0)) * kSemitonesPerLn + 69.0;
}

}  // namespace zk
