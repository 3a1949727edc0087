// One idle pass of the operation toolbars' update over 20 bars (each with its nineteen buttons,
// asking the engine what it allows and the replay where it stands, touching a button only when its
// state changed), beside setting the same button states on the same actions directly (the peer:
// what an update costs that asks nothing and sets everything). The engine is a worker without a
// thread or a model, the replay a fixed one. The ratio is the price of asking the engine and of
// comparing before setting. Run with --benchmark_filter=OperationToolBar.

#include "gui/bench/GuiBenchSupport.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/ReplayInterface.h"

#include "Kivlang/AWorker.h"

#include <QMainWindow>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kBars = 20;

class FixedReplay : public ReplayInterface {
public:
    bool IsEnabled() const override { return true; }
    bool IsBusy() const override { return false; }
    bool CanStepForward() override { return true; }
    int GetPosition() const override { return 3; }
    int GetMaximum() const override { return 9; }
    void PlayTo(int) override {}
    void Stop() override {}
    void SeekTo(int) override {}
    bool Update() override { return false; }
    void SetSteps(int, int) override {}
};

struct Bars {
    Bars() {
        for (int i = 0; i < kBars; ++i) {
            OperationToolBarServices services;
            services.engine = &worker;
            services.replay = [this] { return &replay; };
            services.loadState = [] { return WorkerProtocol::NoModel; };
            bars.push_back(new COperationToolBar(200 + i, &window, std::move(services)));
            // Half of them as the main window's operation bar, half as its replay bar.
            bars.back()->SetVisibleButtons(i % 2 == 0 ? std::vector<int>{1626, 1601, 1602, 1603, 1606}
                                                      : std::vector<int>{1613, 1612, 1614, 1616});
        }
    }
    // The application object and the libraries come before the window and the engine.
    bool started = (guibench::App(), guibench::StartModules(), true);
    AWorker worker;
    FixedReplay replay;
    QMainWindow window;
    std::vector<COperationToolBar*> bars;
};

Bars& TheBars() {
    static Bars bars;
    return bars;
}

void BM_OperationToolBarIdlePass(benchmark::State& state) {
    Bars& all = TheBars();
    for (auto _ : state)
        for (COperationToolBar* bar : all.bars)
            benchmark::DoNotOptimize(bar->UpdateButtons());
}
BENCHMARK(BM_OperationToolBarIdlePass)->Unit(benchmark::kMicrosecond);

void BM_OperationToolBarPeerDirectActionStates(benchmark::State& state) {
    Bars& all = TheBars();
    const QString execute = QStringLiteral("Execute ");
    for (auto _ : state) {
        for (COperationToolBar* bar : all.bars) {
            const std::set<int>& visible = bar->GetVisibleCommands();
            for (const int id : COperationToolBar::CommandOrder())
                bar->GetAction(id)->setVisible(visible.count(id) != 0);
            for (const int id : {1606, 1602, 1603, 1604, 1613, 1612, 1614, 1616, 1601})
                bar->GetAction(id)->setEnabled(true);
            bar->GetAction(1602)->setText(execute);
            benchmark::DoNotOptimize(bar);
        }
    }
}
BENCHMARK(BM_OperationToolBarPeerDirectActionStates)->Unit(benchmark::kMicrosecond);

} // namespace
