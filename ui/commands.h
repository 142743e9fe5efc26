// The machine's commands, as the descriptor lists them: 0 opens the status
// window, 1 shows the About box; any other index does nothing.
#pragma once

#include <cstdint>

#include "ui/status_source.h"

namespace zk {

// On the thread that gives the command. Command 0 creates a window (may
// allocate) that then lives on this thread; command 1 blocks until its modal
// box is dismissed.
void RunMachineCommand(int32_t commandIndex, StatusSource& status);

}  // namespace zk
