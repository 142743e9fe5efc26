// The one read of the machine that the status window makes: a copy of what it
// shows, taken under the machine's lock and nothing else done while holding it.
#pragma once

#include "ui/status_text.h"

namespace zk {

class ChordMachine;

StatusSnapshot CopyStatusSnapshot(ChordMachine& machine);

}  // namespace zk
