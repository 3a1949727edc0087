#pragma once
// KivDrawVector: an arrow for a vector at a reference frame (the frame among its members, else
// its owner): from the frame's origin along the vector, or, with PointAway Off, ending at the
// origin. No cap at the start and an arrow at the end unless the model says otherwise; a text
// along it; with DrawCoord and GlobalCoord On, legs along the global axes for its components.
//
//   Vec          Obligatory, RuntimeVar   in global axes unless GlobalCoord is Off
//   PointAway    On        GlobalCoord  On        DrawCoord  Off
//   Line         KivStyleDrawLineWithCaps
//   Text, TextRelPos (1.0), TextFont      the label, its place along the vector, its font
//
// The geometry is computed in single precision and global coordinates at every update of the
// drawing's scene object.

#include "KivStd/scene/KivDrawObject.h"

#include <array>
#include <vector>

class KivRefFrame;
class KivStringVar;
class KivStyleDrawLineWithCaps;
class KivStyleFont3DView;
class KivSwitchVar;
class KivVar;
class KivVec3;

class KivDrawVector : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawVector)
    KivDrawVector(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDrawVector() override;

    // At Const: the line style's update and the frame (a missing one is a fatal error). At RuntimeVar: the
    // text colour from the line unless the model sets it, and the geometry. The Const part runs after the
    // members' own updates (the style's values are settled then).
    void RunMemberUpdates(EvalMoment moment) override;
    // The points below from the frame's current position and axes; nothing without a frame.
    virtual void ComputeGeometry();

    const std::array<float, 3>& GetStart() const { return m_start; }
    const std::array<float, 3>& GetEnd() const { return m_end; }
    const std::array<float, 3>& GetTextPoint() const { return m_textPoint; }
    // It keeps its last value while the vector is zero.
    const std::array<float, 3>& GetUnitDirection() const { return m_unit; }
    // The vector in global components.
    const std::array<float, 3>& GetVector() const { return m_vector; }
    float GetLength() const { return m_length; }
    KivRefFrame* GetRefFrame() const { return m_refFrame; }

    KivStyleDrawLineWithCaps& GetLine() const { return *m_line; }
    // The cap styles of each end (Line3DCapStyle codes): the model's, else the drawing's default.
    std::vector<int> GetStartCapStyles() const;
    std::vector<int> GetEndCapStyles() const;
    KivStringVar& GetText() const { return *m_text; }
    KivStyleFont3DView& GetTextFont() const { return *m_textFont; }
    KivSwitchVar& GetDrawCoord() const { return *m_drawCoord; }
    KivSwitchVar& GetGlobalCoord() const { return *m_globalCoord; }

    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The box around the start and the end.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // A ZEP::ZEPDrawVector with its main line, three legs and three return lines.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

private:
    // --- What the drawing is (members) ---
    KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>* m_framePick;
    KivVec3* m_vec;
    KivSwitchVar* m_pointAway;
    KivSwitchVar* m_globalCoord;
    KivStyleDrawLineWithCaps* m_line;
    KivStringVar* m_text;
    KivVar* m_textRelPos;
    KivStyleFont3DView* m_textFont;
    KivSwitchVar* m_drawCoord;

    // --- What the load and the last update derived ---
    KivRefFrame* m_refFrame = nullptr;
    std::array<float, 3> m_start{};
    std::array<float, 3> m_end{};
    std::array<float, 3> m_textPoint{};
    std::array<float, 3> m_unit{};
    std::array<float, 3> m_vector{};
    float m_length = 0.0f;
};
