// Loading a model, per declared object: the planar chain of the mechanics benchmarks
// (KivModelLib/bench/ChainModel.h: each link a rod with two nodes, a revolute joint about z hanging
// it from the rod above and a simple driver of the joint, as in the pendulum example; five
// declared objects a link), written as model text and loaded by the headless standard application
// like any model, without a study. Side by side with Simbody building the same chain (its system of n pins,
// its topology realised), the peer of the mechanical-operation benchmark.
//
// Each load and each build runs in a child process of its own, Kivano started before the
// measured work, whose peak resident size (VmHWM, reset when the work begins) is measured over
// the work alone; memory that earlier work freed but the heap kept goes back to the system first,
// so that it cannot take the load without growing the resident size. A child's address space is
// kept under 16 GB, so that a case too large for the machine fails alone ("did not fit") instead
// of pressing on the rest of the machine; chains above KIVANO_BENCH_MAX_LOAD_LINKS links (10^4
// when unset) are skipped with a message.
//
// BM_ModelLoad/<n>: counters per declared object: load_us (the load, from the model file to the
// loaded model), close_us (closing it again), load_kB (peak resident size of load and close),
// tree_objects (the objects of the model tree, members included), huge_pages (1 when the program's
// heap is on transparent huge pages, 0 when not: see core/heap); per link: simbody_us and
// simbody_kB (the peer's build), time_ratio and memory_ratio (Kivano's load over Simbody's build).
//
// BM_InProcessModelLoad/<n>: the same load in the benchmark's own process, for profilers
// (load_us per declared object).
//
// BM_LoadCensus/<n>: what the load makes, to decide where memory per declared object goes: the
// objects of the model tree by class (per link, the classes of at least one object in two links),
// the objects below one rod, one node, one joint and one driver, the objects inside drawings, and
// the sizes of the base objects and of the chain's folders and drawings, the folders that put off making
// their members and those that put off one member in place (and how many made them during the load), printed
// to the error stream; counters heap_kB (heap in use after the load, per declared object) and tree_objects.
// Then the tokens of the load that each holder keeps after it (name and class tokens of the scopes,
// expression nodes, the macro, path and class-template tables; each with the tokens its tokens were derived
// from), against the tokens the parser keeps. With the heap's profiling on (see benchheap::DumpHeapProfile)
// it writes a heap profile before and one after the load.

#include "KivModelLib/bench/BenchHeap.h"
#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivModelLib/bench/ChildPeak.h"
#include "KivModelLib/bench/studies/SimbodyChainPeer.h"
#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/joints/KivKinEqDriver.h"
#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"

#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/APreprocessorDefinition.h"
#include "Kivlang/Parser/AToken.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::size_t kChildLimitBytes = std::size_t{16} << 30;

// KIVANO_BENCH_MAX_LOAD_LINKS, 10^4 when it is unset or not a positive whole number.
int MaxLoadLinks() {
    const char* text = std::getenv("KIVANO_BENCH_MAX_LOAD_LINKS");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value > 0)
            return static_cast<int>(std::min<long>(value, INT_MAX));
    }
    return 10000;
}

void StartKivano() {
    const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
    KivanoStartup(modules);
}

void BM_ModelLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    if (n > MaxLoadLinks()) {
        const std::string message =
            "skipped: " + std::to_string(n) +
            " links is above KIVANO_BENCH_MAX_LOAD_LINKS=" + std::to_string(MaxLoadLinks()) + "; set it to " +
            std::to_string(n) + " or more to load this size";
        state.SkipWithError(message.c_str());
        return;
    }
    const std::string model = chainbench::ChainModelText(n, 0);
    std::optional<benchpeak::Measured> load;
    std::optional<benchpeak::Measured> peer;
    for (auto _ : state) {
        benchheap::ReturnFreedMemory();
        load = benchpeak::InChild(
            StartKivano,
            [&](benchpeak::Measured& measured) {
                const auto start = std::chrono::steady_clock::now();
                auto loaded = std::make_unique<BenchModel>("modelload-" + std::to_string(n), model);
                measured.partSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                for (KivObjectWalk walk(&loaded->Main()); !walk.IsDone(); walk.Advance())
                    ++measured.objects;
                const bool ok = loaded->Main().FindByPath(("D" + std::to_string(n)).c_str()) != nullptr;
                loaded.reset();
                return ok;
            },
            kChildLimitBytes);
        peer = benchpeak::InChild([] {},
                                  [&](benchpeak::Measured&) {
                                      const SimbodyChainPeer chain(n, chainbench::kLength, chainbench::kMass,
                                                                   chainbench::kInertia);
                                      return true;
                                  },
                                  kChildLimitBytes);
    }
    if (!load || !load->ok) {
        state.SkipWithError("the chain did not load (did not fit, or failed)");
        return;
    }
    const double declared = static_cast<double>(chainbench::kDeclaredPerLink) * n;
    state.counters["load_us"] = 1e6 * load->partSeconds / declared;
    state.counters["close_us"] = 1e6 * (load->seconds - load->partSeconds) / declared;
    state.counters["load_kB"] = static_cast<double>(load->peakKilobytes) / declared;
    state.counters["tree_objects"] = static_cast<double>(load->objects) / declared;
    state.counters["huge_pages"] = benchheap::HugePages();
    if (!peer || !peer->ok)
        return;
    state.counters["simbody_us"] = 1e6 * peer->seconds / n;
    state.counters["simbody_kB"] = static_cast<double>(peer->peakKilobytes) / n;
    state.counters["time_ratio"] = (load->partSeconds / n) / (peer->seconds / n);
    state.counters["memory_ratio"] =
        static_cast<double>(load->peakKilobytes) / static_cast<double>(std::max(1L, peer->peakKilobytes));
}

// The same load in this process, no child and no peer (Kivano started and shut down by the load
// when it does not run yet): for heap and time profilers, which follow one process best
// (heaptrack, perf record). Time per declared object only, Kivano's start-up included.
void BM_InProcessModelLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string model = chainbench::ChainModelText(n, 0);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto loaded = std::make_unique<BenchModel>("modelload-inprocess-" + std::to_string(n), model);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(loaded->Main().FindByPath(("D" + std::to_string(n)).c_str()));
    }
    state.counters["load_us"] =
        1e6 * seconds / (static_cast<double>(state.iterations()) * chainbench::kDeclaredPerLink * n);
}

// The class name of an object, "?" when it has no class descriptor.
std::string ClassNameOf(const KivObject& object) {
    const KivRuntimeClass* objectClass = object.GetDynamicRuntimeClass();
    return objectClass != nullptr ? objectClass->GetClassName() : std::string("?");
}

// The objects of the subtree of `root` by class name.
std::map<std::string, long> CountByClass(KivObject* root, long& total) {
    std::map<std::string, long> counts;
    total = 0;
    for (KivObjectWalk walk(root); !walk.IsDone(); walk.Advance()) {
        ++counts[ClassNameOf(*walk.Current())];
        ++total;
    }
    return counts;
}

// The objects inside the drawings below `object` (a drawing's own subtree, members and styles
// included, for every drawing not inside another), added to `inside` by the drawing's class.
void CountInDrawings(const KivObject& object, std::map<std::string, long>& inside) {
    const std::string name = ClassNameOf(object);
    if (name.rfind("KivDraw", 0) == 0) {
        long total = 0;
        CountByClass(const_cast<KivObject*>(&object), total);
        inside[name] += total;
        return;
    }
    if (!object.IsFolder())
        return;
    for (const KivObject* member : static_cast<const KivFolder&>(object).GetMembersMade())
        if (!member->IsReferenceFlagSet())
            CountInDrawings(*member, inside);
}

// Adds the token and every token it was derived from.
void KeepWithOrigins(const AToken* token, std::unordered_set<const AToken*>& kept) {
    for (; token != nullptr && kept.insert(token).second; token = token->GetOrigin()) {
    }
}

// The tokens of a preprocessor record: its name, type, parameter and body tokens, and those of its
// parameters' records.
void KeepRecordTokens(const APreprocessorDefinition& record, std::unordered_set<const AToken*>& kept) {
    KeepWithOrigins(record.GetOwner(), kept);
    KeepWithOrigins(record.GetTypeToken(), kept);
    for (const AToken* token : record.GetParameterTokens())
        KeepWithOrigins(token, kept);
    for (const AToken* token = record.GetFirst(); token != nullptr; token = token->GetNext()) {
        KeepWithOrigins(token, kept);
        if (token == record.GetLast())
            break;
    }
    for (const APreprocessorDefinition* parameter : record.GetParameters())
        KeepRecordTokens(*parameter, kept);
}

// Prints the tokens each holder keeps after the load, per declared object.
void PrintTokenHolders(const AKivlangParser& parser, double declared) {
    std::vector<std::pair<std::string, std::unordered_set<const AToken*>>> holders;
    holders.reserve(6); // the sets are filled through references to them
    auto& names = holders.emplace_back("scope name tokens", std::unordered_set<const AToken*>{}).second;
    auto& classes = holders.emplace_back("scope class tokens", std::unordered_set<const AToken*>{}).second;
    for (const auto& scope : parser.GetScopes()) {
        KeepWithOrigins(scope->GetNameToken(), names);
        KeepWithOrigins(scope->GetClassToken(), classes);
    }
    auto& nodes = holders.emplace_back("expression node tokens", std::unordered_set<const AToken*>{}).second;
    for (const auto& node : parser.GetExpressions())
        KeepWithOrigins(node->GetToken(), nodes);
    auto& macros = holders.emplace_back("macro table", std::unordered_set<const AToken*>{}).second;
    for (const APreprocessorDefinition& record : parser.GetMacroTable())
        KeepRecordTokens(record, macros);
    auto& paths = holders.emplace_back("path table", std::unordered_set<const AToken*>{}).second;
    for (const APreprocessorDefinition& record : parser.GetPathTable())
        KeepRecordTokens(record, paths);
    auto& templates = holders.emplace_back("class templates", std::unordered_set<const AToken*>{}).second;
    for (const APreprocessorDefinition& record : parser.GetClassTemplates())
        KeepRecordTokens(record, templates);
    std::unordered_set<const AToken*> all;
    std::size_t commented = 0;
    for (const auto& [name, kept] : holders) {
        std::size_t derived = 0;
        for (const AToken* token : kept)
            derived += token->GetOrigin() != nullptr ? 1 : 0;
        std::fprintf(stderr, "  %-24s %9zu tokens (%zu derived), %.2f per declared object\n", name.c_str(),
                     kept.size(), derived, static_cast<double>(kept.size()) / declared);
        all.insert(kept.begin(), kept.end());
    }
    for (const AToken* token : all)
        commented += token->GetComments().empty() ? 0 : 1;
    const double made = static_cast<double>(parser.GetTokenCount());
    std::fprintf(stderr,
                 "tokens kept by some holder: %zu of %.0f in the pool (%.1f %%; %zu with comments); %zu "
                 "bytes a token: "
                 "%.2f kB kept, %.2f kB in the pool per declared object\n",
                 all.size(), made, 100.0 * static_cast<double>(all.size()) / made, commented, sizeof(AToken),
                 static_cast<double>(all.size() * sizeof(AToken)) / 1024.0 / declared,
                 made * sizeof(AToken) / 1024.0 / declared);
    std::fprintf(
        stderr, "scopes %zu, expression nodes %zu, scope records %zu, macros %zu, paths %zu, templates %zu\n",
        parser.GetScopeCount(), parser.GetExpressionCount(), parser.GetRecordCount(),
        parser.GetMacroTable().size(), parser.GetPathTable().size(), parser.GetClassTemplates().size());
}

void BM_LoadCensus(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string model = chainbench::ChainModelText(n, 0);
    if (!IsKivanoStarted())
        StartKivano();
    const double declared = static_cast<double>(chainbench::kDeclaredPerLink) * n;
    std::fprintf(
        stderr,
        "sizes: KivObject %zu, KivValue %zu, KivFolder %zu, KivIntVar %zu, KivSwitchVar %zu, KivVar %zu, "
        "KivRGB %zu, KivObjectPtrArray %zu, KivVector %zu, KivVec3 %zu, KivStringVar %zu, KivRefObject %zu "
        "bytes\n",
        sizeof(KivObject), sizeof(KivValue), sizeof(KivFolder), sizeof(KivIntVar), sizeof(KivSwitchVar),
        sizeof(KivVar), sizeof(KivRGB), sizeof(KivObjectPtrArray), sizeof(KivVector), sizeof(KivVec3),
        sizeof(KivStringVar), sizeof(KivRefObject));
    std::fprintf(
        stderr,
        "sizes of the chain's folders: KivSeg %zu, KivRefNode %zu, KivRevoluteJoint %zu, KivKinEq %zu, "
        "KivKinLinear %zu, KivKinRotational %zu, KivReacForce %zu, KivKinEqSimpleDriver %zu; drawings: "
        "KivDrawKinMeasure %zu, KivDrawRefFrame %zu, KivDrawRefFrameNodes %zu, KivDrawSegInertia %zu, "
        "KivDrawStdJoint %zu, KivDrawForce %zu bytes\n",
        sizeof(KivSeg), sizeof(KivRefNode), sizeof(KivRevoluteJoint), sizeof(KivKinEq), sizeof(KivKinLinear),
        sizeof(KivKinRotational), sizeof(KivReacForce), sizeof(KivKinEqSimpleDriver),
        sizeof(KivDrawKinMeasure), sizeof(KivDrawRefFrame), sizeof(KivDrawRefFrameNodes),
        sizeof(KivDrawSegInertia), sizeof(KivDrawStdJoint), sizeof(KivDrawForce));
    for (auto _ : state) {
        benchheap::ReturnFreedMemory();
        const double before = benchheap::BytesInUse();
        const std::uint64_t buildsBefore = KivFolder::GetPutOffMemberBuilds();
        benchheap::DumpHeapProfile();
        auto loaded = std::make_unique<BenchModel>("census-" + std::to_string(n), model);
        const double heap = benchheap::BytesInUse() - before;
        benchheap::DumpHeapProfile();
        const std::uint64_t madeDuringLoad = KivFolder::GetPutOffMemberBuilds() - buildsBefore;
        long total = 0;
        const std::map<std::string, long> counts = CountByClass(&loaded->Main(), total);
        std::vector<std::pair<long, std::string>> sorted;
        for (const auto& [name, count] : counts)
            if (2 * count >= n)
                sorted.emplace_back(count, name);
        std::sort(sorted.rbegin(), sorted.rend());
        std::fprintf(stderr, "tree objects per link by class (%.1f per link in all):\n",
                     static_cast<double>(total) / n);
        for (const auto& [count, name] : sorted)
            std::fprintf(stderr, "  %-28s %8.2f\n", name.c_str(), static_cast<double>(count) / n);
        for (const char* path : {"S1", "S1.Top", "J1", "D1"}) {
            long below = 0;
            const std::map<std::string, long> inside = CountByClass(loaded->Main().FindByPath(path), below);
            std::fprintf(stderr, "%s: %ld objects:", path, below);
            for (const auto& [name, count] : inside)
                std::fprintf(stderr, " %s %ld", name.c_str(), count);
            std::fprintf(stderr, "\n");
        }
        std::map<std::string, long> inDrawings;
        CountInDrawings(loaded->Main(), inDrawings);
        long drawn = 0;
        for (const auto& [name, count] : inDrawings)
            drawn += count;
        std::fprintf(stderr,
                     "objects inside drawings: %.1f per link (%.0f %%):", static_cast<double>(drawn) / n,
                     100.0 * static_cast<double>(drawn) / static_cast<double>(total));
        for (const auto& [name, count] : inDrawings)
            std::fprintf(stderr, " %s %.1f", name.c_str(), static_cast<double>(count) / n);
        std::fprintf(stderr, "\n");
        long putOff = 0;
        long putOffInPlace = 0;
        for (KivObjectWalk walk(&loaded->Main()); !walk.IsDone(); walk.Advance()) {
            if (!walk.Current()->IsFolder())
                continue;
            const auto* folder = static_cast<KivFolder*>(walk.Current());
            putOff += folder->HasMembersPutOff() ? 1 : 0;
            for (unsigned slot = 0; slot < KivFolder::kSlotsInPlace; ++slot)
                putOffInPlace += folder->HasMemberPutOffInPlace(slot) ? 1 : 0;
        }
        std::fprintf(
            stderr,
            "folders with members put off: %.1f per link, members put off in place (reactions, default "
            "drawings): %.1f per link; %llu made them during the load\n",
            static_cast<double>(putOff) / n, static_cast<double>(putOffInPlace) / n,
            static_cast<unsigned long long>(madeDuringLoad));
        std::fprintf(stderr, "tokens kept after the load by holder:\n");
        PrintTokenHolders(*loaded->Main().GetParser(), declared);
        state.counters["heap_kB"] = heap / 1024.0 / declared;
        state.counters["tree_objects"] = static_cast<double>(total) / declared;
    }
}

} // namespace

BENCHMARK(BM_ModelLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcessModelLoad)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCensus)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
