#pragma once
// KivDrawSphere: a sphere drawn at a position relative to a reference frame, scaled per axis
// (an ellipsoid). In a frame the position and the scale axes are the frame's, or global with
// GlobalCoord On (the frame then only lends its origin); in any other owner they are global.
//
//   RGB          (0.8, 0.2, 0.2)   ModelSceneVar
//   ScaleXYZ     (1, 1, 1)         Const: the semi-axes
//   Position     (0, 0, 0)         RuntimeVar
//   GlobalCoord  Off               Const

#include "KivStd/scene/KivDrawObject.h"

#include <array>

class KivRefFrame;
class KivRGB;
class KivSwitchVar;
class KivVec3;

class KivDrawSphere : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawSphere)
    KivDrawSphere(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    virtual std::array<double, 3> GetRGB() const;
    virtual std::array<double, 3> GetScaleXYZ() const;
    // Position (named apart from the frame position every object answers).
    virtual std::array<double, 3> GetPositionOffset() const;
    // The owning frame; null when the owner is no reference frame.
    virtual KivRefFrame* GetRefFrame() const { return m_refFrame; }
    virtual KivSwitchVar& GetGlobalCoord() const { return *m_globalCoord; }

    // The drawn object is the sphere itself.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The box stays as the caller passed it.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override {}
    // A ZEP::ZEPDrawSphere with its sphere, hidden when Visible is Off.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

private:
    KivRefFrame* m_refFrame;
    KivRGB* m_rgb;
    KivVec3* m_scaleXYZ;
    KivVec3* m_position;
    KivSwitchVar* m_globalCoord;
};
