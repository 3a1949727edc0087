/*
 * Turns a tree of model folders into scene objects and hands the finished scene to its container.
 * BuildScene and BuildMemberScenes call each other: the first makes one folder's scene object, the
 * second goes down into its member folders. Two entry points, one for the application's main
 * folder and one for a single object, set up a root with a model branch and an overlay branch,
 * fill the overlay with viewer aids and pass the result on through Finish. A unique_ptr holds the
 * root until that hand-over; the other scene objects travel as raw pointers.
 */
#include "zep/ZEPSceneBuild.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivlangApp.h"
#include "zep/ZEPComposite.h"
#include "zep/ZEPContainer.h"
#include "zep/ZEPGlobalRef.h"
#include "zep/ZEPPivotPoint.h"
#include "zep/ZEPProjectionOverlayText.h"
#include "zep/ZEPTrackball.h"
#include "zep/ZEPZoomBox.h"

#include <memory>

namespace ZEP {

ZEPObject* BuildScene(KivFolder& folder, ZEPContainer* container, ZEPCompositeObject* parent, bool part) {
    // A folder that builds its own scene object leaves here, so the linking and the descent into
    // members below are not done for it; its own builder has to see to both.
    if (ZEPObject* own = folder.BuildSceneComposite(container, parent, part))
        return own;
    auto* composite = new ZEPComposite(container, parent, false, part);
    composite->SetObject(&folder);
    folder.SetSceneComposite(composite);
    BuildMemberScenes(folder, container, *composite);
    return composite;
}

void BuildMemberScenes(KivFolder& folder, ZEPContainer* container, ZEPCompositeObject& composite) {
    for (KivObject* member : folder.GetMembers()) {
        // This test is what makes the unchecked static_cast below valid.
        if (!member->IsFolder())
            continue;
        auto& memberFolder = static_cast<KivFolder&>(*member);
        if (memberFolder.CountSceneObjects() <= 0)
            continue;
        // Depth first: the child comes back with its own members already built, and only then
        // joins the composite.
        composite.AddChild(BuildScene(memberFolder, container, &composite, memberFolder.GetSceneFlag()));
    }
}

namespace {

const Vec3d AidGrey{0.6, 0.6, 0.6};

// The aids both scenes share, hidden in the common view; the global reference only for the
// model scene, the zoom box only for the single-object scene.
OverlayObjects BuildOverlay(ZEPContainer* container, ZEPCompositeObject& root, ZEPCompositeObject& overlay,
                            bool modelScene) {
    OverlayObjects aids;
    aids.overlayText = new ZEPProjectionOverlayText(container, nullptr, false);
    overlay.AddChild(aids.overlayText);
    aids.overlayText->SetVisible(false, CommonView, FilterAll);

    if (modelScene) {
        aids.globalRef = new ZEPGlobalRef(container, nullptr, false);
        overlay.AddChild(aids.globalRef);
        aids.globalRef->SetVisible(false, CommonView, FilterAll);
    }

    aids.pivotPoint = new ZEPPivotPoint(container, nullptr, false, false);
    aids.pivotPoint->OnFirstShow();
    overlay.AddChild(aids.pivotPoint);
    // The aid is listed among the overlay's children but gets the root as its parent; the overlay
    // text and the global reference have no such call.
    aids.pivotPoint->SetParent(&root);
    aids.pivotPoint->SetColor(AidGrey, 1.0, CommonView);
    aids.pivotPoint->SetVisible(false, CommonView, FilterAll);

    aids.trackball = new ZEPTrackball(container, nullptr, false);
    overlay.AddChild(aids.trackball);
    aids.trackball->SetParent(&root);
    aids.trackball->SetWireColor(AidGrey.x(), AidGrey.y(), AidGrey.z());
    aids.trackball->SetVisible(false, CommonView, FilterAll);
    aids.trackball->SetOpacity(0.6, CommonView, FilterAll);

    if (!modelScene) {
        aids.zoomBox = new ZEPZoomBox(container, nullptr, false);
        overlay.AddChild(aids.zoomBox);
        aids.zoomBox->SetParent(&root);
        aids.zoomBox->SetVisible(false, CommonView, FilterAll);
    }
    return aids;
}

// Takes over the root. Both callers have already added model and overlay to it, and the flags are
// raised last, when aids and roots are in place.
void Finish(ZEPContainer* container, std::unique_ptr<ZEPCompositeObject> root, ZEPCompositeObject* model,
            ZEPCompositeObject* overlay, const OverlayObjects& aids) {
    container->SetOverlayObjects(aids);
    container->SetRoots(std::move(root), model, overlay);
    container->SetSceneChanged(true);
    container->SetSceneBuilt(true);
}

} // namespace

bool BuildModelScene(ZEPContainer* container) {
    auto root = std::make_unique<ZEPCompositeObject>(container, nullptr, false, false);
    auto* model = new ZEPComposite(container, root.get(), false, false);
    auto* overlay = new ZEPCompositeObject(container, root.get(), false, false);
    // Without an application the model branch stays empty, but the aids are still built and the
    // result is still true.
    if (KivlangApp* application = KivlangApp::GetApp()) {
        KivFolder& main = application->GetMainFolder();
        // The main folder is linked to the model composite directly, not through BuildScene, so
        // its own BuildSceneComposite is not asked.
        model->SetObject(&main);
        main.SetSceneComposite(model);
        BuildMemberScenes(main, container, *model);
    }
    root->AddChild(model);
    root->AddChild(overlay);
    // Must come before Finish: the move there leaves root null, and the aids need *root.
    const OverlayObjects aids = BuildOverlay(container, *root, *overlay, true);
    Finish(container, std::move(root), model, overlay, aids);
    return true;
}

bool BuildObjectScene(ZEPContainer* container, KivObject* object) {
    std::unique_ptr<ZEPCompositeObject> root =
        std::make_unique<ZEPComposite>(container, nullptr, false, false);
    auto* model = new ZEPComposite(container, root.get(), false, false);
    auto* overlay = new ZEPCompositeObject(container, root.get(), false, false);
    // A null object or one that is no folder gives a scene with an empty model branch.
    if (object != nullptr && object->IsFolder()) {
        auto& folder = static_cast<KivFolder&>(*object);
        // CountSceneObjects is not consulted for this folder, only for the member folders further
        // down.
        model->AddChild(BuildScene(folder, container, nullptr, false));
    }
    root->AddChild(model);
    root->AddChild(overlay);
    const OverlayObjects aids = BuildOverlay(container, *root, *overlay, false);
    Finish(container, std::move(root), model, overlay, aids);
    return true;
}

} // namespace ZEP
