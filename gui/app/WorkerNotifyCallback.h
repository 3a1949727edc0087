#pragma once
// The desktop's side of the engine: the callback through which the worker hands every
// notification to the main window, and the box of DisplayLastError.
//
//   StartKivanoWorker(WorkerNotifyCallback, std::make_unique<KivanoWinGUIApp>());
//   InstallDesktopDisplayLastErrorHook();

#include <cstdint>

class KivObject;

// Hands the notification to the application's main window and returns when its handler has
// run; the worker waits meanwhile, while the user-interface thread keeps handling events. From
// the worker's own thread, a running operation's steps are paced to the display's refresh
// (WorkerStepHandoff, StepHandoff.h): a step left behind returns at once, and reaches the window
// with the next one or before the next notification of another kind. While
// no main window exists (before it is made, or after it was closed or destroyed) a state change
// is dropped and a dialog request gets the answer it would get without a user interface
// (cancelled), filled in here; standard input is never read. Any thread.
void WorkerNotifyCallback(std::uint32_t code, void* data);

// Waits until the engine has selected the operation and its worker is idle again, handling events
// in 10 ms slices meanwhile (the worker may hand notifications to this thread while it selects);
// false after `boundMs`.
// User-interface thread.
bool WaitForOperationSelected(KivObject* operation, int boundMs);

// Makes DisplayLastError show an error box: the text, and with the flag an empty line and the
// system's description of errno. Called on another thread, it posts the box to the GUI thread
// and returns at once.
void InstallDesktopDisplayLastErrorHook();
