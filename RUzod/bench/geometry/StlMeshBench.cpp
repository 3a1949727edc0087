// Triangle meshes: loading a binary STL (merging its corners, neighbours, normals) beside VTK's
// vtkSTLReader with point merging, loading the converted KIVSURF version 3 file, the check that
// the converted file was made from the STL file as it is now (reading and hashing the STL file
// and the stamp line) beside the KIVSURF load it guards, and the
// barycentric closest point per query, warm (a slowly moving point keeps its record) and cold
// (a fresh record: the centroid kd-tree), beside vtkStaticCellLocator::FindClosestPoint. The
// meshes are tori of 1,000, 10,000 and 100,000 triangles. Counters: kivano_s and vtk_s (best
// pass), ratio (Kivano over VTK) and, for the closest points, difference (largest gap between
// the two distances; VTK holds its points in single precision).

#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/STLSurface.h"
#include "RUzod/geometry/StlScanning.h"

#include <benchmark/benchmark.h>
#include <vtkGenericCell.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkSmartPointer.h>
#include <vtkStaticCellLocator.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The torus R = 2, r = 0.5 on an nu × nv grid as a binary STL of 2 nu nv triangles.
void WriteTorus(const std::string& path, int nu, int nv) {
    auto point = [&](int i, int j, float* out) {
        const double u = 2 * std::numbers::pi * (i % nu) / nu, v = 2 * std::numbers::pi * (j % nv) / nv;
        out[0] = static_cast<float>((2 + 0.5 * std::cos(v)) * std::cos(u));
        out[1] = static_cast<float>((2 + 0.5 * std::cos(v)) * std::sin(u));
        out[2] = static_cast<float>(0.5 * std::sin(v));
    };
    std::ofstream out(path, std::ios::binary);
    char header[80] = "torus";
    out.write(header, sizeof header);
    const std::uint32_t count = static_cast<std::uint32_t>(2 * nu * nv);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            float record[2][12] = {};
            point(i, j, &record[0][3]);
            point(i + 1, j, &record[0][6]);
            point(i + 1, j + 1, &record[0][9]);
            point(i, j, &record[1][3]);
            point(i + 1, j + 1, &record[1][6]);
            point(i, j + 1, &record[1][9]);
            const std::uint16_t attribute = 0;
            for (auto& r : record) {
                out.write(reinterpret_cast<const char*>(r), sizeof r);
                out.write(reinterpret_cast<const char*>(&attribute), 2);
            }
        }
}

// The test meshes, written once into a temporary folder.
const std::string& TorusFile(int triangles) {
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("kivano-stlbench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    static std::map<int, std::string> files;
    auto& path = files[triangles];
    if (path.empty()) {
        path = (folder / ("torus" + std::to_string(triangles) + ".stl")).string();
        const std::map<int, std::array<int, 2>> grids = {
            {1000, {25, 20}}, {10000, {100, 50}}, {100000, {250, 200}}};
        WriteTorus(path, grids.at(triangles)[0], grids.at(triangles)[1]);
    }
    return path;
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

vtkSmartPointer<vtkPolyData> VtkRead(const std::string& path) {
    vtkNew<vtkSTLReader> reader;
    reader->SetFileName(path.c_str());
    reader->MergingOn();
    reader->Update();
    return reader->GetOutput();
}

void BM_StlLoadVsVtkReader(benchmark::State& state) {
    const std::string& path = TorusFile(static_cast<int>(state.range(0)));
    double best = 1e100, peerBest = 1e100;
    int vertices = 0;
    vtkIdType peerVertices = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        RUzod::CKivSurfFile_Implementation surface(Wide(path));
        if (!surface.LoadSTL(Wide(path)))
            state.SkipWithError("the STL file did not load");
        best = std::min(best, Seconds(start));
        vertices = surface.GetNumVertices();
        start = Clock::now();
        const auto data = VtkRead(path);
        peerBest = std::min(peerBest, Seconds(start));
        peerVertices = data->GetNumberOfPoints();
    }
    state.counters["kivano_s"] = best;
    state.counters["vtk_s"] = peerBest;
    state.counters["ratio"] = best / peerBest;
    state.counters["vertices"] = vertices;
    state.counters["vtk_vertices"] = static_cast<double>(peerVertices);
}

// The torus file converted to a KIVSURF file beside it; its name.
std::u16string ConvertedFile(const std::string& path, benchmark::State& state) {
    const std::u16string kivsurf = Wide(path + ".kivsurf3");
    RUzod::CKivSurfFile_Implementation surface(Wide(path));
    if (!surface.LoadSTL(Wide(path)) || !surface.SaveKivSurf(&kivsurf))
        state.SkipWithError("the KIVSURF file could not be written");
    return kivsurf;
}

void BM_KivSurf3LoadVsVtkReader(benchmark::State& state) {
    const std::string& path = TorusFile(static_cast<int>(state.range(0)));
    const std::u16string kivsurf = ConvertedFile(path, state);
    double best = 1e100, peerBest = 1e100;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            RUzod::CKivSurfFile_Implementation surface(kivsurf);
            if (!surface.LoadKivSurf())
                state.SkipWithError("the KIVSURF file did not load");
        }
        best = std::min(best, Seconds(start));
        start = Clock::now();
        benchmark::DoNotOptimize(VtkRead(path));
        peerBest = std::min(peerBest, Seconds(start));
    }
    state.counters["kivano_s"] = best;
    state.counters["vtk_s"] = peerBest;
    state.counters["ratio"] = best / peerBest;
}

// The stamp check a surface-file value makes before it reuses a converted file, beside the load
// of that file: the price of never reusing a stale one.
void BM_StampCheckVsKivSurf3Load(benchmark::State& state) {
    const std::string& path = TorusFile(static_cast<int>(state.range(0)));
    const std::u16string kivsurf = ConvertedFile(path, state);
    double best = 1e100, peerBest = 1e100;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto recorded = RUzod::CKivSurfFile_Implementation::ReadSourceStamp(kivsurf);
        const auto current = RUzod::FileSourceStamp(Wide(path));
        if (!recorded || recorded != current)
            state.SkipWithError("the stamps differ");
        best = std::min(best, Seconds(start));
        start = Clock::now();
        {
            RUzod::CKivSurfFile_Implementation surface(kivsurf);
            if (!surface.LoadKivSurf())
                state.SkipWithError("the KIVSURF file did not load");
        }
        peerBest = std::min(peerBest, Seconds(start));
    }
    state.counters["check_s"] = best;
    state.counters["load_s"] = peerBest;
    state.counters["ratio"] = best / peerBest;
}

// Closest points of 2,000 query points within 0.3 of the torus: along a slow path (warm: the
// record is kept) or scattered (cold: a fresh record each time).
void BM_ClosestPointVsVtkCellLocator(benchmark::State& state) {
    const std::string& path = TorusFile(static_cast<int>(state.range(0)));
    const bool warm = state.range(1) != 0;
    RUzod::CKivSurfFile_Implementation file(Wide(path));
    file.LoadSTL(Wide(path));
    AMech::STLSurfacebarycentric surface(file.GetNumVertices(), file.GetVertices(), file.GetVertexNormals(),
                                         file.GetNumTriangles(), file.GetTriangles(), file.GetNeighbours(),
                                         file.GetTriangleNormals(), file.GetTriangleValues(),
                                         file.GetLengthScale(), file.GetTriangleValues(),
                                         file.GetTriangleAreas(), false, file.GetOrientation());
    const auto data = VtkRead(path);
    vtkNew<vtkStaticCellLocator> locator;
    locator->SetDataSet(data);
    locator->BuildLocator();

    std::vector<std::array<double, 3>> points(2000);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi), offset(-0.3, 0.3);
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double u = warm ? 2 * std::numbers::pi * static_cast<double>(k) / 2000 : angle(rng);
        const double v = warm ? 6 * std::numbers::pi * static_cast<double>(k) / 2000 : angle(rng);
        const double r = 0.5 + (warm ? 0.2 * std::sin(u * 5) : offset(rng));
        points[k] = {(2 + r * std::cos(v)) * std::cos(u), (2 + r * std::cos(v)) * std::sin(u),
                     r * std::sin(v)};
    }
    std::vector<double> mine(points.size()), peer(points.size());
    vtkNew<vtkGenericCell> cell;
    double best = 1e100, peerBest = 1e100;
    for (auto _ : state) {
        double q[4] = {0, 0, 0, 0};
        auto start = Clock::now();
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (!warm)
                q[0] = 0;
            surface.FindClosestPoint(points[k].data(), q, false);
            double X[3];
            surface.GetPoint(X, q);
            mine[k] = std::hypot(X[0] - points[k][0], X[1] - points[k][1], X[2] - points[k][2]);
        }
        best = std::min(best, Seconds(start) / static_cast<double>(points.size()));
        start = Clock::now();
        for (std::size_t k = 0; k < points.size(); ++k) {
            double closest[3], dist2 = 0;
            vtkIdType cellId = 0;
            int subId = 0;
            locator->FindClosestPoint(points[k].data(), closest, cell, cellId, subId, dist2);
            peer[k] = std::sqrt(dist2);
        }
        peerBest = std::min(peerBest, Seconds(start) / static_cast<double>(points.size()));
    }
    double difference = 0;
    for (std::size_t k = 0; k < points.size(); ++k)
        difference = std::max(difference, std::abs(mine[k] - peer[k]));
    state.counters["kivano_s"] = best;
    state.counters["vtk_s"] = peerBest;
    state.counters["ratio"] = best / peerBest;
    state.counters["difference"] = difference;
}

} // namespace

BENCHMARK(BM_StlLoadVsVtkReader)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KivSurf3LoadVsVtkReader)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StampCheckVsKivSurf3Load)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosestPointVsVtkCellLocator)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
