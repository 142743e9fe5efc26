#include "ui/status_dialog.h"

#include "plugin/chord_machine.h"
#include "plugin/library_module.h"
#include "ui/status_snapshot.h"
#include "ui/status_text.h"

namespace zk {
namespace {

constexpr unsigned kCloseWaitMs = 5000;

ChordMachine* MachineOf(platform::WindowHandle window) {
    return reinterpret_cast<ChordMachine*>(platform::GetWindowUserData(window));
}

void Refresh(ChordMachine& machine, platform::WindowHandle window) {
    const StatusSnapshot snapshot = CopyStatusSnapshot(machine);
    StatusTexts texts;
    BuildStatusTexts(snapshot, texts);
    for (int line = 0; line < kStatusLineCount; ++line) {
        platform::SetControlText(window, kStatusControlIds[line], texts.lines[line]);
    }
    machine.refreshPending = 0;
}

}  // namespace

platform::DialogResult ZK_DIALOG_CALLBACK StatusDialogProc(platform::WindowHandle window,
                                                           unsigned message,
                                                           platform::MessageWord word,
                                                           platform::MessageLong value) {
    switch (message) {
        case platform::kInitDialogMessage:
            platform::SetWindowUserData(window, value);
            platform::PostWindowMessage(window, kStatusRefreshMessage, 0, 0);
            return 1;
        case platform::kCommandMessage: {
            ChordMachine* machine = MachineOf(window);
            const auto id = static_cast<unsigned>(word & 0xFFFF);
            if (machine != nullptr && (id == 1 || id == 2)) {
                machine->statusWindow.store(nullptr);
                CloseStatusWindow(window);
            }
            return 1;
        }
        case kStatusRefreshMessage: {
            ChordMachine* machine = MachineOf(window);
            if (machine != nullptr && machine->refreshPending == 0) {
                platform::SetWindowTimer(window, kRefreshTimerId, 0);
                machine->refreshPending = 1;
            }
            return 1;
        }
        case platform::kTimerMessage:
            // The timer is never stopped: every event refreshes while the window lives.
            if (ChordMachine* machine = MachineOf(window)) Refresh(*machine, window);
            return 1;
        case kCloseFromOtherThreadMessage:
            platform::DestroyWindowNow(window);
            return 1;
        default:
            return 0;
    }
}

platform::WindowHandle OpenStatusWindow(ChordMachine& machine) {
    return platform::CreateModelessDialog(LibraryModule(), kStatusDialogTemplate,
                                          platform::ForegroundWindow(), StatusDialogProc,
                                          reinterpret_cast<platform::MessageLong>(&machine));
}

void CloseStatusWindow(platform::WindowHandle window) {
    // Forget the machine first: whatever the window still receives does nothing.
    platform::SetWindowUserData(window, 0);
    if (platform::IsWindowOfThisThread(window)) {
        platform::DestroyWindowNow(window);
    } else {
        platform::SendWindowMessageTimeout(window, kCloseFromOtherThreadMessage, 0, 0,
                                           kCloseWaitMs);
    }
}

void ChordMachine::CloseStatusWindow() {
    const platform::WindowHandle open = statusWindow.exchange(nullptr);
    if (open != nullptr) zk::CloseStatusWindow(open);
}

}  // namespace zk
