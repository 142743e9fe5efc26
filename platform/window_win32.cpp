/*
 * Carries out the platform window calls with the ANSI Win32 functions, passing handles and values
 * straight through and keeping no state between calls.
 */
#include "platform/window.h"

namespace zk::platform {

// True means the message was queued, not that the window has handled it.
bool PostWindowMessage(WindowHandle window, unsigned message, MessageWord word, MessageLong value) {
    return PostMessageA(window, message, word, value) != FALSE;
}

// The procedure's own result is dropped; true says only that it answered in time. For a window of
// the calling thread, Windows calls the procedure directly and the timeout does not apply.
bool SendWindowMessageTimeout(WindowHandle window, unsigned message, MessageWord word,
                              MessageLong value, unsigned timeoutMs) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, message, word, value, SMTO_NORMAL, timeoutMs, &result) != 0;
}

WindowHandle CreateModelessDialog(ModuleHandle module, const DialogDescription& dialog,
                                  WindowHandle owner, DialogProcedure procedure,
                                  MessageLong parameter) {
    return CreateDialogParamA(module, MAKEINTRESOURCEA(dialog.resourceId), owner, procedure,
                              parameter);
}

void ShowWindowNormal(WindowHandle window) { ShowWindow(window, SW_SHOWNORMAL); }

WindowHandle ForegroundWindow() { return GetForegroundWindow(); }

// Windows refuses this from a thread other than the one that created the window, and the result is
// then false.
bool DestroyWindowNow(WindowHandle window) { return DestroyWindow(window) != FALSE; }

bool IsWindowOfThisThread(WindowHandle window) {
    // A dead handle yields thread 0, which matches no running thread, so the answer is false.
    return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

void SetWindowUserData(WindowHandle window, MessageLong value) {
    SetWindowLongPtrA(window, GWLP_USERDATA, value);
}

MessageLong GetWindowUserData(WindowHandle window) {
    return GetWindowLongPtrA(window, GWLP_USERDATA);
}

void SetWindowTimer(WindowHandle window, uintptr_t timerId, unsigned intervalMs) {
    // With no callback, expiry arrives as WM_TIMER at the window's procedure; repeating an
    // identifier replaces that timer.
    SetTimer(window, timerId, intervalMs, nullptr);
}

void SetControlText(WindowHandle window, int controlId, const char* text) {
    SetDlgItemTextA(window, controlId, text);
}

void ShowMessageBox(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

}  // namespace zk::platform
