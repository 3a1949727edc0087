// Calls of the built-in math and array functions as model expressions make them, every time
// step: overload selection, the evaluation into the overload's result, per call; for small
// arguments (the overhead dominates) and for large ones (the element loops dominate).

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AToken.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Kivano started for the benchmarks of this file (unless another file of the run started it).
struct Started {
    Started() {
        if (IsKivanoStarted())
            return;
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
        own = true;
    }
    ~Started() {
        if (own)
            KivanoShutdown();
    }
    bool own = false;
};

KivFunction& Function(const char* name) {
    static Started started;
    return *dynamic_cast<KivFunction*>(GetKivStdGlobalRoot()->FindMemberByName(ACollectedStr::Collect(name)));
}

std::unique_ptr<AFloatData> Floats(std::vector<std::int32_t> sizes, double first = 0.5) {
    auto data = std::make_unique<AFloatData>();
    data->SetDimensions(sizes);
    for (int i = 0; i < data->GetCount(); ++i)
        (*data)[i] = first + 0.001 * i;
    return data;
}

std::unique_ptr<AIntData> Int(std::int32_t value) {
    auto data = std::make_unique<AIntData>();
    data->SetDimensions(std::vector<std::int32_t>{});
    (*data)[0] = value;
    return data;
}

// Calls `name` with the arguments once per iteration.
void CallLoop(benchmark::State& state, const char* name, const KivArgumentList& arguments, int elements) {
    KivFunction& function = Function(name);
    const AToken token(261, name, ACollectedStr::Collect("bench.kiv"), 1);
    const AUsrIO::CallPlace call{&token, nullptr};
    for (auto _ : state)
        benchmark::DoNotOptimize(function.Call(call, arguments));
    state.SetItemsProcessed(state.iterations() * elements);
}

void BM_SinOfVector(benchmark::State& state) {
    const auto x = Floats({static_cast<std::int32_t>(state.range(0))});
    CallLoop(state, "sin", {x.get()}, x->GetCount());
}
BENCHMARK(BM_SinOfVector)->Arg(3)->Arg(1000)->Arg(100000);

void BM_MultOfVectorAndScalar(benchmark::State& state) {
    const auto x = Floats({static_cast<std::int32_t>(state.range(0))});
    const auto factor = Floats({}, 2.0);
    CallLoop(state, "mult", {x.get(), factor.get()}, x->GetCount());
}
BENCHMARK(BM_MultOfVectorAndScalar)->Arg(3)->Arg(1000)->Arg(100000);

// A row sum of a rows × 1000 matrix.
void BM_SumOfRows(benchmark::State& state) {
    const auto x = Floats({static_cast<std::int32_t>(state.range(0)), 1000});
    CallLoop(state, "sum", {x.get()}, x->GetCount());
}
BENCHMARK(BM_SumOfRows)->Arg(1)->Arg(100);

void BM_TrapezoidIntegral(benchmark::State& state) {
    const auto y = Floats({static_cast<std::int32_t>(state.range(0))});
    const auto t = Floats({static_cast<std::int32_t>(state.range(0))}, 0.0);
    CallLoop(state, "secint", {y.get(), t.get()}, y->GetCount());
}
BENCHMARK(BM_TrapezoidIntegral)->Arg(10)->Arg(10000);

void BM_RotationFromThreePoints(benchmark::State& state) {
    const auto p1 = Floats({3}, 0.0);
    const auto p2 = Floats({3}, 1.0);
    auto p3 = Floats({3}, 0.0);
    (*p3)[1] = 1.0;
    CallLoop(state, "RotMat", {p1.get(), p2.get(), p3.get()}, 1);
}
BENCHMARK(BM_RotationFromThreePoints);

// arrcat of ten arguments of the given length.
void BM_ArrcatOfTenArrays(benchmark::State& state) {
    std::vector<std::unique_ptr<AFloatData>> parts;
    KivArgumentList arguments;
    for (int i = 0; i < 10; ++i) {
        parts.push_back(Floats({static_cast<std::int32_t>(state.range(0))}));
        arguments.push_back(parts.back().get());
    }
    CallLoop(state, "arrcat", arguments, 10 * static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ArrcatOfTenArrays)->Arg(3)->Arg(100000);

void BM_Linspace(benchmark::State& state) {
    const auto a = Floats({}, 0.0);
    const auto b = Floats({}, 1.0);
    const auto n = Int(static_cast<std::int32_t>(state.range(0)));
    CallLoop(state, "linspace", {a.get(), b.get(), n.get()}, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Linspace)->Arg(5)->Arg(100000);

} // namespace
