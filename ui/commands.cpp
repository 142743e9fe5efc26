#include "ui/commands.h"

#include "platform/window.h"
#include "ui/status_dialog.h"

namespace zk {

void RunMachineCommand(int32_t commandIndex, StatusSource& status) {
    if (commandIndex == 0) {
        OpenStatusWindow(status);
    } else if (commandIndex == 1) {
        platform::ShowMessageBox("zk chord v1.00 beta 8\n\n", "About zk chord");
    }
}

}  // namespace zk
