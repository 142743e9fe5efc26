// The few window-system calls of the status window. On Windows these are the
// Win32 calls themselves; natively a small layer of our own stands in for them
// with the same behaviour the status window relies on: one message queue per
// thread, posting without waiting, window timers that restart when set again,
// control texts, and destroying a window dropping its queued messages and timers.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zk::platform {

#if defined(_WIN32)
using WindowHandle = HWND;
using ModuleHandle = HINSTANCE;
using MessageWord = WPARAM;
using MessageLong = LPARAM;
using DialogResult = INT_PTR;
#define ZK_DIALOG_CALLBACK CALLBACK
#else
struct NativeWindow;
// Natively a number that is never reused, in pointer form; never dereferenced.
using WindowHandle = NativeWindow*;
using ModuleHandle = void*;
using MessageWord = uintptr_t;
using MessageLong = intptr_t;
using DialogResult = intptr_t;
#define ZK_DIALOG_CALLBACK
#endif

using DialogProcedure = DialogResult(ZK_DIALOG_CALLBACK*)(WindowHandle, unsigned, MessageWord,
                                                          MessageLong);

constexpr unsigned kInitDialogMessage = 0x0110;  // WM_INITDIALOG
constexpr unsigned kCommandMessage = 0x0111;     // WM_COMMAND
constexpr unsigned kTimerMessage = 0x0113;       // WM_TIMER

// Queues a message for the window's thread; never waits. False if it was not queued.
bool PostWindowMessage(WindowHandle window, unsigned message, MessageWord word, MessageLong value);

// Delivers a message on the window's own thread and waits at most timeoutMs for it.
bool SendWindowMessageTimeout(WindowHandle window, unsigned message, MessageWord word,
                              MessageLong value, unsigned timeoutMs);

// One control of a dialog: its identifier (-1 for a label) and its first text.
struct DialogControl {
    int id;
    const char* text;
};

// A dialog as its owner describes it. On Windows the module's template
// `resourceId` is made; natively the caption and controls given here.
struct DialogDescription {
    int resourceId;
    const char* caption;
    const DialogControl* controls;
    int controlCount;
};

// A modeless dialog; `procedure` receives the init message with `parameter`
// before this returns. Null on failure.
WindowHandle CreateModelessDialog(ModuleHandle module, const DialogDescription& dialog,
                                  WindowHandle owner, DialogProcedure procedure,
                                  MessageLong parameter);
void ShowWindowNormal(WindowHandle window);
WindowHandle ForegroundWindow();
bool DestroyWindowNow(WindowHandle window);     // only on the window's own thread
bool IsWindowOfThisThread(WindowHandle window);

// One pointer-sized value kept with the window.
void SetWindowUserData(WindowHandle window, MessageLong value);
MessageLong GetWindowUserData(WindowHandle window);

// Creates, or restarts when it exists, timer `timerId` of the window.
void SetWindowTimer(WindowHandle window, uintptr_t timerId, unsigned intervalMs);
void SetControlText(WindowHandle window, int controlId, const char* text);

// A modal box with an OK button and no owner; returns when it is dismissed.
void ShowMessageBox(const char* text, const char* caption);

}  // namespace zk::platform
