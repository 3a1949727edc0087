// Object layers over a generated model of 10,000 segments, side by side with a peer on the same
// work in the same run; each benchmark prints the ratio Kivano / peer of the fastest runs, the
// peer being one CollectMembersOfClass walk of the model filling a std::unordered_set with the
// same objects:
//   - BM_LayerObjectSetVsCollect: the object set of a layer that lists every segment and
//     excludes a layer of half of them;
//   - BM_StandardLayerFillsVsCollect: the sixteen standard layers filling their Objects as at
//     the constants of a load.

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/scene/KivObjectLayer.h"
#include "KivStd/values/CollectMembersOfClass.h"
#include "Kivlang/KivObjectPtr.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <unordered_set>

namespace {

constexpr int kSegments = 10000;

std::string LayerModel() {
    std::ostringstream text;
    text << "Main = {\n  KivFolder Segs = {\n";
    for (int i = 0; i < kSegments; ++i)
        text << "    KivSeg S" << i << " = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n";
    text << "  };\n  KivObjectLayer Half = { Objects = {";
    for (int i = 0; i < kSegments / 2; ++i)
        text << (i > 0 ? ", " : "") << "&Main.Segs.S" << i;
    text << "}; };\n  KivObjectLayer All = { ExcludeLayers = {&Main.Half}; Objects = {";
    for (int i = 0; i < kSegments; ++i)
        text << (i > 0 ? ", " : "") << "&Main.Segs.S" << i;
    text << "}; };\n};\n";
    return text.str();
}

BenchModel& Model() {
    static BenchModel model("layers", LayerModel());
    return model;
}

template <typename F> double Timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peer: the segments of the model collected by one walk into a hash set.
double PeerBest(int runs, std::size_t& found) {
    std::unordered_set<KivObject*> set;
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        best = std::min(best, Timed([&] {
                            set.clear();
                            std::vector<KivObject*> segments;
                            CollectMembersOfClass(Model().Main(), KivSeg::GetRuntimeClass(), segments);
                            set.insert(segments.begin(), segments.end());
                        }));
    }
    found = set.size();
    return best;
}

void BM_LayerObjectSetVsCollect(benchmark::State& state) {
    auto* all = KivObjectLayer::DynamicCast(Model().Main().FindByPath("All"));
    if (all == nullptr) {
        state.SkipWithError("the model has no layer All");
        return;
    }
    double best = 1e300;
    std::size_t size = 0;
    for (auto _ : state)
        best = std::min(best, Timed([&] { size = all->GetObjectSet().size(); }));
    std::size_t peerFound = 0;
    const double peer = PeerBest(static_cast<int>(state.iterations()), peerFound);
    state.counters["set_size"] = static_cast<double>(size);
    state.counters["peer_found"] = static_cast<double>(peerFound);
    state.counters["kivano_s"] = best;
    state.counters["collect_s"] = peer;
    state.counters["ratio"] = best / peer;
}
BENCHMARK(BM_LayerObjectSetVsCollect)->Iterations(20);

void BM_StandardLayerFillsVsCollect(benchmark::State& state) {
    Model();
    auto* layers = KivFolder::DynamicCast(GetKivStdGlobalRoot()->FindByPath("System.StandardViews.Layers"));
    if (layers == nullptr) {
        state.SkipWithError("no standard layers");
        return;
    }
    double best = 1e300;
    std::size_t segments = 0;
    for (auto _ : state) {
        best = std::min(best, Timed([&] {
                            for (KivObject* member : layers->GetMembers())
                                if (auto* layer = KivObjectLayerGlobals::DynamicCast(member))
                                    layer->MomentHook(EvalMoment::Const);
                        }));
        auto* segs = KivObjectLayerGlobals::DynamicCast(
            layers->FindMemberByName(ACollectedStr::Collect("OLGSegments")));
        segments = segs != nullptr ? static_cast<std::size_t>(segs->GetObjects().Data().GetCount()) : 0;
    }
    std::size_t peerFound = 0;
    const double peer = PeerBest(static_cast<int>(state.iterations()), peerFound);
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["peer_found"] = static_cast<double>(peerFound);
    state.counters["kivano_s"] = best;
    state.counters["collect_s"] = peer;
    state.counters["ratio"] = best / peer;
}
BENCHMARK(BM_StandardLayerFillsVsCollect)->Iterations(20);

} // namespace
