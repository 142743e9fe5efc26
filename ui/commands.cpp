// The machine's commands: 0 opens the status window, 1 shows the About box.

#include "plugin/chord_machine.h"
#include "ui/status_dialog.h"

namespace zk {

void ChordMachine::Command(int32_t commandIndex) {
    if (commandIndex == 0) {
        CloseStatusWindow();
        refreshPending = 0;
        const platform::WindowHandle opened = OpenStatusWindow(*this);
        statusWindow.store(opened);
        if (opened != nullptr) platform::ShowWindowNormal(opened);
    } else if (commandIndex == 1) {
        platform::ShowMessageBox("zk chord v1.00 beta 8\n\n", "About zk chord");
    }
}

}  // namespace zk
