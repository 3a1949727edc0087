#pragma once
// KivDrawObjectRigid: a drawing that follows one rigid frame (the base of charts, formatted
// rigid drawings and many model drawings). A derived class points its position and rotation
// sources at the frame's position (3 numbers) and rotation matrix (9 numbers, row by row); the
// drawing is then drawn where the frame is and turned as it is (the Euler parameters of the
// matrix). Without sources it stands at (0, 0, 0), unrotated.
//
// Its drawing kind (ADrawObject) is 1. In a scene it is mirrored by a ZEP::ZEPDrawObjectRigid
// unless its class builds a scene object of its own.

#include "KivStd/scene/KivDrawObject.h"

class KivDrawObjectRigid : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawObjectRigid)
    // A drawing of kind 1 without sources.
    KivDrawObjectRigid(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The position source (3 numbers) and the rotation source (9 numbers, row by row); null
    // while no source is set.
    const double* GetPosition() const override { return m_positionSource; }
    const double* GetAxes() const override { return m_rotationSource; }

    // The drawing's opacity as its class last took it from "Opacity" (1.0 at first).
    double GetCachedOpacity() const { return m_cachedOpacity; }

    // A ZEP::ZEPDrawObjectRigid of this drawing, linked to it and stored as its scene object,
    // with the scene objects of the member folders that draw something; the caller adds it to
    // `parent`.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

protected:
    // A class whose members are put off builds its base with this (see KivDrawObject).
    KivDrawObjectRigid(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, PutOff putOff);
    // Derived classes point the sources at the data of the frame the drawing follows; the data
    // must outlive the drawing or be replaced before it goes.
    void SetPositionSource(const double* position) { m_positionSource = position; }
    void SetRotationSource(const double* rotation) { m_rotationSource = rotation; }
    void SetCachedOpacity(double opacity) { m_cachedOpacity = opacity; }

private:
    const double* m_positionSource = nullptr;
    const double* m_rotationSource = nullptr;
    double m_cachedOpacity = 1.0;
};
