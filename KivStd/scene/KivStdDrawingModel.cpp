/*
 * Answers the scene's questions about model objects by casting them to the library's drawing
 * classes. An object of another class is no error: it counts as no drawing, as not visible, or
 * adds nothing to the list. Both collecting methods append, so what the caller's vector already
 * holds stays in front.
 */
#include "KivStd/scene/KivStdDrawingModel.h"

#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/scene/KivObjectLayer.h"
#include "Kivlang/KivSwitchVar.h"

const KivStdDrawingModel& KivStdDrawingModel::Instance() {
    static const KivStdDrawingModel model;
    return model;
}

bool KivStdDrawingModel::IsDrawObject(KivObject& object) const {
    return KivDrawObject::DynamicCast(&object) != nullptr;
}

bool KivStdDrawingModel::IsVisibleInModel(KivObject& drawing) const {
    const KivDrawObject* drawObject = KivDrawObject::DynamicCast(&drawing);
    return drawObject != nullptr && drawObject->IsVisibleSetOn();
}

void KivStdDrawingModel::CollectGeneratedDrawings(KivObject& object,
                                                  std::vector<KivObject*>& drawings) const {
    Kiv3DObject* drawn = Kiv3DObject::DynamicCast(&object);
    if (drawn == nullptr)
        return;
    KivDrawObjectSet generated;
    drawn->AddDrawObjects(generated);
    drawings.insert(drawings.end(), generated.begin(), generated.end());
}

void KivStdDrawingModel::CollectObjectList(KivObject& object, std::vector<KivObject*>& objects) const {
    // A null set means the object stands for no list. Sorting by name gives the list an order that
    // does not depend on the set's own.
    if (const KivObjectLayer::ObjectSet* set = KivObjectLayer::ObjectSetOf(&object)) {
        const std::vector<KivObject*> sorted = SortedByName(*set);
        objects.insert(objects.end(), sorted.begin(), sorted.end());
    }
}
