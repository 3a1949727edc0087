#pragma once
// KivDrawStdJoint: the drawing of a standard joint ("viewJoint" of every joint): the sizes and
// the colour of the joint glyph, which the scene builds for the joint's kind. Sizes the model
// leaves unset are the joint's defaults, computed from the sizes of its frames:
//
//   RGB  (0.65, 0.65, 0.65)
//   D    the basic size (diameter)           L1  first outer part      G1  gap centre-first
//   L    centre part                          L2  second outer part     G2  gap centre-second
//
// Its scene object (ZEP::ZEPDrawStdJoint) draws one to three joint glyphs for the joint's kind.

#include "KivStd/scene/DrawingSceneWait.h"
#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/KivMembersBlock.h"

#include <array>
#include <memory>

class KivRGB;

class KivDrawStdJoint : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawStdJoint)
    // Every joint has one, seldom shown: the drawing makes its members when something first needs
    // them (see KivFolder::HasMembersPutOff).
    KivDrawStdJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // Sets D, L, L1, L2, G1 and G2, those the model does not set; on a drawing whose members are
    // put off, when they are made.
    void SetDefaultSizes(const std::array<double, 6>& sizes);

    virtual double GetD() const;
    virtual double GetL() const;
    virtual double GetL1() const;
    virtual double GetL2() const;
    virtual double GetG1() const;
    virtual double GetG2() const;
    virtual KivVar& GetDMember() const { return *MadeMembers().d; }
    virtual KivVar& GetLMember() const { return *MadeMembers().l; }
    virtual KivVar& GetL1Member() const { return *MadeMembers().l1; }
    virtual KivVar& GetL2Member() const { return *MadeMembers().l2; }
    virtual KivVar& GetG1Member() const { return *MadeMembers().g1; }
    virtual KivVar& GetG2Member() const { return *MadeMembers().g2; }
    virtual std::array<double, 3> GetRGB() const;
    // The colour without making the members: the default grey while they are put off (a model
    // that sets RGB has them made).
    std::array<double, 3> GetRGBSetting() const;
    KivRGB& GetRGBMember() const { return *MadeMembers().rgb; }

    // A joint drawing always draws: 1 plus its member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The cube of half-size (L1 + L2 + L + G1 + G2) / 2 around the joint's first frame (D does not
    // count); the drawing's position without one.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // The joint's glyphs, built at once when Visible is On and else put off until needed; the
    // member folders' scene objects; the opacity; hidden in every view unless Visible is On. A
    // hidden drawing of defaults builds no scene object: its parent builds it when needed
    // (DrawingScenePutOff.h), its glyphs put off as the scene's build would have left them.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
    // The scene object, built first when it waits.
    ZEP::ZEPObject* GetSceneComposite() const override { return m_sceneWait.SceneOf(*this); }
    void SetSceneComposite(ZEP::ZEPObject* sceneObject) override;
    // Whether the scene object waits to be built.
    bool IsScenePutOff() const { return m_sceneWait.Waits(); }
    // The glyphs as built with the scene, hidden ones too.
    void WriteVrml(std::ostream& out) override;

protected:
    void MakeDrawingMembers() override {
        KivDrawObject::MakeDrawingMembers();
        MakeJointMembers();
    }
    void ApplySettingsWhenMade() override;

private:
    static constexpr double kDefaultGrey = 0.65;

    void MakeJointMembers();

    // The members, in a block made with them (most drawings of a model keep them put off).
    struct Members {
        KivRGB* rgb = nullptr;
        KivVar* d = nullptr;
        KivVar* l = nullptr;
        KivVar* l1 = nullptr;
        KivVar* l2 = nullptr;
        KivVar* g1 = nullptr;
        KivVar* g2 = nullptr;
    };
    // The members, made first when they were put off.
    const Members& MadeMembers() const { return m_members.Made(*this); }

    KivMembersBlock<Members> m_members;
    // The default sizes set while the members were put off.
    bool m_sizesSetWhilePutOff = false;
    std::array<double, 6> m_sizesWhenMade{};
    DrawingSceneWait m_sceneWait;
};
