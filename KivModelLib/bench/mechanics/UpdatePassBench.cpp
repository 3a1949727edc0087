// One position and one velocity pass over a model of N segments with five nodes each (N from
// 10 to 200, and 400 and 800 to see the trend): the refresh must stay linear in the number of
// objects. Each run also times the 10-segment model and prints the ratio of the time per
// segment to that of the 10-segment model ("per_segment_vs_10"). It rises while the model
// outgrows the processor's caches and then stays: the time doubles with the segments.

#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Started {
    Started() {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        KivanoStartup(modules);
    }
    ~Started() { KivanoShutdown(); }
};

// A model root with n segments, each with five nodes (two of them nested), configured and with
// its design data computed, as a load leaves it.
class SegmentModel {
public:
    explicit SegmentModel(int n)
        : m_main(std::make_unique<KivMainFolder>(
              nullptr, ACollectedStr::Collect("Main"),
              MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal))) {
        KivTreeRoots::SetModelRoot(m_main.get());
        for (int i = 0; i < n; ++i) {
            auto* seg = CreateMember<KivSeg>(m_main.get(), ("Seg" + std::to_string(i)).c_str(),
                                             InitDemand::Optional, EvalMoment::Const);
            seg->GetMassMember().Data()[0] = 1.0;
            for (int k = 0; k < 3; ++k)
                seg->GetJiiMember().Data()[k] = 0.1 * (k + 1);
            KivFolder* owner = seg;
            for (int j = 0; j < 5; ++j) {
                auto* node = CreateMember<KivRefNode>(owner, ("N" + std::to_string(j)).c_str(),
                                                      InitDemand::Optional, EvalMoment::Const);
                node->GetSRel().Data()[0] = 0.1 * (j + 1);
                if (j == 2 || j == 3)
                    owner = node; // nodes 3 and 4 nest
            }
            m_segments.push_back(seg);
        }
        KivConfigFolder::ConfigureModel(*m_main);
        for (KivConfigFolder* folder : CollectConfigFolders(m_main.get())) {
            folder->CountUpdate();
            folder->CountDesignUpdate();
        }
        for (std::size_t i = 0; i < m_segments.size(); ++i) {
            const double angle = 0.01 * static_cast<double>(i);
            const double pos[7] = {0.1, 0.2, 0.3, std::cos(angle), 0.0, 0.0, std::sin(angle)};
            const double vel[6] = {0.1, 0.0, 0.0, 0.0, 0.0, 1.0};
            m_segments[i]->SetPosCoordinates(pos);
            m_segments[i]->SetVelCoordinates(vel);
        }
    }
    ~SegmentModel() {
        KivConfigFolder::ClearRegistry();
        KivTreeRoots::SetModelRoot(nullptr);
    }

    // One position pass and one velocity pass.
    void Passes() {
        ++gMechUpdateStamp;
        for (KivSeg* seg : m_segments)
            seg->UpdatePos();
        ++gMechUpdateStamp;
        for (KivSeg* seg : m_segments)
            seg->UpdateVel();
    }

private:
    std::unique_ptr<KivMainFolder> m_main;
    std::vector<KivSeg*> m_segments;
};

// Seconds per pair of passes of a model of n segments.
double TimePasses(SegmentModel& model, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        model.Passes();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void BM_PositionAndVelocityPass(benchmark::State& state) {
    static Started started;
    const int n = static_cast<int>(state.range(0));
    double peer = 0.0;
    {
        SegmentModel ten(10);
        TimePasses(ten, 200);
        peer = TimePasses(ten, 2000) / 10.0;
    }
    SegmentModel model(n);
    for (auto _ : state)
        model.Passes();
    const double own = TimePasses(model, std::max(20, 20000 / n)) / n;
    state.counters["segments"] = n;
    state.counters["per_segment_vs_10"] = own / peer;
    gMechUpdateStamp = 0;
}

} // namespace

BENCHMARK(BM_PositionAndVelocityPass)
    ->Arg(10)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800)
    ->Unit(benchmark::kMicrosecond);
