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

#include "KivStd/scene/KivDrawObject.h"

#include <array>

class KivRGB;

class KivDrawStdJoint : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawStdJoint)
    KivDrawStdJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    virtual double GetD() const;
    virtual double GetL() const;
    virtual double GetL1() const;
    virtual double GetL2() const;
    virtual double GetG1() const;
    virtual double GetG2() const;
    virtual KivVar& GetDMember() const { return *m_d; }
    virtual KivVar& GetLMember() const { return *m_l; }
    virtual KivVar& GetL1Member() const { return *m_l1; }
    virtual KivVar& GetL2Member() const { return *m_l2; }
    virtual KivVar& GetG1Member() const { return *m_g1; }
    virtual KivVar& GetG2Member() const { return *m_g2; }
    virtual std::array<double, 3> GetRGB() const;
    KivRGB& GetRGBMember() const { return *m_rgb; }

    // A joint drawing always draws: 1 plus its member folders.
    int CountDrawables() const override;
    // The cube of half-size (L1 + L2 + L + G1 + G2) / 2 around the joint's first frame (D does not
    // count); the drawing's position without one.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // The joint's glyphs, built at once; the member folders' scene objects; the opacity; hidden in
    // every view unless Visible is On.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

private:
    KivRGB* m_rgb;
    KivVar* m_d;
    KivVar* m_l;
    KivVar* m_l1;
    KivVar* m_l2;
    KivVar* m_g1;
    KivVar* m_g2;
};
