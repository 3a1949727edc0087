// The tube builder against VTK's vtkTubeFilter (12 sides, the same ring count as ours) on the
// same polylines of 10, 100 and 1,000 points: time per ring (items per second = rings per second).

#include "zep/primitives/ZEPTube.h"

#include <osg/Geometry>

#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTubeFilter.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// A helix-like path: every vertex bends a little, as muscle paths do.
std::vector<ZEP::Vec3d> Path(int count) {
    // Each step turns 0.3 rad on the unit circle and rises 0.05, so neighbouring points lie about
    // 0.30 apart at any count and longer paths add rings without changing the spacing.
    std::vector<ZEP::Vec3d> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(std::cos(0.3 * i), std::sin(0.3 * i), 0.05 * i);
    return points;
}

// Counts what the builder emits, as cheaply as a sink can.
class CountingSink : public ZEP::CGeometryBase {
public:
    // Answers the count before the increment, so the first vertex gets index 0 and the builder
    // receives running indices as from a real vertex array. DoNotOptimize keeps the compiler from
    // dropping the work that made a vertex nobody reads.
    std::int64_t AddVertex(const ZEP::GeometryVertex& vertex) override {
        benchmark::DoNotOptimize(vertex);
        return vertices++;
    }
    void BeginPrimitive(int, std::int64_t) override { ++primitives; }
    void AddIndex(std::int64_t index) override { benchmark::DoNotOptimize(index); }
    std::int64_t vertices = 0;
    std::int64_t primitives = 0;
};

void TubeBuilderIntoOsgGeometry(benchmark::State& state) {
    // The rings are made before the timed loop, so only the builder's work is measured.
    std::vector<ZEP::TubeRing> rings;
    for (const ZEP::Vec3d& point : Path(static_cast<int>(state.range(0))))
        rings.push_back({point, {1, 0, 0, 1}, 0.05});
    ZEP::TubeBuilder builder;
    for (auto _ : state)
        benchmark::DoNotOptimize(builder.BuildTubeGeometry(rings));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void TubeBuilderIntoCountingSink(benchmark::State& state) {
    std::vector<ZEP::TubeRing> rings;
    for (const ZEP::Vec3d& point : Path(static_cast<int>(state.range(0))))
        rings.push_back({point, {1, 0, 0, 1}, 0.05});
    ZEP::TubeBuilder builder;
    for (auto _ : state) {
        // A fresh sink for each iteration restarts the indices at 0.
        CountingSink sink;
        builder.BuildTube(rings, sink);
        benchmark::DoNotOptimize(sink.vertices);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void VtkTubeFilter(benchmark::State& state) {
    const std::vector<ZEP::Vec3d> path = Path(static_cast<int>(state.range(0)));
    vtkNew<vtkPoints> points;
    vtkNew<vtkCellArray> lines;
    // The cell announces its point count first, so exactly path.size() InsertCellPoint calls must
    // follow. InsertNextPoint answers the new point's id, which ties the line to the points in
    // path order.
    lines->InsertNextCell(static_cast<vtkIdType>(path.size()));
    for (const ZEP::Vec3d& point : path)
        lines->InsertCellPoint(points->InsertNextPoint(point.x(), point.y(), point.z()));
    vtkNew<vtkPolyData> polyline;
    polyline->SetPoints(points);
    polyline->SetLines(lines);
    vtkNew<vtkTubeFilter> tube;
    tube->SetInputData(polyline);
    tube->SetNumberOfSides(12);
    tube->SetRadius(0.025);
    tube->CappingOn();
    for (auto _ : state) {
        // VTK runs a filter again only when something upstream or the filter itself is newer than
        // its output. Without Modified, Update would build the tube in the first iteration and do
        // nothing in the later ones.
        tube->Modified();
        tube->Update();
        benchmark::DoNotOptimize(tube->GetOutput()->GetNumberOfPoints());
    }
    // One item is one path point: 50 iterations at 1,000 points count as 50,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(TubeBuilderIntoOsgGeometry)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(TubeBuilderIntoCountingSink)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(VtkTubeFilter)->Arg(10)->Arg(100)->Arg(1000);

} // namespace
