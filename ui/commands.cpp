/*
 * Maps a command index to its window action; only the status window gets the caller's source, by
 * reference.
 */
#include "ui/commands.h"

#include "platform/window.h"
#include "ui/about_text.h"
#include "ui/status_dialog.h"

namespace zk {

void RunMachineCommand(int32_t commandIndex, StatusSource& status) {
    if (commandIndex == 0) {
        OpenStatusWindow(status);
    } else if (commandIndex == 1) {
        platform::ShowMessageBox(kAboutText, kAboutTitle);
    }
}

}  // namespace zk
