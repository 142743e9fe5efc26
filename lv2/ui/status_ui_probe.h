// An extension of the status UI for tests: what the UI shows, read from its
// state rather than from its pixels. Asked for through the UI descriptor's
// extension_data with kStatusUiProbeUri; hosts never ask for it.
#pragma once

#include <lv2/ui/ui.h>

#include <cstdint>

#include "lv2/ui/status_view.h"

namespace zk::lv2 {

constexpr const char* kStatusUiProbeUri = "urn:zkchord:harmonizer#ui-probe";

struct StatusUiProbe {
    // The five lines (StatusTexts order, dimmed or not) and the key marks as shown.
    const ViewTexts* (*texts)(LV2UI_Handle ui);
    const KeyMarks* (*marks)(LV2UI_Handle ui);
    // How often the UI drew itself, and the size it draws at.
    uint32_t (*drawCount)(LV2UI_Handle ui);
    void (*size)(LV2UI_Handle ui, int32_t* width, int32_t* height);
    // The surface it keeps for drawing (0 x 0 before the first drawing).
    void (*surfaceSize)(LV2UI_Handle ui, int32_t* width, int32_t* height);
};

}  // namespace zk::lv2
