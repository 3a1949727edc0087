// Write and read throughput of data files: an output folder of `values` recorded outputs with
// `steps` rows each (10^4 × 10^3 doubles, 80 MB, at full size), saved and loaded in the flat and
// the tree layout. Bytes per second count the doubles of the outputs.

#include "KivStd/bench/BenchSupport.h"
#include "KivStd/outputs/CHDF_KivObject_KivDataFlat.h"
#include "KivStd/outputs/CHDF_KivObject_KivDataTree.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// A model root with an output folder of recorded outputs, each `steps` rows of one double.
struct RecordedOutputs {
    // Does all the untimed work: builds the folder tree, fills every output and picks the file's
    // path. The tree must match what the layouts save and load, because both get `output`.
    RecordedOutputs(int steps, int values, bool scalarFirst = false) {
        benchsupport::StartedGlobalRoot();
        main = std::make_unique<KivMainFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        KivTreeRoots::SetModelRoot(main.get());
        output = CreateMember<KivOutputFolder>(main.get(), "Output", InitDemand::Denied, EvalMoment::Const);
        // Made before Model so that the scalar is the first member of the output folder; it is not
        // counted in `values`.
        if (scalarFirst)
            CreateMember<KivFloatVar>(output, "a", InitDemand::Denied, EvalMoment::Const);
        KivFolder* model = CreateMember<KivFolder>(output, "Model", InitDemand::Denied, EvalMoment::Const);
        for (int v = 0; v < values; ++v) {
            auto* recorded = CreateMember<KivOutputFloat>(model, ("v" + std::to_string(v)).c_str(),
                                                          InitDemand::Denied, EvalMoment::Const);
            // No study runs here, so the size is set by hand before the rows are filled. Output v2
            // then holds 0.001 * 500 + 2 = 2.5 in row 500.
            recorded->Data().SetVectorSize(steps);
            for (int i = 0; i < steps; ++i)
                recorded->Data()[i] = 0.001 * i + v;
        }
        // The process id keeps two benchmark processes running at once from sharing a file. Within
        // one process every benchmark uses the same path, which the destructor frees again.
        file = (std::filesystem::temp_directory_path() /
                ("kivano-bench-" + std::to_string(::getpid()) + ".kivdata.h5"))
                   .string();
    }
    // The model root is a plain pointer, so it is cleared before the folder it points to is
    // destroyed. Removing a file that was never written is no error.
    ~RecordedOutputs() {
        KivTreeRoots::SetModelRoot(nullptr);
        main.reset();
        std::filesystem::remove(file);
    }

    std::unique_ptr<KivMainFolder> main;
    KivOutputFolder* output = nullptr;
    std::string file;
};

// The writer is built inside the loop, so its construction is timed with the save. From the second
// iteration on, the save meets the file of the one before.
template <class Layout> void BM_Save(benchmark::State& state) {
    RecordedOutputs outputs(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        Layout writer(outputs.output);
        if (!writer.Save(outputs.file))
            state.SkipWithError(writer.GetErrorText().c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1) * 8);
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(outputs.file)) / 1e6;
}

// The flat layout's value datasets are chunked by their first block: here a scalar comes first.
void BM_SaveFlatAfterAScalar(benchmark::State& state) {
    RecordedOutputs outputs(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
    for (auto _ : state) {
        CHDF_KivObject_KivDataFlat writer(outputs.output);
        if (!writer.Save(outputs.file))
            state.SkipWithError(writer.GetErrorText().c_str());
    }
    // The leading scalar is left out of the count, which keeps the figure comparable with BM_Save.
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1) * 8);
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(outputs.file)) / 1e6;
}

// The file is written once, before timing starts. Loading goes back into the folder it was saved
// from, so names and sizes already agree.
template <class Layout> void BM_Load(benchmark::State& state) {
    RecordedOutputs outputs(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Layout(outputs.output).Save(outputs.file);
    for (auto _ : state) {
        Layout reader(outputs.output);
        if (!reader.Load(outputs.file))
            state.SkipWithError(reader.GetErrorText().c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1) * 8);
}

// The order of the arguments matters: range(0) is passed on as steps and range(1) as values. The
// small case is 1000 * 100 * 8 bytes, or 0.8 MB.
void Sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"steps", "values"})
        ->Args({1000, 100})
        ->Args({10000, 1000})
        ->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Save<CHDF_KivObject_KivDataFlat>)->Apply(Sizes);
BENCHMARK(BM_Save<CHDF_KivObject_KivDataTree>)->Apply(Sizes);
BENCHMARK(BM_SaveFlatAfterAScalar)->Apply(Sizes);
BENCHMARK(BM_Load<CHDF_KivObject_KivDataFlat>)->Apply(Sizes);
BENCHMARK(BM_Load<CHDF_KivObject_KivDataTree>)->Apply(Sizes);
