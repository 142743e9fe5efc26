// Removes the render's temporary output file when the process is interrupted.
#pragma once

#include <string>

namespace zk::render {

// While armed, SIGINT, SIGTERM and SIGHUP (SIGINT and SIGTERM on Windows)
// first remove `path` and then end the process as the signal's default
// action does. A signal the process was started with ignored stays ignored.
// Up to four paths at once. Returns the path's slot, or -1 when it cannot be
// kept (too long, or all slots taken): then nothing is removed for it.
int ArmInterruptCleanup(const std::string& path);

// Forgets the slot's path; once no path is armed the earlier handlers are back.
void DisarmInterruptCleanup(int slot);

}  // namespace zk::render
