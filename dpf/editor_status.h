// What the plug-in hands its editor through DPF's direct access: the slot the
// processing publishes the status into, at the pacer's rate, for the editor's
// thread to read (chain/status_slot.h).
#pragma once

#include "chain/status_slot.h"

namespace zk::dpf {

// `instance`: the editor's plug-in instance pointer (DPF's getPluginInstancePointer).
const StatusSlot& EditorStatusOf(const void* instance);

}  // namespace zk::dpf
