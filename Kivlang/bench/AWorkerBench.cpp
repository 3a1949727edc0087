// The worker's responsiveness and the macro interpreter's throughput:
//   - a function queued by another thread, until it has run on the worker thread (an idle worker
//     is woken, it does not wait out its 50 ms nap);
//   - a request of the user interface's thread, until its notification arrives;
//   - macro lines scanned and executed per second.

#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/Parser/ACommandParser.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace {

// An application whose load and close do nothing.
class QuietApp : public KivlangApp {
public:
    KivFolder* GetGlobalFolder() override { return nullptr; }
    KivFolder* GetSettingsRoot(bool) override { return nullptr; }
    int LoadModel(AWorkerControl*, const ACollectedStr&, const IADataList*) override { return 1; }
    int CloseModel(AWorkerControl*) override { return 1; }
    bool AcceptsCall(EngineCall, KivObject*, std::string_view) override { return true; }
};

// Counts notifications of one code and lets a thread wait for the next one.
class Signal {
public:
    void Raise() {
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        m_raised.notify_all();
    }
    void WaitFor(long count) {
        std::unique_lock lock(m_mutex);
        m_raised.wait(lock, [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_raised;
    long m_count = 0;
};

void BM_QueuedFunctionLatency(benchmark::State& state) {
    AWorker worker;
    worker.StartThread(nullptr);
    Signal ran;
    long count = 0;
    for (auto _ : state) {
        worker.PostFunction([&] { ran.Raise(); }, 0);
        ran.WaitFor(++count);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueuedFunctionLatency)->UseRealTime();

void BM_LoadRequestRoundTrip(benchmark::State& state) {
    AWorker worker;
    worker.SetApplication(std::make_unique<QuietApp>());
    Signal ended;
    worker.StartThread([&](std::uint32_t code, void*) {
        if (code == (WorkerNotification::JobState | WorkerNotification::LoadEnd))
            ended.Raise();
    });
    long count = 0;
    for (auto _ : state) {
        if (worker.LoadModelFile("/bench/model.kiv", "") != 0) {
            state.SkipWithError("load refused");
            break;
        }
        ended.WaitFor(++count);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadRequestRoundTrip)->UseRealTime();

void BM_MacroLines(benchmark::State& state) {
    AWorker worker;
    const int lines = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "   // step " + std::to_string(i) + " of the protocol\n";
    for (auto _ : state) {
        MacroFrame frame;
        frame.PushSource(std::make_unique<AMacroSource>(text, 0));
        while (worker.GetCommandParser().ExecuteMacroCommand(frame, true) != 0) {
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_MacroLines)->Arg(1000)->Arg(100000);

} // namespace
