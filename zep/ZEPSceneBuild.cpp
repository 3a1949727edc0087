#include "zep/ZEPSceneBuild.h"

#include "Kivlang/KivFolder.h"
#include "zep/ZEPComposite.h"

namespace ZEP {

ZEPObject* BuildScene(KivFolder& folder, ZEPContainer* container, ZEPCompositeObject* parent, bool part) {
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
        if (!member->IsFolder())
            continue;
        auto& memberFolder = static_cast<KivFolder&>(*member);
        if (memberFolder.CountSceneObjects() <= 0)
            continue;
        composite.AddChild(BuildScene(memberFolder, container, &composite, memberFolder.GetSceneFlag()));
    }
}

} // namespace ZEP
