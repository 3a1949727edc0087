/*
 * Runs work on the user-interface thread while the event loop has nothing else to do, and lets
 * other threads hand work to it. When the loop is about to block and m_idleWanted is set, a zero
 * timer is started; its timeout runs one pass, whose answer either starts the timer again or
 * clears m_idleWanted until RestartIdlePeriod sets it. The task queue is guarded by m_taskLock,
 * while the idle functions, the timers and the pass count have no lock and belong to the
 * user-interface thread. WaitForEngineIdle is a separate loop that blocks its caller until the
 * engine is idle.
 */
#include "gui/app/AppIdle.h"

#include "gui/app/CKivanoApp.h"
#include "gui/shell/MessageBoxes.h"

#include "Kivlang/I2KivanoApp.h"
#include "core/CrashHandler.h"
#include "core/LogSystem.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

// One counter serves the whole process. The first id is 0, so 0 cannot stand for "no function".
std::atomic<std::int64_t> g_nextIdleFunctionId{0};

// Events that do not end an idle period: painting.
bool IsPaintEvent(const QEvent& event) {
    const QEvent::Type type = event.type();
    return type == QEvent::Paint || type == QEvent::UpdateRequest || type == QEvent::UpdateLater;
}

} // namespace

AppIdle::AppIdle(QObject& owner, std::function<bool(long count)> pass)
    : m_owner(owner), m_pass(std::move(pass)), m_idleTimer(std::make_unique<QTimer>()),
      m_engineWaitTimer(std::make_unique<QTimer>()) {
    // Single-shot, so that each pass decides whether another one follows.
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(0);
    QObject::connect(m_idleTimer.get(), &QTimer::timeout, &owner, [this] { RunIdlePass(); });
    // Nothing is connected to this timer: its timeouts serve only to wake a waiting loop.
    m_engineWaitTimer->setInterval(10);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(owner.thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &owner, [this] {
            if (m_idleWanted && !m_idleTimer->isActive())
                m_idleTimer->start();
        });
}

AppIdle::~AppIdle() {
    std::lock_guard lock(m_taskLock);
    m_tasks.clear();
    m_taskCount = 0;
}

int AppIdle::WakeEventType() {
    // Registered once, at the first call; the initialisation of a local static is thread-safe, so
    // every thread gets the same type.
    static const int type = QEvent::registerEventType();
    return type;
}

bool AppIdle::RunFunctionsAndTask(long count) {
    bool result = false;
    bool more = false;
    // With functions of the counts 0 and 3, pass 0 runs the first, passes 1 and 2 run none but ask
    // for more, and pass 3 runs the second. A callback that answers true gets another pass, but is
    // not itself called again before the count returns to its own.
    for (std::size_t i = 0; i < m_idleFunctions.size(); ++i) {
        const IdleFunction& function = m_idleFunctions[i];
        if (function.idleCount == count) {
            if (function.callback())
                more = true;
        } else if (function.idleCount > count) {
            more = true;
        }
    }
    if (more)
        result = true;

    // The atomic count spares a pass without tasks the lock; the queue itself is checked again
    // under it.
    if (m_taskCount.load() > 0) {
        std::function<void()> task;
        bool taken = false;
        {
            std::lock_guard lock(m_taskLock);
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.back());
                m_tasks.pop_back();
                --m_taskCount;
                taken = true;
            }
        }
        if (taken) {
            result = true;
            // Run outside the lock, because the task may call PostTask, which takes the same
            // mutex.
            task();
        }
    }
    return result;
}

std::int64_t AppIdle::AddIdleFunction(int idleCount, std::function<bool()> callback) {
    const std::int64_t id = g_nextIdleFunctionId++;
    // This does not wake the loop: a function whose count has already passed waits for the next
    // idle period.
    m_idleFunctions.push_back({id, idleCount, std::move(callback)});
    return id;
}

void AppIdle::RemoveIdleFunction(std::int64_t id) {
    const auto found = std::find_if(m_idleFunctions.begin(), m_idleFunctions.end(),
                                    [id](const IdleFunction& function) { return function.id == id; });
    if (found != m_idleFunctions.end())
        m_idleFunctions.erase(found);
}

void AppIdle::PostTask(std::function<void()> task) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_taskLock);
        // Read under the same lock as the push, so that of several threads posting at once only
        // the one that found the queue empty wakes the loop.
        wasEmpty = m_tasks.empty();
        m_tasks.push_back(std::move(task));
        ++m_taskCount;
    }
    // While the queue holds tasks the idle passes go on by themselves; the first task wakes
    // the event loop.
    if (wasEmpty)
        Wake();
}

void AppIdle::PostTaskDeferred(std::function<void()> task) {
    PostTask([this, task = std::move(task)] { PostTask(task); });
}

void AppIdle::Wake() {
    // Posting is allowed from any thread, and Qt deletes the event after delivery. It is not a
    // paint event, so EndsIdlePeriod answers true for it.
    QCoreApplication::postEvent(&m_owner, new QEvent(static_cast<QEvent::Type>(WakeEventType())));
}

// The early return leaves m_idleWanted and the count as they are, so the same pass is still due
// later.
void AppIdle::RunIdlePass() {
    // No idle work while a message box waits for the user: the passes go on after it.
    if (GetOpenMessageBoxCount() > 0)
        return;
    bool more = true;
    try {
        // The count goes up before the pass runs. A restart during the pass therefore keeps its 0,
        // and a pass that throws is not repeated in the same period.
        more = m_pass(m_idleCount++);
    } catch (...) {
        const std::string text = GetCurrentExceptionMessage().value_or("Unknown error (*)");
        LogSystem::Instance().Log("UI", "\nError in idle processing: " + text + "\n", LogCritical);
        more = m_taskCount.load() > 0;
    }
    if (more)
        m_idleTimer->start();
    else
        m_idleWanted = false;
}

bool AppIdle::EndsIdlePeriod(const QObject* receiver, const QEvent& event) const {
    // The idle timer's own event starts each pass; if it ended the period, the count would return
    // to 0 every time and functions of higher counts would never run.
    return receiver != m_idleTimer.get() && receiver != m_engineWaitTimer.get() && !IsPaintEvent(event);
}

void AppIdle::RestartIdlePeriod() {
    // The timer is left to the aboutToBlock handler, so a burst of events leads to one new period,
    // not to a pass after each event.
    m_idleWanted = true;
    m_idleCount = 0;
}

void AppIdle::WaitForEngineIdle(bool pump, const std::function<bool()>& quitRequested) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr)
        return;
    // Taking the changed flag clears the engine's idle word too: whether it was idle is read first.
    const bool idle = engine->IsIdle();
    engine->TakeChangedFlag();
    if (idle)
        return;
    if (pump)
        m_engineWaitTimer->start(); // wakes the loop to look at the engine again
    while (!engine->IsIdle()) {
        // Leaving here means the engine may still be busy, so a caller cannot take its idleness
        // for granted on return.
        if (engine->IsExitRequested() || quitRequested())
            break;
        // Handlers of other events run inside this call, so the caller's state may have changed
        // when the wait ends.
        if (pump)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pump)
        m_engineWaitTimer->stop();
}

void WaitForEngineIdle(bool pump) {
    if (CKivanoApp* app = CKivanoApp::GetApp()) {
        app->GetIdle().WaitForEngineIdle(pump, [app] { return app->IsQuitRequested(); });
        return;
    }
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr)
        return;
    const bool idle = engine->IsIdle();
    engine->TakeChangedFlag();
    if (idle)
        return;
    // Without an application there is no quit to ask about and no timer to wake a loop, so the
    // engine is polled every 10 milliseconds whatever the value of pump.
    while (!engine->IsIdle() && !engine->IsExitRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
