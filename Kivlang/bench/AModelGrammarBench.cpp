// Reading models: the model grammar with its name scopes over models of many declarations in one
// folder (where every new name looks for its record among the names already read), the construct
// pass that creates the objects, and the evaluation of expressions whose results are reused.

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/AModelGrammar.h"
#include "Kivlang/Parser/ANameScopeRecord.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

const MemberSpec kRootSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);

// "Main = { KivFolder F = { KivVar v0 = 0; KivVar v1 = v0 + 1; ... }; };"
std::string FlatModel(int count) {
    std::string text = "Main = {\n  KivFolder F = {\n";
    for (int i = 0; i < count; ++i) {
        text += "    KivVar v" + std::to_string(i) + " = ";
        text += i == 0 ? std::string("0") : "v" + std::to_string(i - 1) + " * 2 + 1";
        text += ";\n";
    }
    text += "  };\n};\n";
    return text;
}

struct Started {
    Started() {
        const KivanoModule modules[] = {KivlangModule()};
        KivanoStartup(modules);
    }
    ~Started() { KivanoShutdown(); }
};

// One model root stamped as a folder, the model root of the process while it exists.
struct ModelRoot {
    ModelRoot() : root(nullptr, ACollectedStr::Collect("Main"), kRootSpec) {
        root.SetRuntimeClass(KivFolder::GetRuntimeClass());
        KivTreeRoots::SetModelRoot(&root);
    }
    ~ModelRoot() { KivTreeRoots::SetModelRoot(nullptr); }
    KivFolder root;
};

// The model's global scope after preprocessing and parsing the text.
AGlobalNameScope* Parse(AKivlangParser& parser, const std::string& text) {
    parser.LoadText("/bench/model.kiv", text);
    parser.DoScann("");
    return parser.DoParse();
}

// Preprocessing and parsing a model of n declarations in one folder.
void BM_ParseFlatModel(benchmark::State& state) {
    const Started started;
    const std::string text = FlatModel(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ModelRoot model;
        AKivlangParser parser;
        benchmark::DoNotOptimize(Parse(parser, text));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseFlatModel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Parsing and constructing the objects of the same model.
void BM_ConstructFlatModel(benchmark::State& state) {
    const Started started;
    const std::string text = FlatModel(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ModelRoot model;
        AKivlangParser parser;
        AGlobalNameScope* global = Parse(parser, text);
        global->Construct();
        global->GetRecord()->CheckScopes();
        model.root.ClearMembers();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConstructFlatModel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Evaluating an expression straight from its parse tree again and again: every node refills the
// result it made on its first evaluation.
void BM_EvaluateExpression(benchmark::State& state) {
    const Started started;
    ModelRoot model;
    AKivlangParser parser;
    parser.LoadText("/bench/model.kiv",
                    "Main = { x = ({1.5, 2, 3} * {{1,0,0},{0,2,0},{0,0,3}} + 1)' ^ 2; };");
    parser.DoScann("");
    AExpression3Gen* expression = parser.DoParse()->GetChildren().at(0)->GetInitialiser();
    for (auto _ : state) {
        expression->EvaluateImmediate();
        benchmark::DoNotOptimize(expression->GetResult());
    }
}
BENCHMARK(BM_EvaluateExpression);

} // namespace
