/*
 * Format 0 events carry one float setting; atom events on the notify port update the status.
 */
#include "lv2/ui/status_view.h"

#include "chain/plugin_controls.h"

namespace zk::lv2 {

bool StatusView::PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (buffer == nullptr) return false;
    if (format == 0) {
        if (size != sizeof(float)) return false;
        return model_.SetSetting(port, *static_cast<const float*>(buffer));
    }
    if (port != kNotifyOut || format != uris_.eventTransfer) return false;
    // Seeded with the current status: properties that ReadStatus rejects keep their last values.
    StatusMessage read = model_.Status();
    if (!ReadStatus(buffer, size, uris_, read)) return false;
    return model_.Take(read);
}

}  // namespace zk::lv2
