#pragma once
// The desktop's side of the engine: the callback through which the worker hands every
// notification to the main window, and the box of DisplayLastError.
//
//   StartKivanoWorker(WorkerNotifyCallback, std::make_unique<KivanoWinGUIApp>());
//   InstallDesktopDisplayLastErrorHook();

#include <cstdint>
#include <functional>
#include <semaphore>

class KivObject;
class QEvent;
class QObject;

// Hands the notification to the application's main window and returns when its handler has
// run; the worker waits meanwhile, while the user-interface thread keeps handling events. A job's
// end goes ahead of the events already waiting there (the paints and layouts of its last steps,
// whose state the end replaces at once); every other notification comes after them. From
// the worker's own thread, a running operation's steps are paced to the display's refresh
// (WorkerStepHandoff, StepHandoff.h): a step left behind returns at once, and reaches the window
// with the next one or before the next notification of another kind. While
// no main window exists (before it is made, or after it was closed or destroyed) a state change
// is dropped and a dialog request gets the answer it would get without a user interface
// (cancelled), filled in here; standard input is never read. Any thread.
void WorkerNotifyCallback(std::uint32_t code, void* data);

// Whether the notification goes ahead of the events waiting on the user-interface thread: a
// job's end (not a dialog request, not a step).
bool GoesAheadOfWaitingEvents(std::uint32_t code);

// Posts `deliver` to the receiver's thread ahead of the events waiting there and returns at once;
// `gone` is released once it has run, or when it is dropped undelivered (the receiver destroyed
// first). The receiver's event handler runs it through DeliverNotificationAhead. Any thread.
void PostAheadOfWaitingEvents(QObject& receiver, std::function<void()> deliver, std::binary_semaphore& gone);

// In the receiver's event handler (the application object's): true when the event was one that
// PostAheadOfWaitingEvents posted, now run. User-interface thread.
bool DeliverNotificationAhead(QEvent* event);

// Delivers the notifications that wait for the application object, and only those (not the
// paints or the other events waiting there): while the way down waits for the worker, which
// waits for them. User-interface thread.
void DeliverWaitingNotifications(QObject& application);

// Waits until the engine has selected the operation and its worker is idle again, handling events
// in 10 ms slices meanwhile (the worker may hand notifications to this thread while it selects);
// false after `boundMs`.
// User-interface thread.
bool WaitForOperationSelected(KivObject* operation, int boundMs);

// Makes DisplayLastError show an error box: the text, and with the flag an empty line and the
// system's description of errno. Called on another thread, it posts the box to the GUI thread
// and returns at once.
void InstallDesktopDisplayLastErrorHook();
