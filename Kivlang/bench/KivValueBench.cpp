/*
 * Measures what value data costs: reading and writing single elements, turning elements or a whole
 * array into text, and evaluating a folder of values that depend on one another. The element and
 * text benchmarks set up one array before the timed loop and count a million items per pass. For
 * evaluation, SumExpression reports its operands as dependencies and computes from their data, the
 * tree is prepared once, and each timed pass clears the evaluated marks and evaluates the values
 * again.
 */
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/Parser/AEnumData.h"
#include "Kivlang/Parser/AExpression3Gen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kMillion = 1000000;
const MemberSpec kSpec(InitDemand::Optional, EvalMoment::NotDefinedDemand, AccessLevel::Normal);

// Element access: what functions and solvers do with the data of values.
void BM_FloatElementAccess(benchmark::State& state) {
    AFloatData data;
    data.SetVectorSize(kMillion);
    for (auto _ : state) {
        double sum = 0;
        // Each element is replaced by the running sum, so 1, 2, 3 becomes 1, 3, 6 and the next
        // pass starts from those. Every write depends on the read just before it.
        for (int i = 0; i < kMillion; ++i) {
            double x = 0;
            data.GetDouble(&x, i);
            sum += x;
            data.SetDouble(sum, i);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK(BM_FloatElementAccess)->Unit(benchmark::kMillisecond);

// Element texts: what writing a model, a values file or a dump costs per element.
template <class Data> void WriteElementTexts(benchmark::State& state, const Data& data) {
    // Kept outside the loops so that its buffer can be reused from one element to the next.
    std::string text;
    for (auto _ : state) {
        std::size_t length = 0;
        for (int i = 0; i < kMillion; ++i) {
            data.ElementToText(text, i, nullptr, true);
            length += text.size();
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
}

void BM_FloatElementToText(benchmark::State& state) {
    AFloatData data;
    data.SetVectorSize(kMillion);
    // Values run from 0 to 99999.9. Most multiples of 0.1 have no exact binary form, so the
    // conversion has to deal with rounded numbers.
    for (int i = 0; i < kMillion; ++i)
        data.SetDouble(i * 0.1, i);
    WriteElementTexts(state, data);
}
BENCHMARK(BM_FloatElementToText)->Unit(benchmark::kMillisecond);

void BM_IntElementToText(benchmark::State& state) {
    AIntData data;
    data.SetVectorSize(kMillion);
    // Covers -3000000 to 3999993, which gives both signs and texts of different lengths without
    // leaving the range of int.
    for (int i = 0; i < kMillion; ++i)
        data.SetInt(i * 7 - 3000000, i);
    WriteElementTexts(state, data);
}
BENCHMARK(BM_IntElementToText)->Unit(benchmark::kMillisecond);

// The brace text of a whole array of 10^6 numbers.
void BM_FloatValueText(benchmark::State& state) {
    AFloatData data;
    // The product of the dimensions must stay equal to kMillion, since the fill loop and the item
    // count use that.
    data.SetDimensions(std::vector<std::int32_t>{1000, 1000});
    for (int i = 0; i < kMillion; ++i)
        data.SetDouble(i * 0.5, i);
    for (auto _ : state)
        benchmark::DoNotOptimize(data.ValueText());
    state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK(BM_FloatValueText)->Unit(benchmark::kMillisecond);

// An expression "a + b" over two earlier values, as a model's expressions read other values.
class SumExpression : public AExpression3Gen {
public:
    SumExpression(KivValue* target, std::vector<KivValue*> operands)
        : AExpression3Gen(nullptr, nullptr), m_target(target), m_operands(std::move(operands)) {}
    void Print(std::ostream& out) const override { out << "sum"; }
    // Reports a constant whatever the operands are, which matches the Const moment used in the
    // timed loop.
    EvalMoment GetEvalMoment(KivMomentDecision& decision) override {
        decision = {nullptr, KivMomentDecision::Constant};
        return EvalMoment::Const;
    }
    void Evaluate(EvalMoment, bool, bool) override {
        // Operands are read as they stand and not evaluated here, so they must have been evaluated
        // first; AddDependencies is what makes them known. The first values come out as 0.5, 0.75
        // and 1.125, the last from (1 + 0.75 + 0.5) * 0.5. Halving keeps the growth slow even over
        // 100000 values.
        double sum = 1;
        for (const KivValue* operand : m_operands)
            sum += operand->GetData()->DoubleElements()[0];
        m_target->SetFloatElement(sum * 0.5, 0);
    }
    void AddDependencies(KivValue& value) override {
        for (KivValue* operand : m_operands)
            value.AddDependency(operand);
    }
    void CheckCircular(KivDependencyChain*, bool, bool) override {}

private:
    KivValue* m_target;
    std::vector<KivValue*> m_operands;
};

// One moment's evaluation of n values in a folder, each reading the two values made before it:
// the evaluated marks are cleared, then every value is evaluated once, its dependencies first.
void BM_EvaluateValuesForOneMoment(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto root = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Main"), kSpec);
    std::vector<KivValue*> values;
    // Owns the expressions; the values are handed plain pointers, so this vector has to outlive
    // the timed loop.
    std::vector<std::unique_ptr<SumExpression>> expressions;
    const std::int32_t scalar[] = {-2};
    for (int i = 0; i < n; ++i) {
        auto* value =
            new KivFloat(root.get(), ACollectedStr::Collect("v" + std::to_string(i)), kSpec, scalar);
        std::vector<KivValue*> operands;
        // The first value gets no operands, the second only v0, and v5 gets v4 and v3. Operands
        // are always earlier values, so no cycle can form.
        for (int back = 1; back <= 2 && i - back >= 0; ++back)
            operands.push_back(values[static_cast<std::size_t>(i - back)]);
        expressions.push_back(std::make_unique<SumExpression>(value, operands));
        value->SetDefiningExpression(expressions.back().get());
        values.push_back(value);
    }
    // Dependencies have to be collected before they can be checked for cycles. All three steps
    // stay outside the timing.
    root->CollectDependencies();
    root->CheckCircularDependency();
    root->UpdateValidEvaluationMoment();
    for (auto _ : state) {
        // Without this, later passes would meet values still marked as evaluated. The clearing is
        // part of the measured time.
        for (KivValue* value : values)
            value->ClearEvaluated();
        for (KivValueWalk walk(root.get()); !walk.IsDone(); walk.Advance())
            static_cast<KivValue*>(walk.Current())->Evaluate(EvalMoment::Const, true);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EvaluateValuesForOneMoment)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
