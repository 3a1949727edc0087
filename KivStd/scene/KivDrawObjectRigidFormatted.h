#pragma once
// KivDrawObjectRigidFormatted: the base of the drawings that are drawn rigidly attached to their
// owner (a segment, a reference frame or another 3-D object) with a colour, a scale per axis and
// a rule for the side of their surfaces: the drawings of frames, segments, segment inertia,
// nodes, node sets, point clouds, STL and parametric surfaces, and of cameras. Members:
//   RGB           colour, (0.65, 0.65, 0.65), RuntimeVar
//   ScaleXYZ      scale of each axis, (1, 1, 1), DesignVar; a change runs the design update again
//   Transparency  deprecated, 1.0, Const: a model's value moves to "Opacity" (see below)
//   Face          2.0, Const: 0 clockwise, 1 counter-clockwise, -1 both sides, else automatic
//   TextFont      the font of the drawing's texts (KivStyleFont3DView), Const
// The owner must be a 3-D object; it is configured before the drawing.
//
// A model that defines "Transparency" is told once per load that it is deprecated; its value
// becomes "Opacity" unless the model defines "Opacity" too, which then wins with a warning.
//
// In a scene the drawing is mirrored by a ZEP::ZEPDrawObjectRigidFormatted, which takes its
// colour from "RGB" at every update, unless its class builds a scene object of its own.

#include "KivStd/scene/KivDrawObjectRigid.h"
#include "Kivlang/KivMembersBlock.h"

#include <array>
#include <memory>

class KivRGB;
class KivStyleFont3DView;
class KivVar;
class KivVec3;

class KivDrawObjectRigidFormatted : public KivDrawObjectRigid {
    KIV_RUNTIME_CLASS(KivDrawObjectRigidFormatted)
    // Builds the members with their defaults and clears the once-per-load mark of the
    // "Transparency" deprecation message.
    KivDrawObjectRigidFormatted(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivRGB& GetRGB() const { return *MadeMembers().rgb; }
    KivVec3& GetScaleXYZ() const { return *MadeMembers().scaleXYZ; }
    KivVar& GetTransparency() const { return *MadeMembers().transparency; }
    KivVar& GetFace() const { return *MadeMembers().face; }
    KivStyleFont3DView& GetTextFont() const { return *MadeMembers().textFont; }
    // Sets "RGB" (a model object colouring its own drawing); on a drawing whose members are put
    // off, when they are made.
    void SetRGBOn(double r, double g, double b);
    // "RGB" while the members are put off (see KivDrawObject::IsVisibleSetOn): what an owner set
    // meanwhile, else the class's default colour.
    std::array<double, 3> GetRGBWhilePutOff() const {
        return m_rgbSetWhilePutOff ? m_rgbWhenMade : GetDefaultRGB();
    }
    // The owning 3-D object, known once the drawing is configured; null before.
    Kiv3DObject* GetDrawOwner() const { return m_owner; }

    // At Const: moves a model's "Transparency" to "Opacity" (see above); answers true there only.
    // Members put off were set by no model: nothing moves.
    bool MomentHook(EvalMoment moment) override;
    // Configures the owner first, then keeps the drawing's opacity from "Opacity".
    void ConfigureHook() override;

    // A drawing belongs to a 3-D object (Kiv3DObject or derived); every drawing of the class shares
    // the rule.
    const AAcceptedOwners* GetClassAcceptedOwners() const override;

    // Takes the owner's position and axes as the drawing's frame, then UpdateDrawing. Run before
    // the drawing is drawn: it is the drawing scene's geometry pass (UpdateGeometry).
    virtual void RefreshDrawingFrame();
    void UpdateGeometry() override { RefreshDrawingFrame(); }
    // What a derived drawing refreshes once its frame is taken; nothing here.
    virtual void UpdateDrawing() {}

    // A ZEP::ZEPDrawObjectRigidFormatted of this drawing, linked to it and stored as its scene
    // object, with the scene objects of the member folders that draw something; the caller adds
    // it to `parent`.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

protected:
    // A class whose members are made when first needed builds its base with this (see
    // KivDrawObject); the members here are put off with the class's own.
    KivDrawObjectRigidFormatted(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, PutOff putOff);
    void MakeDrawingMembers() override {
        KivDrawObjectRigid::MakeDrawingMembers();
        MakeFormattedMembers();
    }
    void ApplySettingsWhenMade() override;
    // The colour that the class gives "RGB" when it makes the members; a class that colours its
    // drawings otherwise and puts their members off answers its own.
    virtual std::array<double, 3> GetDefaultRGB() const { return {kDefaultGrey, kDefaultGrey, kDefaultGrey}; }

private:
    static constexpr double kDefaultGrey = 0.65;
    void MakeFormattedMembers();

    // The members, in a block made with them (most drawings of a model keep them put off).
    struct Members {
        KivRGB* rgb = nullptr;
        KivVec3* scaleXYZ = nullptr;
        KivVar* transparency = nullptr;
        KivVar* face = nullptr;
        KivStyleFont3DView* textFont = nullptr;
    };
    // The members, made first when they were put off.
    const Members& MadeMembers() const { return m_members.Made(*this); }

    KivMembersBlock<Members> m_members;
    Kiv3DObject* m_owner = nullptr;
    // "RGB" as an owner set it while the members were put off.
    bool m_rgbSetWhilePutOff = false;
    std::array<double, 3> m_rgbWhenMade{};
};
