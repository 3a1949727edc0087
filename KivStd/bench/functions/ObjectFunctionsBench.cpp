// The object functions called as a model calls them, side by side with a peer on the same work
// in the same run; each benchmark prints the ratio Kivano / peer of the fastest runs:
//   - ObjSelect("Main.*", ">5000") over a model root of 10⁴ real values, against the registry
//     walk CollectMembersOfClass of the same tree followed by the same test of each value;
//   - ObjSort of 10⁵ texts, against std::sort of the same texts with strcasecmp.

#include "KivStd/bench/BenchSupport.h"
#include "KivStd/values/CollectMembersOfClass.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AToken.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Times two functions, looked up by name under Kivano's global root, against plain C++ doing
// comparable work on the same input. Both benchmarks make sure Kivano is started, build their
// input untimed, keep the shortest of the timed calls and then have benchsupport::Fastest run the
// peer as many times. The selection benchmark also installs its own model root, a global setting
// that it puts back once the measurements are done.
MemberSpec Spec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
}

KivFunction& Function(const char* name) {
    // The cast is not checked at run time, so name must be that of a function found under the
    // root.
    return *static_cast<KivFunction*>(
        benchsupport::StartedGlobalRoot().FindMemberByName(ACollectedStr::Collect(name)));
}

// Empty dimensions make a single value. Argument lists hold raw pointers, so the caller must keep
// the returned owner alive during the calls.
std::unique_ptr<AData> Text(const char* text) {
    auto data = std::make_unique<AStringData>();
    data->SetDimensions(std::vector<std::int32_t>{});
    (*data)[0] = ACollectedStr::Collect(text);
    return data;
}

void BM_ObjSelectVsCollectMembersOfClass(benchmark::State& state) {
    benchsupport::StartedGlobalRoot();
    const int count = static_cast<int>(state.range(0));
    KivMainFolder root(nullptr, ACollectedStr::Collect("Main"), Spec());
    root.SetRuntimeClass(KivFolder::GetRuntimeClass());
    // root lives in this stack frame, so the former global root is kept here and set again below;
    // otherwise the global pointer would dangle after the return.
    KivFolder* previous = KivTreeRoots::GetModelRoot();
    KivTreeRoots::SetModelRoot(&root);
    for (int i = 0; i < count; ++i) {
        auto* value = CreateMember<KivVar>(&root, ("v" + std::to_string(i)).c_str(), InitDemand::Optional,
                                           EvalMoment::Const);
        // With 10000 values, v0 to v9999 hold 0 to 9999. The condition ">5000" is strict, so v5001
        // to v9999 pass, 4999 of them, and v5000 does not.
        value->Data()[0] = static_cast<double>(i);
    }
    KivVar* scope = CreateMember<KivVar>(&root, "scope", InitDemand::Optional, EvalMoment::Const);
    const AToken token(261, "ObjSelect", ACollectedStr::Collect("bench.kiv"), 1);
    const AUsrIO::CallPlace call{&token, nullptr, scope};
    const auto search = Text("Main.*");
    const auto condition = Text(">5000");
    const KivArgumentList arguments = {search.get(), condition.get()};
    KivFunction& select = Function("ObjSelect");

    std::size_t peerFound = 0;
    const auto runPeer = [&] {
        std::vector<KivObject*> found;
        CollectMembersOfClass(root, KivFloat::GetRuntimeClass(), found);
        // Repeats the condition as a compiled comparison, so the peer has no condition text to
        // interpret.
        std::erase_if(found,
                      [](KivObject* object) { return !(static_cast<KivFloat*>(object)->Data()[0] > 5000); });
        peerFound = found.size();
        benchmark::DoNotOptimize(found.data());
    };

    double best = 1e300;
    int found = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        found = select.Call(call, arguments)->GetData()->GetCount();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double peerBest = benchsupport::Fastest(static_cast<int>(state.iterations()), runPeer);
    KivTreeRoots::SetModelRoot(previous);
    state.SetItemsProcessed(state.iterations() * count);
    // Printed beside peer_found so that a difference between the two selections shows; the
    // benchmark does not enforce equality.
    state.counters["found"] = found;
    state.counters["peer_found"] = static_cast<double>(peerFound);
    state.counters["kivano_s"] = best;
    state.counters["collect_s"] = peerBest;
    state.counters["ratio"] = best / peerBest;
}
BENCHMARK(BM_ObjSelectVsCollectMembersOfClass)->Arg(10000)->Iterations(20);

void BM_ObjSortTextsVsStrcasecmp(benchmark::State& state) {
    benchsupport::StartedGlobalRoot();
    const int count = static_cast<int>(state.range(0));
    // A fixed seed gives the same texts in each run, which keeps the times comparable.
    std::mt19937 generator(46);
    std::uniform_int_distribution<int> letter(0, 51);
    AStringData texts;
    texts.SetVectorSize(count);
    std::vector<std::string> plain(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string text;
        for (int k = 0; k < 12; ++k) {
            const int l = letter(generator);
            // 0 to 25 give a to z and 26 to 51 give A to Z, so 30 gives E. Mixed case makes the
            // case-insensitive comparison matter.
            text.push_back(static_cast<char>(l < 26 ? 'a' + l : 'A' + l - 26));
        }
        texts[i] = ACollectedStr::Collect(text);
        plain[static_cast<std::size_t>(i)] = text;
    }
    const AToken token(261, "ObjSort", ACollectedStr::Collect("bench.kiv"), 1);
    const AUsrIO::CallPlace call{&token, nullptr};
    const KivArgumentList arguments = {&texts};
    KivFunction& sort = Function("ObjSort");

    const auto runPeer = [&] {
        // Collected anew in each run because sorting rearranges the pointers; a reused vector
        // would already be in order from the second run on. The collecting counts towards the
        // peer's time. plain itself is not changed, so the pointers stay valid.
        std::vector<const char*> pointers;
        pointers.reserve(plain.size());
        for (const std::string& text : plain)
            pointers.push_back(text.c_str());
        std::sort(pointers.begin(), pointers.end(),
                  [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });
        benchmark::DoNotOptimize(pointers.data());
    };

    // Larger than any real run, so the first iteration replaces it.
    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sort.Call(call, arguments));
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double peerBest = benchsupport::Fastest(static_cast<int>(state.iterations()), runPeer);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["kivano_s"] = best;
    state.counters["strcasecmp_s"] = peerBest;
    state.counters["ratio"] = best / peerBest;
}
BENCHMARK(BM_ObjSortTextsVsStrcasecmp)->Arg(100000)->Iterations(10);

} // namespace
