// What the drawings cost at every model pass when nothing changed: the update of 10,000 scene
// objects of rigid drawings (every fourth with a one-colour material) under 100 folder
// composites, which re-reads each drawing's visibility, opacity and material and writes no
// record, against an osg::NodeVisitor walk over the nodes of the same tree. Both run in every
// iteration; the counter "ratio" is Kivano's time over the walk's.

#include "KivStd/bench/BenchSupport.h"
#include "KivStd/tests/TestClassSupport.h"

#include "KivStd/scene/KivDrawObjectRigid.h"
#include "KivStd/scene/ZEPDrawObjectRigid.h"
#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "Kivlang/CreateMember.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Node>
#include <osg/NodeVisitor>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace drawobjectbench {

// A rigid drawing as the model's drawing classes are, without geometry of its own.
class BenchDrawing : public KivDrawObjectRigid {
    KIV_RUNTIME_CLASS(BenchDrawing)
    using KivDrawObjectRigid::KivDrawObjectRigid;
};

} // namespace drawobjectbench

KIV_DEFINE_TEST_CLASS(drawobjectbench::BenchDrawing, "BenchDrawing", KivDrawObjectRigid)

namespace {

using drawobjectbench::BenchDrawing;

constexpr int kFolders = 100;
constexpr int kDrawingsPerFolder = 100;

// The drawings in a model folder and their scene, updated once so that every material is
// applied.
struct Scene {
    Scene() {
        benchsupport::StartedGlobalRoot();
        model = std::make_unique<KivFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        model->SetRuntimeClass(KivFolder::GetRuntimeClass());
        root = std::make_unique<ZEP::ZEPComposite>(&container, nullptr, false, false);
        for (int f = 0; f < kFolders; ++f) {
            auto* folderObject = new ZEP::ZEPComposite(&container, root.get(), false, false);
            root->AddChild(folderObject);
            for (int d = 0; d < kDrawingsPerFolder; ++d) {
                const std::string name = "D" + std::to_string(f) + "_" + std::to_string(d);
                auto* drawing = CreateMember<BenchDrawing>(model.get(), name.c_str(), InitDemand::Optional,
                                                           EvalMoment::Const);
                if (d % 4 == 0)
                    CreateMember<KivStyleDrawMaterial1>(drawing, "Material", InitDemand::Optional,
                                                        EvalMoment::Const);
                auto* object = new ZEP::ZEPDrawObjectRigid(&container, folderObject, drawing, false, false);
                object->SetObject(drawing);
                folderObject->AddChild(object);
            }
        }
        root->Update(true, true, true);
        node = root->GetNode();
    }
    ~Scene() {
        root.reset();
        model.reset();
    }

    ZEP::ZEPContainer container;
    std::unique_ptr<KivFolder> model;
    std::unique_ptr<ZEP::ZEPCompositeObject> root;
    osg::ref_ptr<osg::Node> node;
};

// Visits every node once and counts it.
class CountingVisitor : public osg::NodeVisitor {
public:
    CountingVisitor() : osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Node& node) override {
        ++count;
        traverse(node);
    }
    std::size_t count = 0;
};

void BM_RatioUnchangedDrawingsUpdateToNodeVisitor(benchmark::State& state) {
    Scene scene;
    using Clock = std::chrono::steady_clock;
    Clock::duration kivano{};
    Clock::duration other{};
    for (auto _ : state) {
        const auto start = Clock::now();
        scene.root->Update(false, true, false);
        const auto middle = Clock::now();
        CountingVisitor visitor;
        scene.node->accept(visitor);
        benchmark::DoNotOptimize(visitor.count);
        const auto end = Clock::now();
        kivano += middle - start;
        other += end - middle;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(kivano).count() / std::chrono::duration<double>(other).count();
    state.SetItemsProcessed(state.iterations() * kFolders * kDrawingsPerFolder);
}
BENCHMARK(BM_RatioUnchangedDrawingsUpdateToNodeVisitor)->Unit(benchmark::kMillisecond);

} // namespace
