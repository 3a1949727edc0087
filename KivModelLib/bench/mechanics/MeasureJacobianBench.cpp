// Kinematic measures per time step, on models built in memory as a load leaves them.
//
// BM_MeasurePassWithJacobians: one position and one velocity pass over M measures (linear and
// rotational, between nodes of 50 segments picked by a seeded generator), then the probed frame
// Jacobians and the segment blocks of every measure; M from 100 to 5,000. Each run also times
// the 100-measure model and prints the ratio of the time per measure to it
// ("per_measure_vs_100"): the step must stay linear in the number of measures.
//
// BM_OrganiserJacobians: the Jacobians of an organiser over k linear measures (2·k frames): the
// sub-measures' probing and the organiser's gathering per step, with the ratio of the time per
// frame to that of one sub-measure ("per_frame_vs_2").

#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinMeasureOrg.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Starts Kivano unless another benchmark of the program has; shuts down what it started.
struct Started {
    Started() : own(!IsKivanoStarted()) {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        if (own)
            KivanoStartup(modules);
    }
    ~Started() {
        if (own && IsKivanoStarted())
            KivanoShutdown();
    }
    bool own;
};

MemberSpec Optional() {
    return MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
}

// 50 segments with two nodes each, and measures between nodes: what a load leaves configured.
class MeasureModel {
public:
    MeasureModel(int linearMeasures, int rotationalMeasures, int organised)
        : m_main(std::make_unique<KivMainFolder>(nullptr, ACollectedStr::Collect("Main"), Optional())) {
        KivTreeRoots::SetModelRoot(m_main.get());
        std::vector<KivRefFrame*> frames;
        for (int i = 0; i < 50; ++i) {
            auto* seg = CreateMember<KivSeg>(m_main.get(), ("Seg" + std::to_string(i)).c_str(),
                                             InitDemand::Optional, EvalMoment::Const);
            seg->GetMassMember().Data()[0] = 1.0;
            for (int k = 0; k < 3; ++k)
                seg->GetJiiMember().Data()[k] = 0.1 * (k + 1);
            for (int j = 0; j < 2; ++j) {
                auto* node = CreateMember<KivRefNode>(seg, ("N" + std::to_string(j)).c_str(),
                                                      InitDemand::Optional, EvalMoment::Const);
                node->GetSRel().Data()[j] = 0.2;
                frames.push_back(node);
            }
            m_segments.push_back(seg);
        }
        std::mt19937 generator(12345);
        std::uniform_int_distribution<std::size_t> pick(0, frames.size() - 1);
        KivFolder* holder = m_main.get();
        if (organised > 0)
            holder = m_organiser =
                CreateMember<KivKinMeasureOrg>(m_main.get(), "Org", InitDemand::Optional, EvalMoment::Const);
        for (int m = 0; m < linearMeasures + rotationalMeasures; ++m) {
            const std::string name = "M" + std::to_string(m);
            KivKinMeasureReal* measure =
                m < linearMeasures ? static_cast<KivKinMeasureReal*>(CreateMember<KivKinLinear>(
                                         holder, name.c_str(), InitDemand::Optional, EvalMoment::Const))
                                   : static_cast<KivKinMeasureReal*>(CreateMember<KivKinRotational>(
                                         holder, name.c_str(), InitDemand::Optional, EvalMoment::Const));
            for (int f = 0; f < 2; ++f) {
                auto* reference =
                    new KivRefObject(measure, ACollectedStr::Collect(f == 0 ? "F0" : "F1"), Optional());
                reference->SetTarget(frames[pick(generator)]);
            }
            m_measures.push_back(measure);
        }
        // What the Const moment of a load evaluates, then the configuration.
        for (KivKinMeasureReal* measure : m_measures) {
            measure->CollectRefFrames();
            measure->EvaluateNDim();
        }
        if (m_organiser != nullptr) {
            m_organiser->CollectDependencies();
            m_organiser->EvaluateKinMeasureArr();
            m_organiser->EvaluateNDim();
        }
        KivConfigFolder::ConfigureModel(*m_main);
        for (KivConfigFolder* folder : CollectConfigFolders(m_main.get())) {
            folder->CountUpdate();
            folder->CountDesignUpdate();
        }
        for (std::size_t i = 0; i < m_segments.size(); ++i) {
            const double angle = 0.05 * static_cast<double>(i);
            const double pos[7] = {
                0.1 * static_cast<double>(i), 0.2, 0.3, std::cos(angle), 0.0, 0.0, std::sin(angle)};
            const double vel[6] = {0.1, 0.0, 0.2, 0.3, 0.0, 1.0};
            m_segments[i]->SetPosCoordinates(pos);
            m_segments[i]->SetVelCoordinates(vel);
        }
    }
    ~MeasureModel() {
        KivConfigFolder::ClearRegistry();
        KivTreeRoots::SetModelRoot(nullptr);
        gMechUpdateStamp = 0;
    }

    // The position and velocity passes, then the Jacobians of every measure.
    void Step() {
        ++gMechUpdateStamp;
        for (KivKinMeasureReal* measure : m_measures)
            measure->UpdatePos();
        ++gMechUpdateStamp;
        for (KivKinMeasureReal* measure : m_measures)
            measure->UpdateVel();
        for (KivKinMeasureReal* measure : m_measures) {
            measure->ComputeJacobians();
            measure->ComputeSegmentJacobians();
        }
        if (m_organiser != nullptr) {
            m_organiser->ComputeJacobians();
            m_organiser->ComputeSegmentJacobians();
        }
    }

private:
    std::unique_ptr<KivMainFolder> m_main;
    std::vector<KivSeg*> m_segments;
    std::vector<KivKinMeasureReal*> m_measures;
    KivKinMeasureOrg* m_organiser = nullptr;
};

double TimeSteps(MeasureModel& model, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        model.Step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void BM_MeasurePassWithJacobians(benchmark::State& state) {
    const Started started;
    const int n = static_cast<int>(state.range(0));
    double peer = 0.0;
    {
        MeasureModel hundred(50, 50, 0);
        TimeSteps(hundred, 20);
        peer = TimeSteps(hundred, 200) / 100.0;
    }
    MeasureModel model(n / 2, n - n / 2, 0);
    for (auto _ : state)
        model.Step();
    const double own = TimeSteps(model, std::max(5, 20000 / n)) / n;
    state.counters["measures"] = n;
    state.counters["per_measure_vs_100"] = own / peer;
}

void BM_OrganiserJacobians(benchmark::State& state) {
    const Started started;
    const int k = static_cast<int>(state.range(0));
    double peer = 0.0;
    {
        MeasureModel one(1, 0, 1);
        TimeSteps(one, 200);
        peer = TimeSteps(one, 5000) / 2.0;
    }
    MeasureModel model(k, 0, 1);
    for (auto _ : state)
        model.Step();
    const double own = TimeSteps(model, std::max(50, 5000 / k)) / (2.0 * k);
    state.counters["frames"] = 2 * k;
    state.counters["per_frame_vs_2"] = own / peer;
}

} // namespace

BENCHMARK(BM_MeasurePassWithJacobians)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrganiserJacobians)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Unit(benchmark::kMicrosecond);
