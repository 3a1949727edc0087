// A model-view definition on a model of 10,000 drawings (100 folders of 100, each drawn by a
// sphere): "HideAllFirst" and one draw group of all folders shown as the model defines them, as
// the standard views do, in the interactive view. Side by side with an osg::NodeVisitor that
// gives the same 10,000 sphere nodes the mask 0 and then all ones again, which is what the
// definition changes in the OpenSceneGraph tree. Each reports its time per run and the
// Kivano benchmark "ratio", Kivano's time over the visitor's (measured in the same run).

#include "Kivlang/KivFolder.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPObjectLists.h"

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kDrawingsPerFolder = 100;

MemberSpec Declared() {
    return MemberSpec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal);
}

// A folder that stands for a drawing drawn by one sphere.
class SphereDrawing : public KivFolder {
public:
    SphereDrawing(KivFolder* owner, const char* name)
        : KivFolder(owner, ACollectedStr::Collect(name), Declared()) {}
    int CountSceneObjects() const override { return 1; }
    bool DrawsAnything() const override { return true; }
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override {
        auto* composite = new ZEP::ZEPComposite(container, parent, false, part);
        composite->SetObject(this);
        SetSceneComposite(composite);
        auto* sphere = new ZEP::ZEPPrimitiveSphere(container, composite, true);
        sphere->SetSize(0.01);
        composite->AddChild(sphere);
        return composite;
    }
};

class SphereDrawings : public ZEP::IDrawingModel {
public:
    bool IsDrawObject(KivObject& object) const override {
        return dynamic_cast<SphereDrawing*>(&object) != nullptr;
    }
    bool IsVisibleInModel(KivObject&) const override { return true; }
    void CollectGeneratedDrawings(KivObject&, std::vector<KivObject*>&) const override {}
    void CollectObjectList(KivObject&, std::vector<KivObject*>&) const override {}
};

// Hide everything, then show the model's drawings of one group.
class StandardView : public ZEP::IModelViewDefinition {
public:
    bool IsHideAllFirst() const override { return true; }
    int CountDrawGroups() const override { return 1; }
    std::vector<KivObject*> GetDrawGroupObjects(int) override { return folders; }
    std::vector<ZEP::ModelViewAction> GetDrawGroupActions(int) const override {
        return {ZEP::ModelViewAction::ShowModelDefined};
    }
    std::vector<KivObject*> folders;
};

struct Model {
    std::unique_ptr<KivFolder> main{new KivFolder(nullptr, ACollectedStr::Collect("Main"), Declared())};
    SphereDrawings drawings;
    StandardView view;
    ZEP::ZEPContainer container;
    osg::ref_ptr<osg::Node> rootNode;

    Model() {
        for (int f = 0; f < kFolders; ++f) {
            auto* folder =
                new KivFolder(main.get(), ACollectedStr::Collect("F" + std::to_string(f)), Declared());
            view.folders.push_back(folder);
            for (int d = 0; d < kDrawingsPerFolder; ++d)
                new SphereDrawing(folder, ("D" + std::to_string(d)).c_str());
        }
        auto root = std::make_unique<ZEP::ZEPCompositeObject>(&container, nullptr, false, false);
        auto* model = new ZEP::ZEPComposite(&container, root.get(), false, false);
        model->SetObject(main.get());
        root->AddChild(model);
        ZEP::BuildMemberScenes(*main, &container, *model);
        container.SetRoots(std::move(root), model, nullptr);
        container.SetDrawingModel(&drawings);
        container.SetCurrentView(ZEP::InteractiveView);
        rootNode = container.AttachRootNode();
        container.UpdateRoot(true, true, true);
    }
};

// The peer: every geode's parent transform (a primitive's node) hidden, then shown again.
class MaskVisitor : public osg::NodeVisitor {
public:
    explicit MaskVisitor(unsigned mask) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), m_mask(mask) {}
    void apply(osg::Geode& geode) override {
        for (osg::Group* parent : geode.getParents())
            parent->setNodeMask(m_mask);
    }

private:
    unsigned m_mask;
};

template <typename F> double Timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PeerBest(osg::Node& root, int runs) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r)
        best = std::min(best, Timed([&] {
                            MaskVisitor hide(0u);
                            root.accept(hide);
                            MaskVisitor show(~0u);
                            root.accept(show);
                        }));
    return best;
}

void BM_StandardViewDefinitionVsMaskVisitor(benchmark::State& state) {
    Model model;
    double best = 1e300;
    for (auto _ : state)
        best = std::min(best, Timed([&] {
                            model.container.ApplyModelViewDefinition(&model.view, ZEP::InteractiveView);
                        }));
    // What the definition left: every drawing shown in the interactive view.
    if (!model.container.GetModelRoot()->IsVisible(ZEP::InteractiveView))
        state.SkipWithError("the definition left the drawings hidden");
    const double peer = PeerBest(*model.rootNode, static_cast<int>(state.iterations()));
    state.counters["drawings"] = kFolders * kDrawingsPerFolder;
    state.counters["kivano_ms"] = best * 1e3;
    state.counters["visitor_ms"] = peer * 1e3;
    state.counters["ratio"] = best / peer;
}
BENCHMARK(BM_StandardViewDefinitionVsMaskVisitor)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
