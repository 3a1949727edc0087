#pragma once
// AppIdle: the application's idle processing and its task queue, through which any thread hands
// work to the user-interface thread. The application object (CKivanoApp) owns one and runs its
// passes; the idle functions and tasks of the windows come through it.
//
//   1. When the event loop is about to wait, an idle pass runs with the count 0; while a pass
//      answers true, the next one follows at once with the count one higher.
//   2. A pass runs the idle functions of its count (one of a higher count asks for the next pass),
//      then at most one queued task, the newest; the application adds its own work after them.
//   3. An event from the loop (other than painting) ends the idle period: the next wait starts
//      again at 0.
//   4. No pass runs while a message box is open. An exception that leaves a pass is logged
//      ("Error in idle processing"), and the passes go on while tasks wait.
//
// User-interface thread, but for PostTask and PostTaskDeferred, which any thread may call.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QEvent;
class QObject;
class QTimer;

class AppIdle {
public:
    // The idle processing of `owner` (the application object), whose thread runs the passes;
    // `pass` is one whole pass (CKivanoApp::OnIdle): step 2 and the application's own work.
    AppIdle(QObject& owner, std::function<bool(long count)> pass);
    // Destroys the queued tasks without running them.
    ~AppIdle();
    AppIdle(const AppIdle&) = delete;
    AppIdle& operator=(const AppIdle&) = delete;

    // Registers a function that runs on the idle pass of that count; the id it is known by.
    std::int64_t AddIdleFunction(int idleCount, std::function<bool()> callback);
    // Removes the function with this id; nothing when there is none.
    void RemoveIdleFunction(std::int64_t id);
    std::size_t GetIdleFunctionCount() const { return m_idleFunctions.size(); }
    // Queues a task for a later idle pass; the newest task runs first. Any thread.
    void PostTask(std::function<void()> task);
    // Queues a task that queues the task again when it runs: it runs at the earliest on the
    // second pass from now, after what arrives in between. Any thread.
    void PostTaskDeferred(std::function<void()> task);
    std::size_t GetTaskCount() const { return m_taskCount.load(); }

    // Step 2 of a pass: the idle functions of the count, then the newest task; true when more
    // idle processing is wanted at once. Exceptions of the functions and the task leave it (an
    // empty function throws std::bad_function_call).
    bool RunFunctionsAndTask(long count);
    // Step 3: whether an event that the loop delivers to the receiver ends the idle period, and
    // the start of a new period after it.
    bool EndsIdlePeriod(const QObject* receiver, const QEvent& event) const;
    void RestartIdlePeriod();
    // Wakes the event loop of the user-interface thread for a pass; any thread. The wake event
    // is of this type; the owner takes it as handled.
    void Wake();
    static int WakeEventType();

    // Keeps the event loop and idle processing going until the engine is idle; with `pump`
    // false it only waits. Takes the engine's changed flag first and returns at once when the
    // engine is idle; an exit request of the engine, or `quitRequested` answering true, ends
    // the wait too.
    void WaitForEngineIdle(bool pump, const std::function<bool()>& quitRequested);

private:
    struct IdleFunction {
        std::int64_t id;
        int idleCount;
        std::function<bool()> callback;
    };

    void RunIdlePass();

    QObject& m_owner;
    std::function<bool(long)> m_pass;
    std::vector<IdleFunction> m_idleFunctions;
    std::mutex m_taskLock;
    std::deque<std::function<void()>> m_tasks;
    std::atomic<std::size_t> m_taskCount{0};
    std::unique_ptr<QTimer> m_idleTimer;
    std::unique_ptr<QTimer> m_engineWaitTimer;
    bool m_idleWanted = true;
    long m_idleCount = 0;
};

// The application's WaitForEngineIdle (AppIdle::WaitForEngineIdle, ended by a quit of the
// application as well); without an application object it only waits for the engine.
// User-interface thread.
void WaitForEngineIdle(bool pump);
