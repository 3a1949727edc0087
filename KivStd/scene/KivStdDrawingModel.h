#pragma once
// KivStdDrawingModel: the standard library's answers to the scene's object lists
// (ZEP::IDrawingModel): drawing objects are KivDrawObjects and shown by the model when their
// "Visible" is On; a 3-D object's generated drawings are its default drawings
// (Kiv3DObject::AddDrawObjects); an object stands for the set of an object layer or the
// components of a mechanical object (KivObjectLayer::ObjectSetOf), in the order of their
// complete names. Every scene container of a model view is given it
// (ZEP::ZEPContainer::SetDrawingModel).

#include "zep/scene/ZEPObjectLists.h"

class KivStdDrawingModel final : public ZEP::IDrawingModel {
public:
    // The one instance; it holds nothing.
    static const KivStdDrawingModel& Instance();

    bool IsDrawObject(KivObject& object) const override;
    bool IsVisibleInModel(KivObject& drawing) const override;
    void CollectGeneratedDrawings(KivObject& object, std::vector<KivObject*>& drawings) const override;
    void CollectObjectList(KivObject& object, std::vector<KivObject*>& objects) const override;
};
