// What the status UI shows, apart from drawing it: the view's model
// (ui/status_model.h) fed by the host's port events (status messages on the
// notify port, the machine's settings on their control ports). Plain state;
// the UI's thread only.
#pragma once

#include <cstdint>

#include "lv2/status_message.h"
#include "ui/status_model.h"

namespace zk::lv2 {

class StatusView {
public:
    explicit StatusView(const StatusUris& uris) : uris_(uris), model_(DefaultStatusMessage()) {}
    StatusView(const StatusView&) = delete;
    StatusView& operator=(const StatusView&) = delete;

    // A host's port_event. Returns whether what the view shows changed.
    bool PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);

    const ViewTexts& Texts() const { return model_.Texts(); }
    const KeyMarks& Marks() const { return model_.Marks(); }

private:
    StatusUris uris_;
    StatusModel model_;
};

}  // namespace zk::lv2
