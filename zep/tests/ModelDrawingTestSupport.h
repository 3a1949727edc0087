#pragma once
// A model for the tests of the object lists and model-view definitions without the drawing
// classes: folders that stand for drawing objects, the answers an IDrawingModel gives about
// them, and a scene container whose model root mirrors the model's main folder.

#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPObjectLists.h"
#include "zep/tests/SceneTestSupport.h"

#include <map>
#include <memory>
#include <vector>

namespace zeptest {

// A folder that stands for a drawing object. Its scene object is a linked composite with one
// leaf part; the common view shows it as "Visible" says (visibleInModel).
class ModelDrawing : public DrawnFolder {
public:
    ModelDrawing(KivFolder* owner, const char* name, bool visible = true)
        : DrawnFolder(owner, name), visibleInModel(visible) {}
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override {
        auto* composite = new ZEP::ZEPComposite(container, parent, false, part);
        composite->SetObject(this);
        SetSceneComposite(composite);
        composite->AddChild(new TestLeaf(container, composite, GetName().GetString()));
        ZEP::BuildMemberScenes(*this, container, *composite);
        composite->SetVisible(visibleInModel, ZEP::CommonView, ZEP::FilterAll);
        return composite;
    }
    ZEP::ZEPCompositeObject& Scene() const {
        return *static_cast<ZEP::ZEPCompositeObject*>(GetSceneComposite());
    }

    bool visibleInModel;
};

// The drawing model of the tests: ModelDrawings are the drawings; what an object generated and
// what it stands for are in the maps.
class TestDrawingModel : public ZEP::IDrawingModel {
public:
    bool IsDrawObject(KivObject& object) const override {
        return dynamic_cast<ModelDrawing*>(&object) != nullptr;
    }
    bool IsVisibleInModel(KivObject& drawing) const override {
        const auto* modelDrawing = dynamic_cast<ModelDrawing*>(&drawing);
        return modelDrawing != nullptr && modelDrawing->visibleInModel;
    }
    void CollectGeneratedDrawings(KivObject& object, std::vector<KivObject*>& drawings) const override {
        if (const auto found = generated.find(&object); found != generated.end())
            drawings.insert(drawings.end(), found->second.begin(), found->second.end());
    }
    void CollectObjectList(KivObject& object, std::vector<KivObject*>& objects) const override {
        if (const auto found = objectLists.find(&object); found != objectLists.end())
            objects.insert(objects.end(), found->second.begin(), found->second.end());
    }

    std::map<KivObject*, std::vector<KivObject*>> generated;
    std::map<KivObject*, std::vector<KivObject*>> objectLists;
};

// A container whose model root mirrors `main` (built by Build, after the model is complete).
struct ModelScene {
    std::unique_ptr<KivFolder> main{MakeFolder(nullptr, "Main")};
    TestDrawingModel drawings;
    ZEP::ZEPContainer container;
    ZEP::ZEPComposite* model = nullptr;

    void Build() {
        auto root = std::make_unique<ZEP::ZEPCompositeObject>(&container, nullptr, false, false);
        model = new ZEP::ZEPComposite(&container, root.get(), false, false);
        model->SetObject(main.get());
        main->SetSceneComposite(model);
        root->AddChild(model);
        ZEP::BuildMemberScenes(*main, &container, *model);
        container.SetRoots(std::move(root), model, nullptr);
        container.SetSceneBuilt(true);
        container.SetDrawingModel(&drawings);
    }
};

} // namespace zeptest
