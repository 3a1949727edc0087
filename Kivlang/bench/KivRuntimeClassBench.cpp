// Class tests run wherever a model is loaded and evaluated: the is-a test between two built
// descriptors, by descriptor and by name, the accessor's path after its first call, and the
// look-up of an object's class by its C++ type.

#include "Kivlang/KivObjectGeneral.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/MemberDocTable.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr MemberDocTable kNoDocs{0, nullptr};

// A chain Level<0> <- Level<1> <- ... <- Level<15>, as deep as Kivano's deepest classes.
template <int N> class Level : public KivObjectGeneral { KIV_RUNTIME_CLASS(Level) };
template <int N> const KivRuntimeClass* Level<N>::GetRuntimeClass() {
    static const std::string name = "Level" + std::to_string(N);
    static const KivClassInfo info{
        name,    KivClassKind::Hidden,
        nullptr, nullptr,
        nullptr, N == 0 ? &KivObjectGeneral::GetRuntimeClass : &Level<(N > 0 ? N - 1 : 0)>::GetRuntimeClass,
        "",      false,
        false,   false,
        &kNoDocs};
    static KivRuntimeClass descriptor;
    return descriptor.EnsureBuilt(typeid(Level<N>), info);
}

// A sibling of Level<8>: not an ancestor of the deepest class.
class Sibling : public Level<7> {
    KIV_RUNTIME_CLASS(Sibling)
};
constexpr KivClassInfo kSiblingInfo{"Sibling", KivClassKind::Hidden,
                                    nullptr,   nullptr,
                                    nullptr,   &Level<7>::GetRuntimeClass,
                                    "",        false,
                                    false,     false,
                                    &kNoDocs};

} // namespace

KIV_DEFINE_RUNTIME_CLASS(Sibling, kSiblingInfo)

namespace {

void BM_IsDerivedFrom(benchmark::State& state) {
    const KivRuntimeClass* deepest = Level<15>::GetRuntimeClass();
    const KivRuntimeClass* candidates[] = {Level<0>::GetRuntimeClass(), Level<8>::GetRuntimeClass(),
                                           Sibling::GetRuntimeClass(), deepest,
                                           KivObjectGeneral::GetRuntimeClass()};
    for (auto _ : state) {
        for (const KivRuntimeClass* candidate : candidates) {
            benchmark::DoNotOptimize(candidate);
            benchmark::DoNotOptimize(deepest->IsDerivedFrom(candidate));
        }
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_IsDerivedFrom);

void BM_IsDerivedFromName(benchmark::State& state) {
    const KivRuntimeClass* deepest = Level<15>::GetRuntimeClass();
    const std::string_view names[] = {"Level0", "Level8", "Sibling", "Level15", "KivObjectGeneral"};
    for (auto _ : state) {
        for (std::string_view name : names)
            benchmark::DoNotOptimize(deepest->IsDerivedFromName(name));
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_IsDerivedFromName);

void BM_AccessorAfterFirstCall(benchmark::State& state) {
    Level<15>::GetRuntimeClass();
    for (auto _ : state)
        benchmark::DoNotOptimize(Level<15>::GetRuntimeClass());
}
BENCHMARK(BM_AccessorAfterFirstCall);

// An object built in place carries no descriptor: its class is looked up by its C++ type.
void BM_DynamicClassByType(benchmark::State& state) {
    const Level<15> object;
    Level<15>::GetRuntimeClass();
    for (auto _ : state)
        benchmark::DoNotOptimize(object.GetDynamicRuntimeClass());
}
BENCHMARK(BM_DynamicClassByType);

} // namespace
