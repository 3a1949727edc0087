// Work handed to the user-interface thread: tasks posted from four threads and run by idle
// passes of the application object, beside Qt's own queued calls (QMetaObject::invokeMethod
// with a queued connection) of the same work. Each run posts 4 x 2,500 tasks and runs the event
// loop until all are done; the benchmark reports both rates of the fastest runs and the ratio
// Kivano / peer of their times.

#include "gui/app/CKivanoApp.h"
#include "gui/bench/GuiBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kTasksPerThread = 2500;

using guibench::App;

// Seconds for one run: the threads post through `post`, the loop runs until every task ran.
template <typename Post> double RunOnce(Post post) {
    CKivanoApp& app = App();
    int done = 0;
    const auto work = [&done] {
        if (++done == kThreads * kTasksPerThread)
            QCoreApplication::quit();
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < kTasksPerThread; ++i)
                post(app, work);
        });
    app.exec();
    for (std::thread& poster : posters)
        poster.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PostedTasksVsQueuedInvoke(benchmark::State& state) {
    double own = 1e300;
    double peer = 1e300;
    for (auto _ : state) {
        own = std::min(own, RunOnce([](CKivanoApp& app, auto work) { app.GetIdle().PostTask(work); }));
        peer = std::min(peer, RunOnce([](CKivanoApp& app, auto work) {
                            QMetaObject::invokeMethod(&app, work, Qt::QueuedConnection);
                        }));
    }
    const double tasks = kThreads * kTasksPerThread;
    state.counters["kivano_tasks_per_s"] = tasks / own;
    state.counters["invoke_tasks_per_s"] = tasks / peer;
    state.counters["ratio"] = own / peer;
}
BENCHMARK(BM_PostedTasksVsQueuedInvoke)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
