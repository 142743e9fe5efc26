// Pans as the stereo plug-ins and the render tool offer them, in percent
// (-100 left .. +100 right): the default chord's three voices spread, the
// first in the centre.
#pragma once

#include "dsp/frame_constants.h"

namespace zk {

constexpr float kDefaultPanPercent[kVoiceCount] = {0.0f, -50.0f, 50.0f};
inline double PanFromPercent(float percent) { return static_cast<double>(percent) / 100.0; }

}  // namespace zk
