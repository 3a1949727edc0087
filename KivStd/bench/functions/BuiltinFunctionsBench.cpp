// Calls of the built-in functions of logic, information and strings, as a model's expressions
// make them at every evaluation: overload selection, pairing and the per-element loop.

#include "KivStd/bench/BenchSupport.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AObjectPtrData.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

KivFunction& Function(const char* name) {
    return *static_cast<KivFunction*>(
        benchsupport::StartedGlobalRoot().FindMemberByName(ACollectedStr::Collect(name)));
}

template <typename D, typename T> std::unique_ptr<AData> Vector(int n, T first, T step) {
    auto data = std::make_unique<D>();
    data->SetVectorSize(n);
    for (int i = 0; i < n; ++i)
        (*data)[i] = first + step * static_cast<T>(i);
    return data;
}

template <typename D, typename T> std::unique_ptr<AData> Scalar(T value) {
    auto data = std::make_unique<D>();
    data->SetDimensions(std::vector<std::int32_t>{});
    (*data)[0] = value;
    return data;
}

std::unique_ptr<AData> Text(const char* text) {
    return Scalar<AStringData, ACollectedStr>(ACollectedStr::Collect(text));
}

// Calls the function with the arguments once per iteration; items are result elements.
void RunCalls(benchmark::State& state, const char* name, const KivArgumentList& arguments) {
    KivFunction& function = Function(name);
    const AUsrIO::CallPlace call;
    for (auto _ : state)
        benchmark::DoNotOptimize(function.Call(call, arguments));
    state.SetItemsProcessed(state.iterations() * function.Call(call, arguments)->GetData()->GetCount());
}

// Two real arrays of the same shape compared element by element.
void BM_EqfunArrays(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto a = Vector<AFloatData, double>(n, 0.0, 0.5);
    const auto b = Vector<AFloatData, double>(n, 0.0, 1.0);
    RunCalls(state, "eqfun", {a.get(), b.get()});
}
BENCHMARK(BM_EqfunArrays)->Arg(1)->Arg(1000)->Arg(100000);

// An int array against one real element, through the fourth overload of "ltfun".
void BM_LtfunIntArrayAgainstReal(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto a = Vector<AIntData, std::int32_t>(n, 0, 1);
    const auto b = Scalar<AFloatData, double>(n / 2.0);
    RunCalls(state, "ltfun", {a.get(), b.get()});
}
BENCHMARK(BM_LtfunIntArrayAgainstReal)->Arg(1)->Arg(1000)->Arg(100000);

// Pointers compared by the complete names of what they point to.
void BM_EqfunObjectPointers(benchmark::State& state) {
    KivStdGlobalRoot& global = benchsupport::StartedGlobalRoot();
    auto a = std::make_unique<AObjectPtrData>();
    auto b = std::make_unique<AObjectPtrData>();
    a->SetVectorSize(64);
    b->SetVectorSize(64);
    for (int i = 0; i < 64; ++i) {
        (*a)[i].object = global.GetMember(static_cast<std::size_t>(i));
        (*b)[i].object = global.GetMember(static_cast<std::size_t>(i + i % 2));
    }
    RunCalls(state, "eqfun", {a.get(), b.get()});
}
BENCHMARK(BM_EqfunObjectPointers);

// A condition array choosing between an array and one element.
void BM_IffunArrays(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto condition = Vector<AIntData, std::int32_t>(n, 0, 1);
    const auto first = Vector<AFloatData, double>(n, 1.0, 1.0);
    const auto second = Scalar<AFloatData, double>(-1.0);
    RunCalls(state, "iffun", {condition.get(), first.get(), second.get()});
}
BENCHMARK(BM_IffunArrays)->Arg(1)->Arg(1000)->Arg(100000);

// "not" of a real array, through the element-wise template.
void BM_NotArray(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto a = Vector<AFloatData, double>(n, -1.0, 0.25);
    RunCalls(state, "not", {a.get()});
}
BENCHMARK(BM_NotArray)->Arg(1)->Arg(1000)->Arg(100000);

// An assertion that holds: the argument copied through.
void BM_ExpectArray(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto a = Vector<AFloatData, double>(n, 1.0, 1.0);
    RunCalls(state, "expect", {a.get()});
}
BENCHMARK(BM_ExpectArray)->Arg(1)->Arg(1000)->Arg(100000);

// A number written with a model's format: the format check, the formatting and the interning.
void BM_StrvalFormatted(benchmark::State& state) {
    const auto value = Scalar<AFloatData, double>(3.14159);
    const auto format = Text("x = %.3f mm");
    RunCalls(state, "strval", {value.get(), format.get()});
}
BENCHMARK(BM_StrvalFormatted);

// The name of the value behind an argument.
void BM_CompleteNameOf(benchmark::State& state) {
    KivStdGlobalRoot& global = benchsupport::StartedGlobalRoot();
    auto pointer = std::make_unique<AObjectPtrData>();
    pointer->SetDimensions(std::vector<std::int32_t>{});
    (*pointer)[0].object = global.GetMember(global.GetMemberCount() - 1);
    RunCalls(state, "CompleteNameOf", {pointer.get()});
}
BENCHMARK(BM_CompleteNameOf);

// Backslash sequences replaced in 1,000 texts.
void BM_StrformatTexts(benchmark::State& state) {
    auto texts = std::make_unique<AStringData>();
    texts->SetVectorSize(1000);
    for (int i = 0; i < 1000; ++i)
        (*texts)[i] = ACollectedStr::Collect("line " + std::to_string(i) + "\\tvalue\\n");
    RunCalls(state, "strformat", {texts.get()});
}
BENCHMARK(BM_StrformatTexts);

} // namespace
