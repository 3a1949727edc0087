// One viewport pass over 1,000 force arrows (the resultant force and moment of a force on each of
// 1,000 segments, scaled to the view): the settings resolved per pair, the lengths clamped to the
// view and every arrow's geometry and transform set. Its peer sets 1,000 osg::MatrixTransform
// matrices from a rotation and a translation, the least a pass that moves 1,000 arrows must do;
// the ratio "vs_matrix_transforms" is the force pass's time over the peer's, per arrow.

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/ZEPDrawForce.h"
#include "Kivlang/KivFloat.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>
#include <osg/Quat>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace {

constexpr int Arrows = 1000;

std::string ForceModel() {
    std::ostringstream model;
    model << "Main = {\n";
    for (int i = 0; i < Arrows; ++i)
        model << "  KivSeg S" << i << " = { r0 = {" << 0.01 * i
              << ", 0.0, 0.0}; Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n";
    model << "  KivKinCoM Centre = {\n";
    for (int i = 0; i < Arrows; ++i)
        model << "    KivSeg &S" << i << " = Main.S" << i << ";\n";
    model << "  };\n  KivForce Load = { KivKinCoM &M = Main.Centre; F = {1.0, 2.0, 3.0}; viewForce.Visible = "
             "On; };\n};\n";
    return model.str();
}

// The peer's time for one pass over `count` transforms, in seconds (median of a few runs).
double MatrixTransformPass(std::vector<osg::ref_ptr<osg::MatrixTransform>>& transforms,
                           const std::vector<osg::Vec3d>& directions) {
    std::vector<double> times;
    for (int run = 0; run < 21; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < transforms.size(); ++i)
            transforms[i]->setMatrix(osg::Matrixd::rotate(osg::Vec3d(0, 0, 1), directions[i]) *
                                     osg::Matrixd::translate(directions[i]));
        benchmark::DoNotOptimize(transforms.back()->getMatrix());
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + 10, times.end());
    return times[10];
}

void BM_ForceArrowViewportPass(benchmark::State& state) {
    BenchModel model("force-drawing", ForceModel());
    auto* force = dynamic_cast<KivForceBase*>(model.Main().FindByPath("Load"));
    if (force == nullptr) {
        state.SkipWithError("the force model did not load");
        return;
    }
    // Resultants of seeded random directions, large enough to be clamped.
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> component(-100.0, 100.0);
    std::vector<osg::Vec3d> directions(Arrows);
    for (int i = 0; i < Arrows; ++i) {
        osg::Vec3d f(component(random), component(random), component(random));
        for (int k = 0; k < 3; ++k) {
            force->GetFrameForces().Data()[3 * i + k] = f[k];
            force->GetFrameMoments().Data()[3 * i + k] = f[(k + 1) % 3];
        }
        directions[static_cast<std::size_t>(i)] = f / f.length();
    }
    ZEP::ZEPContainer container;
    container.SetCurrentView(ZEP::CommonView);
    ZEP::ViewportState view;
    view.eyePosition = osg::Vec3d(0, 0, 3);
    view.heightToDistance = 1.0;
    container.SetCameraState(view);
    std::unique_ptr<ZEP::ZEPObject> drawing(
        force->GetViewForce().BuildSceneComposite(&container, nullptr, false));
    container.SetRebuildGeometry(true);
    drawing->Update(true, false, false);
    container.SetRebuildGeometry(false);
    container.SetViewportUpdateRunning(true);

    std::vector<osg::ref_ptr<osg::MatrixTransform>> transforms;
    for (int i = 0; i < Arrows; ++i)
        transforms.push_back(new osg::MatrixTransform);
    const double peer = MatrixTransformPass(transforms, directions);

    double eye = 3.0;
    for (auto _ : state) {
        // The camera moves: every arrow follows the new width of the view.
        eye = eye == 3.0 ? 2.0 : 3.0;
        view.eyePosition = osg::Vec3d(0, 0, eye);
        container.SetCameraState(view);
        drawing->Update(false, false, false);
    }
    state.counters["arrows"] = Arrows;
    state.counters["peer_pass_us"] = peer * 1e6;
    state.counters["pass_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["vs_matrix_transforms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * peer,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ForceArrowViewportPass)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
