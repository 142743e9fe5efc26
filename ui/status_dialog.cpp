#include "ui/status_dialog.h"

#include "platform/library_module.h"
#include "ui/status_dialog_layout.h"
#include "ui/status_text.h"

namespace zk {
namespace {

constexpr unsigned kCloseWaitMs = 5000;

// Control identifiers of the five lines, in the order of StatusTexts::lines.
constexpr int kStatusControlIds[kStatusLineCount] = {1000, 1003, 1001, 1002, 1004};

#define ZK_DESCRIBED_CONTROL(text, id, class, style, x, y, width, height) {id, text},
constexpr platform::DialogControl kStatusControls[] = {ZK_STATUS_CONTROLS(ZK_DESCRIBED_CONTROL)};
#undef ZK_DESCRIBED_CONTROL

constexpr platform::DialogDescription kStatusDialog{
    ZK_STATUS_TEMPLATE_ID, ZK_STATUS_CAPTION, kStatusControls,
    static_cast<int>(sizeof kStatusControls / sizeof kStatusControls[0])};

StatusSource* SourceOf(platform::WindowHandle window) {
    return reinterpret_cast<StatusSource*>(platform::GetWindowUserData(window));
}

void Refresh(StatusSource& source, platform::WindowHandle window) {
    const StatusSnapshot snapshot = source.CopyStatusSnapshot();
    StatusTexts texts;
    BuildStatusTexts(snapshot, texts);
    for (int line = 0; line < kStatusLineCount; ++line) {
        platform::SetControlText(window, kStatusControlIds[line], texts.lines[line]);
    }
    source.refreshPending = 0;
}

// Queues a refresh request unless one is queued already.
void PostRefreshRequest(StatusSource& source, platform::WindowHandle window) {
    if (source.refreshQueued.exchange(true)) return;
    // Not queued: its window is gone (a new window's opening resets the flag) or
    // its queue is full. Only while it is still the open window may it ask again.
    if (!platform::PostWindowMessage(window, kStatusRefreshMessage, 0, 0) &&
        source.window.load() == window) {
        source.refreshQueued.store(false);
    }
}

// Destroys the window with its timer; from another thread than the window's,
// its own thread is made to destroy it, and this waits until it has.
void CloseDialogWindow(platform::WindowHandle window) {
    // Forget the source first: whatever the window still receives does nothing.
    platform::SetWindowUserData(window, 0);
    if (platform::IsWindowOfThisThread(window)) {
        platform::DestroyWindowNow(window);
    } else if (!platform::SendWindowMessageTimeout(window, kCloseFromOtherThreadMessage, 0, 0,
                                                   kCloseWaitMs) &&
               platform::PostWindowMessage(window, kCloseFromOtherThreadMessage, 0, 0)) {
        // Its thread did not answer in time: the window closes itself when that
        // thread comes back, and its procedure must still be loaded by then.
        platform::PinLibraryModule();
    }
}

}  // namespace

platform::DialogResult ZK_DIALOG_CALLBACK StatusDialogProc(platform::WindowHandle window,
                                                           unsigned message,
                                                           platform::MessageWord word,
                                                           platform::MessageLong value) {
    switch (message) {
        case platform::kInitDialogMessage:
            platform::SetWindowUserData(window, value);
            // The window's first request; nobody else can post to it before it is created.
            if (auto* source = reinterpret_cast<StatusSource*>(value)) {
                source->refreshQueued.store(true);
            }
            platform::PostWindowMessage(window, kStatusRefreshMessage, 0, 0);
            return 1;
        case platform::kCommandMessage: {
            StatusSource* source = SourceOf(window);
            const auto id = static_cast<unsigned>(word & 0xFFFF);
            if (source != nullptr && (id == 1 || id == 2)) {
                source->window.store(nullptr);
                CloseDialogWindow(window);
            }
            return 1;
        }
        case kStatusRefreshMessage: {
            StatusSource* source = SourceOf(window);
            if (source == nullptr) return 1;
            // Taken: the next change posts again. Cleared before the timer's
            // snapshot is read, so that no change goes unseen.
            source->refreshQueued.store(false);
            if (source->refreshPending == 0) {
                platform::SetWindowTimer(window, kRefreshTimerId, 0);
                source->refreshPending = 1;
            }
            return 1;
        }
        case platform::kTimerMessage:
            // The timer is never stopped: every event refreshes while the window lives.
            if (StatusSource* source = SourceOf(window)) Refresh(*source, window);
            return 1;
        case kCloseFromOtherThreadMessage:
            platform::DestroyWindowNow(window);
            return 1;
        default:
            return 0;
    }
}

void OpenStatusWindow(StatusSource& source) {
    CloseStatusWindow(source);
    source.refreshPending = 0;
    source.refreshQueued.store(false);
    const platform::WindowHandle opened = platform::CreateModelessDialog(
        platform::LibraryModule(), kStatusDialog, platform::ForegroundWindow(), StatusDialogProc,
        reinterpret_cast<platform::MessageLong>(&source));
    source.window.store(opened);
    if (opened != nullptr) platform::ShowWindowNormal(opened);
}

void CloseStatusWindow(StatusSource& source) {
    const platform::WindowHandle open = source.window.exchange(nullptr);
    if (open != nullptr) CloseDialogWindow(open);
}

void RequestStatusRefresh(StatusSource& source) {
    const platform::WindowHandle open = source.window.load();
    if (open != nullptr) PostRefreshRequest(source, open);
}

}  // namespace zk
