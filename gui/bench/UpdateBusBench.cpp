// The update bus's cost per worker step: NotifyAll of hint 400 to 27 groups of 1 to 10 listeners
// (the panes of the main window), beside as many direct std::function calls of the same
// listeners. The group sizes come from a seeded generator.

#include "gui/kit/UpdateManager.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kGroups = 27;

// Both benchmarks build their own instance, and the fixed seed gives them the same group sizes, so
// they call the same number of listeners.
struct Listeners {
    std::int64_t sum = 0;
    std::vector<int> windows;
    std::vector<int> sizes;
    Listeners() {
        std::mt19937 generator(20261214);
        std::uniform_int_distribution<int> size(1, 10);
        for (int group = 0; group < kGroups; ++group)
            sizes.push_back(size(generator));
        int total = 0;
        for (int count : sizes)
            total += count;
        // Sized once, before any element's address is handed out as a listener's key; growing the
        // vector later could move the elements and leave those pointers dangling.
        windows.resize(static_cast<std::size_t>(total));
    }
    // The callback captures this, so the object must stay in place and outlive every copy. With
    // hint 400 and a non-null object, each call adds 401 to the sum.
    UpdateCallback Callback() {
        return [this](const void*, std::int64_t hint, void* object) {
            sum += hint + (object != nullptr ? 1 : 0);
        };
    }
};

void BM_NotifyAllHint400(benchmark::State& state) {
    Listeners listeners;
    // Declared after the listeners and before the groups: destruction runs in reverse, so the
    // controllers go first, then the bus, then the callbacks' target.
    UpdateManagerImpl bus;
    std::vector<std::unique_ptr<UpdateController>> groups;
    // Runs on across the groups, giving each listener a distinct address.
    std::size_t window = 0;
    for (int count : listeners.sizes) {
        groups.push_back(std::make_unique<UpdateController>(bus));
        for (int i = 0; i < count; ++i)
            groups.back()->AddListener(&listeners.windows[window++], listeners.Callback());
    }
    // Only its non-null address matters to the callbacks; the value is not read.
    int arguments = 0;
    for (auto _ : state)
        bus.NotifyAll(HintWorkerNotify, &arguments);
    benchmark::DoNotOptimize(listeners.sum);
    state.counters["listeners"] = static_cast<double>(listeners.windows.size());
}
BENCHMARK(BM_NotifyAllHint400);

void BM_DirectCallsPeer(benchmark::State& state) {
    Listeners listeners;
    std::vector<std::function<void(const void*, std::int64_t, void*)>> calls;
    for (std::size_t i = 0; i < listeners.windows.size(); ++i)
        calls.push_back(listeners.Callback());
    int arguments = 0;
    for (auto _ : state)
        for (const auto& call : calls)
            call(nullptr, HintWorkerNotify, &arguments);
    benchmark::DoNotOptimize(listeners.sum);
    state.counters["listeners"] = static_cast<double>(listeners.windows.size());
}
BENCHMARK(BM_DirectCallsPeer);

} // namespace
