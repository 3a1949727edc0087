#include "zep/interaction/ZEPSceneBuild.h"

#include "Kivlang/KivFolder.h"
#include "zep/interaction/ZEPViewAids.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"

#include <algorithm>
#include <memory>

namespace ZEP {

ZEPObject* BuildScene(KivFolder& folder, ZEPContainer* container, ZEPCompositeObject* parent, bool part) {
    if (ZEPObject* own = folder.BuildSceneComposite(container, parent, part))
        return own;
    // A hidden drawing may leave its scene object to its parent to build when needed.
    if (parent != nullptr && parent->HoldsPutOffChild(folder))
        return nullptr;
    auto* composite = new ZEPComposite(container, parent, false, part);
    composite->SetObject(&folder);
    folder.SetSceneComposite(composite);
    BuildMemberScenes(folder, container, *composite);
    return composite;
}

void BuildMemberScenes(KivFolder& folder, ZEPContainer* container, ZEPCompositeObject& composite) {
    // The members put off in their places (the default drawings of model objects) are made, as
    // counting the scene objects makes them: the scene draws them. The members a drawing puts off
    // are its settings, values and styles, which draw nothing: they stay put off.
    for (unsigned slot = 0; folder.HasMemberPutOffInPlace() && slot < KivFolder::kSlotsInPlace; ++slot)
        folder.MakeMemberInPlace(slot);
    const KivMemberList& members = folder.GetMembersMade();
    // Room for every member folder at once: a drawing's children are listed without the lists
    // growing one step at a time (a member folder that draws nothing leaves its place unused).
    composite.ReserveChildren(static_cast<std::size_t>(std::count_if(
        members.begin(), members.end(), [](const KivObject* member) { return member->IsFolder(); })));
    for (KivObject* member : members) {
        if (!member->IsFolder())
            continue;
        auto& memberFolder = static_cast<KivFolder&>(*member);
        if (!memberFolder.DrawsAnything())
            continue;
        if (ZEPObject* child = BuildScene(memberFolder, container, &composite, memberFolder.GetSceneFlag()))
            composite.AddChild(child);
    }
}

namespace {

void Finish(ZEPContainer* container, std::unique_ptr<ZEPCompositeObject> root, ZEPCompositeObject* model,
            ZEPCompositeObject* overlay, KivFolder* modelFolder) {
    container->SetRoots(std::move(root), model, overlay);
    container->SetModelFolder(modelFolder);
    container->SetBoundingSphereMarkerFactory(&MakeBoundingSphereMarker);
    container->SetSceneChanged(true);
    container->SetSceneBuilt(true);
}

} // namespace

bool BuildModelScene(ZEPContainer* container, KivFolder* main) {
    auto root = std::make_unique<ZEPCompositeObject>(container, nullptr, false, false);
    auto* model = new ZEPComposite(container, root.get(), false, false);
    auto* overlay = new ZEPViewAids(container, root.get());
    if (main != nullptr) {
        model->SetObject(main);
        main->SetSceneComposite(model);
        BuildMemberScenes(*main, container, *model);
    }
    root->AddChild(model);
    root->AddChild(overlay);
    overlay->MakeAids(*root, true, false);
    Finish(container, std::move(root), model, overlay, main);
    return true;
}

bool BuildObjectScene(ZEPContainer* container, KivObject* object, KivFolder* modelFolder) {
    std::unique_ptr<ZEPCompositeObject> root =
        std::make_unique<ZEPComposite>(container, nullptr, false, false);
    auto* model = new ZEPComposite(container, root.get(), false, false);
    auto* overlay = new ZEPViewAids(container, root.get());
    if (object != nullptr && object->IsFolder()) {
        auto& folder = static_cast<KivFolder&>(*object);
        model->AddChild(BuildScene(folder, container, nullptr, false));
    }
    root->AddChild(model);
    root->AddChild(overlay);
    overlay->MakeAids(*root, false, true);
    Finish(container, std::move(root), model, overlay, modelFolder);
    return true;
}

} // namespace ZEP
