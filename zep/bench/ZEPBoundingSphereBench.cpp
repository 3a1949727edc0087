// The bounding spheres of a tree of 5,000 composites with a sphere each, cold (caches dropped)
// and cached, against OpenSceneGraph's ComputeBoundsVisitor over the same nodes.

#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/ComputeBoundsVisitor>
#include <osg/MatrixTransform>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Also the item count per iteration, so items per second means composites per second. Keep it a
// multiple of 100: with 5050 the division below would still give 50 folders, 5000 composites,
// while 5050 were reported.
constexpr int Composites = 5000;

// 50 folders of 100 composites, each with a sphere.
struct Tree {
    // Declared first and so destroyed last, because the scene objects under root were constructed
    // with a pointer to it.
    ZEP::ZEPContainer container;
    std::unique_ptr<ZEP::ZEPCompositeObject> root;
    osg::ref_ptr<osg::Node> node;

    Tree() {
        container.SetRebuildGeometry(true);
        root = std::make_unique<ZEP::ZEPCompositeObject>(&container, nullptr, false, false);
        for (int f = 0; f < Composites / 100; ++f) {
            auto* folder = new ZEP::ZEPCompositeObject(&container, root.get(), false, false);
            root->AddChild(folder);
            for (int c = 0; c < 100; ++c) {
                auto* composite = new ZEP::ZEPCompositeObject(&container, folder, false, false);
                // Spreads the spheres out: the last composite of the last folder is moved to (49,
                // 0.99, 0).
                composite->GetTransform()->setMatrix(osg::Matrixd::translate(f, c * 0.01, 0));
                folder->AddChild(composite);
                auto* sphere = new ZEP::ZEPPrimitiveSphere(&container, composite, true);
                sphere->SetSize(0.01);
                composite->AddChild(sphere);
            }
        }
        root->Update(true, true, true);
        node = root->GetNode();
    }
};

void GetBoundingSpheresCold(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) {
        // Dropped inside the timed loop, so every iteration computes afresh and the cost of
        // dropping counts too.
        tree.root->InvalidateBoundingSpheres();
        benchmark::DoNotOptimize(tree.root->GetBoundingSpheres(false, 0));
    }
    state.SetItemsProcessed(state.iterations() * Composites);
}

void GetBoundingSpheresCached(benchmark::State& state) {
    Tree tree;
    // Fills the caches before timing starts, so that the first iteration is no slower cold run.
    tree.root->GetBoundingSpheres(false, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.root->GetBoundingSpheres(false, 0));
    state.SetItemsProcessed(state.iterations() * Composites);
}

void OsgComputeBoundsVisitor(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) {
        // The visitor gathers bounds by expanding one box, so each iteration takes a new one to
        // start from an empty box.
        osg::ComputeBoundsVisitor visitor;
        tree.node->accept(visitor);
        benchmark::DoNotOptimize(visitor.getBoundingBox());
    }
    state.SetItemsProcessed(state.iterations() * Composites);
}

BENCHMARK(GetBoundingSpheresCold);
BENCHMARK(GetBoundingSpheresCached);
BENCHMARK(OsgComputeBoundsVisitor);

} // namespace
