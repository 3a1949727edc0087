#pragma once
// The drawings of reference frames: three axis arrows joined at the origin.
//
//   KivDrawRefFrame       a frame's axes; every frame has one of its own ("viewRefFrame",
//                         hidden until switched on) and a model may declare more in any frame.
//                         Its scale follows its owner: 1 in a segment or a fixed frame, and in
//                         nodes of a fixed frame; 0.1 in nodes of moving frames.
//   KivDrawRefFrameNodes  the nodes of a frame ("viewNodes"); only in a frame
//   KivDrawSegInertia     a segment's inertia ellipsoid ("viewInertia"); only in a segment
//
// In a scene a frame drawing draws its axes (ZEP::ZEPDrawRefFrame, built on first show), the
// nodes and inertia drawings their spheres, sticks and ellipsoid (ZEP::ZEPDrawRefFrameNodes and
// ZEP::ZEPDrawSegInertia, ZEPDrawSeg.h, built on first show). Here they hold their settings and
// answer their sizes and bounding boxes.

#include "KivStd/scene/DrawingSceneWait.h"
#include "KivStd/scene/KivDrawObjectRigidFormatted.h"

#include <array>

class KivSeg;
class KivVar;

namespace ZEP {
class ZEPDrawObject;
}

class KivDrawRefFrame : public KivDrawObjectRigidFormatted {
    KIV_RUNTIME_CLASS(KivDrawRefFrame)
    // "RGB" (0.91796875, 0.76953125, 0.06640625), "Face" Denied, size 1. Every frame and segment
    // has frame drawings of its own, seldom shown: the drawing makes its members when something
    // first needs them (see KivFolder::HasMembersPutOff).
    KivDrawRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The length of each axis before "ScaleXYZ" applies.
    double GetSize() const { return m_size; }
    virtual void SetSize(double size) { m_size = size; }
    // The scale a frame drawing takes in `owner` when the model gives none (see above).
    static double DefaultScaleIn(const KivObject* owner);

    // A frame drawing always counts as drawn: 1 plus its member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The frame the drawing belongs to gives the orientation.
    const double* GetEulerParameters() const override;
    // Per axis ±size·ScaleXYZ, around the frame's position once one is known: the minimum
    // corner, then the maximum corner.
    virtual std::array<double, 6> GetBoundingBox() const;
    // The drawing scene's box: the six numbers above, as every frame drawing class answers them.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;

    // A ZEP::ZEPDrawRefFrame of this drawing (size, shafts size x 0.015 thick, "ScaleXYZ", "RGB"),
    // stored as its scene object, with "Opacity", shown (and so built) when "Visible" is On,
    // screen-scaled as the drawing says, linked to it, with the scene objects of the member
    // folders that draw something; the caller adds it to `parent`. A hidden drawing of defaults
    // builds none: its parent builds it when needed (DrawingScenePutOff.h).
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
    // The scene object, built first when it waits.
    ZEP::ZEPObject* GetSceneComposite() const override;
    void SetSceneComposite(ZEP::ZEPObject* sceneObject) override;
    // Whether the scene object waits to be built.
    bool IsScenePutOff() const { return m_sceneWait.Waits(); }

    // Configures the owner first; the scale by owner when the model gives none (members put off:
    // when they are made).
    void ConfigureHook() override;

protected:
    // Subclasses with a fixed scale switch the scale by owner off.
    void SetScaleByOwner(bool byOwner) { m_scaleByOwner = byOwner; }
    // "ScaleXYZ" Denied at (1, 1, 1), "RGB" the frame drawing's colour again, "Face" Denied (when
    // the members are made, where they are put off).
    void FixScale();
    void MakeDrawingMembers() override {
        KivDrawObjectRigidFormatted::MakeDrawingMembers();
        MakeFrameMembers();
    }
    void ApplySettingsWhenMade() override;
    // The frame drawing's colour (see the constructor).
    std::array<double, 3> GetDefaultRGB() const override;
    // "ScaleXYZ" axis `i` as the drawing shows it: while the members are put off, what they will
    // hold once made (the scale by owner that the configuration chose, else 1).
    double GetScaleSetting(int i) const;
    // The first and last steps of a subclass's BuildSceneComposite whose scene objects match the
    // class filter `filter`: PutSceneOff leaves the scene object to wait (true: build none);
    // FinishSceneObject shows the scene object built when Visible is On (or starts it as built
    // with the scene when it waited), links it to the drawing, stores it and builds the member
    // folders' scene objects.
    bool PutSceneOff(int filter, ZEP::ZEPCompositeObject* parent, bool part) {
        return m_sceneWait.PutOff(*this, filter, parent, part);
    }
    ZEP::ZEPObject* FinishSceneObject(ZEP::ZEPContainer* container, ZEP::ZEPDrawObject& sceneObject);

private:
    void MakeFrameMembers();
    void FixScaleMembers();

    double m_size = 1.0;
    bool m_scaleByOwner = true;
    bool m_fixedScale = false;
    DrawingSceneWait m_sceneWait;
    // The scale by owner that the configuration chose while the members were put off; 0: none.
    double m_ownerScaleWhenMade = 0.0;
};

class KivDrawRefFrameNodes : public KivDrawRefFrame {
    KIV_RUNTIME_CLASS(KivDrawRefFrameNodes)
    KivDrawRefFrameNodes(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // It belongs to a reference frame (KivRefFrame or derived), in place of the 3-D objects of
    // other drawings; every such drawing shares the rule.
    const AAcceptedOwners* GetClassAcceptedOwners() const override;
    // The frame's position as both corners.
    std::array<double, 6> GetBoundingBox() const override;
    using KivDrawRefFrame::GetBoundingBox;
    // The nodes' spheres and sticks, built when first shown (at once when Visible is On). A hidden
    // drawing of defaults builds none: its parent builds it when needed (DrawingScenePutOff.h).
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
};

// The ellipsoid is computed in single precision at every geometry pass: the semi-axes of the
// uniform solid ellipsoid with the segment's mass and principal moments, times InertiaScale, each
// at least 5 % of the largest; the size 1.25 times the largest (InertiaScale without mass).
class KivDrawSegInertia : public KivDrawRefFrame {
    KIV_RUNTIME_CLASS(KivDrawSegInertia)
    KivDrawSegInertia(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // It belongs to a segment (KivSeg or derived), in place of the 3-D objects of other drawings;
    // every such drawing shares the rule.
    const AAcceptedOwners* GetClassAcceptedOwners() const override;
    KivVar& GetInertiaScale() const { return *Made(m_inertiaScale); }

    // Binds the segment's mass data and computes the ellipsoid.
    void UpdateDrawing() override;
    // The semi-axes of the last pass, and the last ones whose product was not zero.
    const std::array<float, 3>& GetSemiAxes() const { return m_semiAxes; }
    const std::array<float, 3>& GetLastValidAxes() const { return m_lastValidAxes; }
    // The cube of half-size GetSize() around the segment's origin.
    std::array<double, 6> GetBoundingBox() const override;
    using KivDrawRefFrame::GetBoundingBox;
    // The ellipsoid, built when first shown (at once when Visible is On). A hidden drawing of
    // defaults builds none: its parent builds it when needed (DrawingScenePutOff.h).
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

private:
protected:
    void MakeDrawingMembers() override {
        KivDrawRefFrame::MakeDrawingMembers();
        MakeInertiaMembers();
    }

private:
    void MakeInertiaMembers();

    // --- What the drawing is ---
    KivVar* m_inertiaScale = nullptr;
    // --- What the last geometry pass found ---
    std::array<float, 3> m_semiAxes{};
    float m_scaleValue = 0.0f;
    std::array<float, 3> m_lastValidAxes{};
    // The semi-axes and the last valid ones when the scene was built, for a scene object that
    // waited.
    std::array<std::array<float, 3>, 2> m_sceneAxes{};
};
