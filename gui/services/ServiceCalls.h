#pragma once
// How the remote-control service's connection threads get work done on the threads that own the
// model and the windows: a call hands its task to the other thread's queue and waits, with no
// time-out, until the task has run there; the task's result or exception becomes the call's.
// A call is answered in every case: when its task is dropped unrun (the queue is destroyed at
// exit) it fails with "The application ended before the call was carried out", and when the
// service closes it fails with the closing text, as does every call made afterwards, unless its
// task runs already: the task may write into the caller's result, so the call waits for it.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class ServiceCalls {
public:
    // Hands a function to another thread's queue (it must run it once, or drop it).
    using Post = std::function<void(std::function<void()>)>;

    // Runs the task through `post` and waits for it; the task's result, or its exception thrown
    // again here. Never on the thread that `post` hands to: it would wait for itself.
    template <typename R> R Run(const Post& post, std::function<R()> task);

    // Fails every waiting call whose task has not started with `message` (as std::runtime_error),
    // and every later call at once. Any thread.
    void CloseAll(const std::string& message);
    bool IsClosed() const;
    // How many calls wait for their tasks now.
    std::size_t WaitingCount() const;

    // The failure of a call whose task was dropped unrun.
    static constexpr const char* DroppedText = "The application ended before the call was carried out";

private:
    struct Waiting {
        virtual ~Waiting() = default;
        // Answers with the failure unless the task has started: a running task answers itself.
        virtual void Close(std::exception_ptr error) = 0;
    };
    template <typename R> struct Call;
    template <typename R> struct Runner;

    void Forget(const Waiting* call);

    mutable std::mutex m_lock;
    bool m_closed = false;
    std::string m_closeMessage;
    std::vector<std::shared_ptr<Waiting>> m_waiting;
};

template <typename R> struct ServiceCalls::Call : ServiceCalls::Waiting {
    explicit Call(std::function<R()> work) : task(std::move(work)) {}

    // Answers once: false when the call was answered before.
    template <typename Setter> bool Answer(Setter&& set) {
        std::lock_guard<std::mutex> hold(lock);
        if (answered)
            return false;
        answered = true;
        set();
        return true;
    }
    void Fail(std::exception_ptr error) {
        Answer([&] { promise.set_exception(error); });
    }
    void Close(std::exception_ptr error) override {
        std::lock_guard<std::mutex> hold(lock);
        if (answered || started)
            return;
        answered = true;
        promise.set_exception(error);
    }
    void RunTask() {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (answered)
                return; // closed before the other thread came to it
            started = true;
        }
        try {
            if constexpr (std::is_void_v<R>) {
                task();
                Answer([&] { promise.set_value(); });
            } else {
                R result = task();
                Answer([&] { promise.set_value(std::move(result)); });
            }
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    std::mutex lock;
    bool answered = false;
    bool started = false;
    std::promise<R> promise;
    std::function<R()> task;
};

// What the other thread's queue holds: runs the call's task, and answers the call when the
// queue drops it unrun.
template <typename R> struct ServiceCalls::Runner {
    explicit Runner(std::shared_ptr<Call<R>> c) : call(std::move(c)) {}
    ~Runner() { call->Fail(std::make_exception_ptr(std::runtime_error(DroppedText))); }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    std::shared_ptr<Call<R>> call;
};

template <typename R> R ServiceCalls::Run(const Post& post, std::function<R()> task) {
    auto call = std::make_shared<Call<R>>(std::move(task));
    std::future<R> future = call->promise.get_future();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closed)
            throw std::runtime_error(m_closeMessage);
        m_waiting.push_back(call);
    }
    struct Forgetting {
        ServiceCalls& calls;
        const Waiting* call;
        ~Forgetting() { calls.Forget(call); }
    } forgetting{*this, call.get()};
    {
        auto runner = std::make_shared<Runner<R>>(call);
        post([runner] { runner->call->RunTask(); });
    } // from here the queue holds the only runner: dropping it answers the call
    return future.get();
}
