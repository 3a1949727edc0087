// Storing a matrix in an HDF5 file and loading it back (column-major matrices are reordered to
// the file's row order both ways).

#include "RUzod/linalg/MatrixFC.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using RUzod::LinAlg::MatrixFC;

namespace {

// The process id keeps simultaneous runs apart. Within one process both benchmarks get the same
// path, so each removes the file when it is done.
std::string BenchFile() {
    return (std::filesystem::temp_directory_path() / ("RUzod-bench-" + std::to_string(::getpid()) + ".h5"))
        .string();
}

void SaveMatrix(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    MatrixFC<double> m(n, n, 0.5);
    const std::string file = BenchFile();
    // Only the first iteration can start without the file; later ones save under the same name to
    // the same path.
    for (auto _ : state)
        benchmark::DoNotOptimize(m.SaveToFile(file, "/", "M"));
    std::filesystem::remove(file);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m.n) * 8);
}
BENCHMARK(SaveMatrix)->Arg(10)->Arg(200)->Arg(1000);

void LoadMatrix(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    MatrixFC<double> m(n, n, 0.5);
    const std::string file = BenchFile();
    // Written once before timing starts; group "/" and name "M" here form the path "/M" that is
    // loaded below.
    m.SaveToFile(file, "/", "M");
    // Kept across iterations, so loads after the first go into a matrix that has already been
    // filled.
    MatrixFC<double> loaded;
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.LoadFromFile(file, "/M"));
    std::filesystem::remove(file);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(m.n) * 8);
}
BENCHMARK(LoadMatrix)->Arg(10)->Arg(200)->Arg(1000);

} // namespace
