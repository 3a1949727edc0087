#pragma once
// KivDrawKinMeasure: how a kinematic measure is drawn in the model view: a label (its text,
// size and border, lines to the measure's frames, the value), and for some kinds of measure an
// illustration (balls and a line for linear measures) in four colours. Every measure has one as
// its member "viewKinMeasure" (hidden unless the default visibility shows measures), and a
// model may declare more inside any measure. Here it holds its settings; its scene object
// (ZEPDrawKinMeasure.h, chosen by the kind of measure) draws the label and the illustration.
//
// RefIllustration and RefLabel pick one of the measure's frames by index (0 to n - 1); -1 is the
// global system, -2 (the default) a placement chosen by the kind of measure.

#include "KivStd/scene/DrawingSceneWait.h"
#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/KivMembersBlock.h"

#include <array>
#include <memory>

class KivFloat;
class KivIntVar;
class KivKinMeasureBase;
class KivObjectPtrVar;
class KivRGB;
class KivStringVar;
class KivStyleNumeric2;
class KivSwitchVar;
class KivVar;

class KivDrawKinMeasure : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawKinMeasure)
    // Every measure has one, seldom shown: the drawing makes its members when something first
    // needs them (see KivFolder::HasMembersPutOff).
    KivDrawKinMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // A measure drawing belongs to a measure (KivKinMeasureBase or derived); every measure
    // drawing shares the rule.
    const AAcceptedOwners* GetClassAcceptedOwners() const override;
    // The measure the drawing belongs to; null outside a measure.
    KivKinMeasureBase* GetMeasure() const;

    // At RuntimeVar: ShowLabelLines follows Label unless the model sets it.
    void ResetForMoment(EvalMoment moment) override;
    // At DesignVar: RefIllustration and RefLabel, when the model sets them, must lie in -2 to
    // the number of the measure's frames minus 1.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    // The frame of the measure that RefIllustration picks: its position and orientation; the
    // origin and no turn for -1, -2 or an entry that is no 3-D object.
    std::array<double, 3> GetDrawPosition() const override;
    std::array<double, 4> GetDrawRotation() const override;
    // A measure drawing always draws: 1 plus its member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The box of half-width Size around the measure's first frame.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // The measure's kind of scene object, linked; its opacity; shown in every view when Visible is
    // On (which builds it); the member folders' scene objects. A hidden drawing of defaults builds
    // none: its parent builds it when needed (DrawingScenePutOff.h).
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
    // The scene object, built first when it waits.
    ZEP::ZEPObject* GetSceneComposite() const override;
    void SetSceneComposite(ZEP::ZEPObject* sceneObject) override;
    // Whether the scene object waits to be built.
    bool IsScenePutOff() const { return m_sceneWait.Waits(); }

    // The colours RGB1 to RGB4; while the members are put off, the colours they will hold once
    // made, read without making them (no owner sets them meanwhile).
    std::array<double, 3> GetRGB1() const;
    std::array<double, 3> GetRGB2() const;
    std::array<double, 3> GetRGB3() const;
    std::array<double, 3> GetRGB4() const;
    // The colour members RGB1 to RGB4 by number.
    KivRGB& GetRGBMember(int number) const { return *MadeMembers().rgb[number - 1]; }
    KivSwitchVar& GetLabel() const { return *MadeMembers().label; }
    KivVar& GetSize() const { return *MadeMembers().size; }
    KivSwitchVar& GetLine() const { return *MadeMembers().line; }
    KivStringVar& GetText() const { return *MadeMembers().text; }
    KivVar& GetTextSize() const { return *MadeMembers().textSize; }
    KivSwitchVar& GetShowIllustration() const { return *MadeMembers().showIllustration; }
    KivSwitchVar& GetShowLabelLines() const { return *MadeMembers().showLabelLines; }
    KivSwitchVar& GetShowValue() const { return *MadeMembers().showValue; }
    KivSwitchVar& GetShowLabelBorder() const { return *MadeMembers().showLabelBorder; }
    KivObjectPtrVar& GetIllustrationPositionOffset() const {
        return *MadeMembers().illustrationPositionOffset;
    }
    KivObjectPtrVar& GetIllustrationRotationOffset() const {
        return *MadeMembers().illustrationRotationOffset;
    }
    KivIntVar& GetRefIllustration() const { return *MadeMembers().refIllustration; }
    KivIntVar& GetRefLabel() const { return *MadeMembers().refLabel; }
    KivObjectPtrVar& GetLabelPositionOffset() const { return *MadeMembers().labelPositionOffset; }
    KivFloat& GetValueScaling() const { return *MadeMembers().valueScaling; }
    // The number format of the value in the label.
    KivStyleNumeric2& GetValueStyle() const { return *MadeMembers().valueStyle; }

protected:
    void MakeDrawingMembers() override {
        KivDrawObject::MakeDrawingMembers();
        MakeKinMeasureMembers();
    }

private:
    void MakeKinMeasureMembers();
    void CheckRef(KivIntVar& ref, const char* text);

    // The members, in a block made with them (most drawings of a model keep them put off).
    struct Members {
        KivRGB* rgb[4] = {};
        KivSwitchVar* label = nullptr;
        KivVar* size = nullptr;
        KivSwitchVar* line = nullptr;
        KivStringVar* text = nullptr;
        KivVar* textSize = nullptr;
        KivSwitchVar* showIllustration = nullptr;
        KivSwitchVar* showLabelLines = nullptr;
        KivSwitchVar* showValue = nullptr;
        KivSwitchVar* showLabelBorder = nullptr;
        KivObjectPtrVar* illustrationPositionOffset = nullptr;
        KivObjectPtrVar* illustrationRotationOffset = nullptr;
        KivIntVar* refIllustration = nullptr;
        KivIntVar* refLabel = nullptr;
        KivObjectPtrVar* labelPositionOffset = nullptr;
        KivFloat* valueScaling = nullptr;
        KivStyleNumeric2* valueStyle = nullptr;
    };
    // The members, made first when they were put off.
    const Members& MadeMembers() const { return m_members.Made(*this); }

    KivMembersBlock<Members> m_members;
    DrawingSceneWait m_sceneWait;
};
