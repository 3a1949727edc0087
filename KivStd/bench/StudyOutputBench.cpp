// The per-step costs of a study's outputs: recording one row of `outputs` recorded values of
// `elements` elements each (one block copy per output), and appending one row of a time column
// and `columns` numbers to a text output file (the file stays open for the run and is flushed after
// every row).
// Items are rows.

#include "KivStd/bench/BenchSupport.h"
#include "KivStd/operations/KivTimeStudy.h"
#include "KivStd/outputs/KivOutputFile.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivTreeRoots.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Both the size given to the time dimension and the point where BM_RecordRow wraps; the two must
// stay equal.
constexpr int kRows = 1000;

// A model root with an output folder whose time abscissa has kRows rows and `outputs` registered
// outputs of vectors of `elements` elements, sized.
struct Outputs {
    // The steps depend on each other: the abscissa gets its dimension first, each output is then
    // registered with the variable it records, and the storage is sized once at the end.
    Outputs(int outputs, int elements) {
        benchsupport::StartedGlobalRoot();
        main = std::make_unique<KivMainFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        KivTreeRoots::SetModelRoot(main.get());
        model = CreateMember<KivFolder>(main.get(), "Model", InitDemand::Optional, EvalMoment::Const);
        output = CreateMember<KivOutputFolder>(main.get(), "Output", InitDemand::Denied, EvalMoment::Const);
        auto* time = CreateMember<KivFloatVar>(model, "t", InitDemand::Optional, EvalMoment::Const);
        output->GetAbscissaFolder().AddAbscissa(time, nullptr);
        output->GetAbscissaFolder().SetDimensionSize(0, kRows);
        for (int v = 0; v < outputs; ++v) {
            const std::string name = "v" + std::to_string(v);
            auto* variable =
                CreateMember<KivFloat>(model, name.c_str(), InitDemand::Optional, EvalMoment::Const);
            variable->Data().SetVectorSize(elements);
            values.push_back(variable);
            // The output can carry the variable's name because it lives in another folder, Output
            // instead of Model. Unlike the variable it gets no size here; that is left to
            // SizeOutputs.
            auto* recorded =
                CreateMember<KivOutputFloat>(output, name.c_str(), InitDemand::Denied, EvalMoment::Const);
            output->RegisterOutput(recorded, variable);
        }
        // Called after the loop so that it covers every registered output, and before any row is
        // recorded.
        output->SizeOutputs();
    }
    // Clears the registered root first, so that it never points to a destroyed folder.
    ~Outputs() {
        KivTreeRoots::SetModelRoot(nullptr);
        main.reset();
    }

    std::unique_ptr<KivMainFolder> main;
    KivFolder* model = nullptr;
    KivOutputFolder* output = nullptr;
    std::vector<KivFloat*> values;
};

// The variables keep their values throughout, so an iteration measures selecting a row and copying
// into it, with no evaluation of a model.
void BM_RecordRow(benchmark::State& state) {
    Outputs outputs(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    KivAbscissaFolder& abscissa = outputs.output->GetAbscissaFolder();
    int row = 0;
    for (auto _ : state) {
        // Neither record call takes a row, so the index has to be set before them.
        abscissa.SetIndexComponent(0, row);
        outputs.output->RecordAbscissaRow();
        outputs.output->RecordCurrentRow();
        // There can be far more iterations than rows. After row 999 the index returns to 0 and old
        // rows are overwritten, so it stays inside the dimension.
        row = row + 1 == kRows ? 0 : row + 1;
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the outputs' doubles without the time column: {100, 100} gives 80,000 bytes a row.
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1) *
                            static_cast<std::int64_t>(sizeof(double)));
}
// The pairs are outputs and elements. {1000, 3} has many small copies, {100, 100} fewer but larger
// ones.
BENCHMARK(BM_RecordRow)->Args({10, 3})->Args({1000, 3})->Args({100, 100});

void BM_AppendTextRow(benchmark::State& state) {
    benchsupport::StartedGlobalRoot();
    auto main = std::make_unique<KivMainFolder>(
        nullptr, ACollectedStr::Collect("Main"),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    KivTreeRoots::SetModelRoot(main.get());
    auto* study = new KivTimeStudy(main.get(), ACollectedStr::Collect("Study"),
                                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    auto* variable = CreateMember<KivFloat>(study, "x", InitDemand::Optional, EvalMoment::TimeVar);
    variable->Data().SetVectorSize(static_cast<int>(state.range(0)));
    // No expression ties x to the time here, so the dependency is added by hand.
    variable->AddDependency(&study->GetTime());
    auto* file = CreateMember<KivOutputFile>(study, "File", InitDemand::Optional, EvalMoment::Const);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kivano-bench-" + std::to_string(::getpid()) + ".txt"))
            .string();
    file->GetFileName().SetFileNameText(path.c_str());
    // One entry is enough for all columns: it points to x, whose elements supply the `columns`
    // numbers.
    file->GetValues().Data().SetVectorSize(1);
    file->GetValues().Data()[0].object = variable;
    file->SetUpColumns(study, nullptr);
    // Creating the file stays outside the loop, so only appended rows are timed. It follows
    // SetUpColumns, which needs the file's values to be set already.
    file->WriteFile(KivOutputFileBase::Create);
    for (auto _ : state)
        file->WriteFile(KivOutputFileBase::AppendRow);
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove(path);
    // Has to come before the end of the function, where `main` is destroyed.
    KivTreeRoots::SetModelRoot(nullptr);
}
BENCHMARK(BM_AppendTextRow)->Arg(4)->Arg(100)->Arg(1000);

} // namespace
