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

#include "KivStd/scene/KivDrawObject.h"

#include <array>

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
    KivDrawKinMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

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
    // The box of half-width Size around the measure's first frame.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // The measure's kind of scene object, linked; its opacity; shown in every view when Visible is
    // On (which builds it); the member folders' scene objects.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

    std::array<double, 3> GetRGB1() const;
    std::array<double, 3> GetRGB2() const;
    std::array<double, 3> GetRGB3() const;
    std::array<double, 3> GetRGB4() const;
    // The colour members RGB1 to RGB4 by number.
    KivRGB& GetRGBMember(int number) const { return *m_rgb[number - 1]; }
    KivSwitchVar& GetLabel() const { return *m_label; }
    KivVar& GetSize() const { return *m_size; }
    KivSwitchVar& GetLine() const { return *m_line; }
    KivStringVar& GetText() const { return *m_text; }
    KivVar& GetTextSize() const { return *m_textSize; }
    KivSwitchVar& GetShowIllustration() const { return *m_showIllustration; }
    KivSwitchVar& GetShowLabelLines() const { return *m_showLabelLines; }
    KivSwitchVar& GetShowValue() const { return *m_showValue; }
    KivSwitchVar& GetShowLabelBorder() const { return *m_showLabelBorder; }
    KivObjectPtrVar& GetIllustrationPositionOffset() const { return *m_illustrationPositionOffset; }
    KivObjectPtrVar& GetIllustrationRotationOffset() const { return *m_illustrationRotationOffset; }
    KivIntVar& GetRefIllustration() const { return *m_refIllustration; }
    KivIntVar& GetRefLabel() const { return *m_refLabel; }
    KivObjectPtrVar& GetLabelPositionOffset() const { return *m_labelPositionOffset; }
    KivFloat& GetValueScaling() const { return *m_valueScaling; }
    // The number format of the value in the label.
    KivStyleNumeric2& GetValueStyle() const { return *m_valueStyle; }

private:
    void CheckRef(KivIntVar& ref, const char* text);

    KivRGB* m_rgb[4];
    KivSwitchVar* m_label;
    KivVar* m_size;
    KivSwitchVar* m_line;
    KivStringVar* m_text;
    KivVar* m_textSize;
    KivSwitchVar* m_showIllustration;
    KivSwitchVar* m_showLabelLines;
    KivSwitchVar* m_showValue;
    KivSwitchVar* m_showLabelBorder;
    KivObjectPtrVar* m_illustrationPositionOffset;
    KivObjectPtrVar* m_illustrationRotationOffset;
    KivIntVar* m_refIllustration;
    KivIntVar* m_refLabel;
    KivObjectPtrVar* m_labelPositionOffset;
    KivFloat* m_valueScaling;
    KivStyleNumeric2* m_valueStyle;
};
