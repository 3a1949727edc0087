#include "gui/app/WorkerNotifyCallback.h"

#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/kit/StepHandoff.h"
#include "gui/kit/WorkerNotify.h"
#include "gui/shell/MessageBoxes.h"

#include "core/CrashHandler.h"

#include "Kivlang/ADataLock.h"
#include "Kivlang/AHeldWrites.h"
#include "Kivlang/I2KivanoApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <tuple>
#include <utility>

namespace {

// The main window that can take a notification now; user-interface thread.
CMainFrame* LiveMainFrame() {
    CKivanoApp* application = CKivanoApp::GetApp();
    if (application == nullptr)
        return nullptr;
    auto* frame = qobject_cast<CMainFrame*>(application->GetMainWindow());
    return frame != nullptr && !frame->IsClosed() ? frame : nullptr;
}

// On the user-interface thread: the frame's handler, or the answer without a user interface.
void Deliver(std::uint32_t code, void* data) {
    if (CMainFrame* frame = LiveMainFrame())
        frame->OnWorkerNotify(code, data);
    else
        AnswerWithoutUserInterface(code, data);
}

// Before the user interface reads the model for a notification the worker's thread hands over:
// the writes that thread held back reach the model, under the data lock as a reader would find
// them. When another thread holds the lock, it took the lock's first level after the worker let
// go and found them written then.
void WriteHeldForHandover() {
    if (!AHeldWrites::AnyHeld())
        return;
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr) {
        AHeldWrites::WriteAllHeld();
        return;
    }
    const std::unique_lock lock(engine->GetDataLock(), std::try_to_lock);
    if (lock.owns_lock())
        AHeldWrites::WriteAllHeld();
}

// A notification posted ahead of the events waiting on the user-interface thread. The worker
// waits until the event is gone: delivered, or dropped undelivered with the application object.
class NotificationAhead final : public QEvent {
public:
    NotificationAhead(std::function<void()> deliver, std::binary_semaphore& gone)
        : QEvent(EventType()), m_deliver(std::move(deliver)), m_gone(gone) {}
    ~NotificationAhead() override { m_gone.release(); }
    NotificationAhead(const NotificationAhead&) = delete;
    NotificationAhead& operator=(const NotificationAhead&) = delete;

    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void Deliver() const { m_deliver(); }

private:
    std::function<void()> m_deliver;
    std::binary_semaphore& m_gone;
};

} // namespace

bool GoesAheadOfWaitingEvents(std::uint32_t code) {
    // What the last steps of the job asked the windows to draw, the end replaces at once.
    return (code & WorkerNotification::RequestMask) == 0 && (code & WorkerNotification::JobState) != 0 &&
           (code & WorkerNotification::JobEnds) != 0;
}

void PostAheadOfWaitingEvents(QObject& receiver, std::function<void()> deliver, std::binary_semaphore& gone) {
    QCoreApplication::postEvent(&receiver, new NotificationAhead(std::move(deliver), gone),
                                Qt::HighEventPriority);
}

bool DeliverNotificationAhead(QEvent* event) {
    if (event->type() != NotificationAhead::EventType())
        return false;
    static_cast<const NotificationAhead*>(event)->Deliver();
    return true;
}

void DeliverWaitingNotifications(QObject& application) {
    QCoreApplication::sendPostedEvents(&application, NotificationAhead::EventType());
    QCoreApplication::sendPostedEvents(&application, QEvent::MetaCall);
}

void WorkerNotifyCallback(std::uint32_t code, void* data) {
    CKivanoApp* application = CKivanoApp::GetApp();
    if (application == nullptr) {
        AHeldWrites::WriteAllHeld();
        AnswerWithoutUserInterface(code, data);
        return;
    }
    if (QThread::currentThread() == application->thread()) {
        AHeldWrites::WriteAllHeld();
        Deliver(code, data);
        return;
    }
    // A running operation's steps reach the windows at most once per display refresh; what is
    // handed over is waited for. The main window is looked up on its own thread, where it is made
    // and destroyed, so the worker never holds a window that goes away meanwhile.
    StepHandoff& handoff = WorkerStepHandoff();
    const bool phase =
        (code & WorkerNotification::RequestMask) == 0 && (code & WorkerNotification::JobState) != 0;
    const StepHandoff::Handover handover = handoff.Offer(
        code, phase ? static_cast<const PhaseData*>(data) : nullptr, phase && IsReplayRunning());
    // A step left behind writes nothing: its rows reach the model with the next step handed over.
    if (handover.count > 0)
        WriteHeldForHandover();
    if (handover.count == 0)
        return;
    // A phase notification travels with its copy of the phase data; any other with its own
    // record, which the handler may answer into.
    std::array<PhaseData, std::tuple_size_v<decltype(handover.items)>> copies{};
    std::array<void*, std::tuple_size_v<decltype(handover.items)>> records{};
    for (std::size_t i = 0; i < handover.count; ++i) {
        const StepHandoff::Item& item = handover.items[i];
        copies[i] = item.phase;
        records[i] = item.offered && (!phase || data == nullptr) ? data : &copies[i];
    }
    // A job's end goes ahead of the waiting events together with the step left behind before it:
    // their handlers run one after the other, and nothing that the step asked for is drawn between.
    const StepHandoff::Item& last = handover.items[handover.count - 1];
    if (GoesAheadOfWaitingEvents(last.code)) {
        std::binary_semaphore gone(0);
        PostAheadOfWaitingEvents(
            *application,
            [&] {
                // What a handler throws leaves the event once every handler has run, as it
                // would have left the step's own event.
                std::exception_ptr thrown;
                for (std::size_t i = 0; i < handover.count; ++i) {
                    try {
                        Deliver(handover.items[i].code, records[i]);
                    } catch (...) {
                        if (!thrown)
                            thrown = std::current_exception();
                    }
                }
                if (thrown)
                    std::rethrow_exception(thrown);
            },
            gone);
        gone.acquire();
        for (const StepHandoff::Item& item : handover)
            handoff.Handled(item);
        return;
    }
    for (std::size_t i = 0; i < handover.count; ++i) {
        const StepHandoff::Item& item = handover.items[i];
        QMetaObject::invokeMethod(
            application, [code = item.code, record = records[i]] { Deliver(code, record); },
            Qt::BlockingQueuedConnection);
        handoff.Handled(item);
    }
}

bool WaitForOperationSelected(KivObject* operation, int boundMs) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr)
        return false;
    QElapsedTimer clock;
    clock.start();
    // The operation is the worker's head job before the worker has finished taking it, and a
    // run is refused until then: the wait lasts until the worker is idle again.
    while (!engine->IsOperationSelected(operation) || !engine->IsIdle() || !engine->NoGUIRequestPending()) {
        if (clock.elapsed() > boundMs)
            return false;
        QEventLoop slice;
        QTimer::singleShot(10, &slice, &QEventLoop::quit);
        slice.exec();
    }
    return true;
}

void InstallDesktopDisplayLastErrorHook() {
    InstallDisplayLastErrorHook([](const std::string& text, const std::string& caption, bool withLastError) {
        const int error = errno;
        std::string shown = text;
        if (withLastError)
            shown += "\n\n" + std::string(std::strerror(error));
        auto show = [shown, caption] {
            ShowMessageBox(shown, caption, MessageBoxIcon::Error, MessageBoxButtons::Ok);
        };
        // Another thread (the worker polling a plug-in) does not wait for the user: the box is
        // shown on the GUI thread.
        CKivanoApp* app = CKivanoApp::GetApp();
        if (app != nullptr && QThread::currentThread() != app->thread()) {
            app->GetIdle().PostTask(std::move(show));
            return;
        }
        show();
    });
}
