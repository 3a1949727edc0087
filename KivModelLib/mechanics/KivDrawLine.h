#pragma once
// KivDrawLine: a dimension line between two points of a reference frame (the frame among its
// members, else its owner), shifted by an offset, with caps at both ends (arrows unless the model
// says otherwise) and a text along it. DirAxis lists the axes the line keeps: the line shows the
// difference of the two points projected onto those axes, while its end point keeps the full one.
//
//   p0, p1       Obligatory, RuntimeVar   the points, in the frame's axes unless GlobalCoord
//   Offset       RuntimeVar               the shift of the drawn line
//   GlobalCoord  On                       points and offset in global axes (added to the origin)
//   DirAxis      x, y, z or a list        none: all three
//   Line         KivStyleDrawLineWithCaps
//   Text, TextRelPos (0.5), TextFont      the label, its place along the line, its font
//
// The geometry is computed in global coordinates at every update of the drawing's scene object.

#include "KivStd/scene/KivDrawObject.h"

#include <array>
#include <vector>

class KivRefFrame;
class KivRefFrameAxis;
class KivStringVar;
class KivStyleDrawLineWithCaps;
class KivStyleFont3DView;
class KivSwitchVar;
class KivVar;
class KivVec3;

class KivDrawLine : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawLine)
    KivDrawLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivDrawLine() override;

    // At Const: the line style's update, the axes of DirAxis and the frame (a missing one is a fatal error).
    // At RuntimeVar: the text colour from the line unless the model sets it, and the geometry. The Const part
    // runs after the members' own updates (the style's values are settled then).
    void RunMemberUpdates(EvalMoment moment) override;
    // The points below from the frame's current position and axes; nothing without a frame.
    virtual void ComputeGeometry();

    // --- Computed in global coordinates --------------------------------------------------------
    // start = r + p0 (the first point, unshifted); end = start + (p1 - p0) (the second point,
    // unshifted); offsetStart = start + Offset and offsetEnd = offsetStart + the projected
    // difference: the drawn line.
    const std::array<double, 3>& GetStart() const { return m_start; }
    const std::array<double, 3>& GetEnd() const { return m_end; }
    const std::array<double, 3>& GetOffsetStart() const { return m_offsetStart; }
    const std::array<double, 3>& GetOffsetEnd() const { return m_offsetEnd; }
    const std::array<double, 3>& GetTextPoint() const { return m_textPoint; }
    // The direction of the drawn line; it keeps its last value while the line has no length.
    const std::array<double, 3>& GetUnitDirection() const { return m_unit; }
    double GetProjectedLength() const { return m_projectedLength; }
    KivRefFrame* GetRefFrame() const { return m_refFrame; }

    KivStyleDrawLineWithCaps& GetLine() const { return *m_line; }
    // The cap styles of each end (Line3DCapStyle codes): the model's, else the drawing's default.
    std::vector<int> GetStartCapStyles() const;
    std::vector<int> GetEndCapStyles() const;
    KivStringVar& GetText() const { return *m_text; }
    KivStyleFont3DView& GetTextFont() const { return *m_textFont; }

    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The box around the start and the drawn line's two ends.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // A ZEP::ZEPDrawLine with its main line and its two offset lines.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

private:
    // --- What the drawing is (members) ---
    KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>* m_framePick;
    KivVec3* m_p0;
    KivVec3* m_p1;
    KivVec3* m_offset;
    KivSwitchVar* m_globalCoord;
    KivRefFrameAxis* m_dirAxis;
    KivStyleDrawLineWithCaps* m_line;
    KivStringVar* m_text;
    KivVar* m_textRelPos;
    KivStyleFont3DView* m_textFont;

    // --- What the load and the last update derived ---
    KivRefFrame* m_refFrame = nullptr;
    bool m_projection = false;
    std::array<bool, 3> m_drop{true, true, true};
    std::array<double, 3> m_start{};
    std::array<double, 3> m_offsetStart{};
    std::array<double, 3> m_offsetEnd{};
    std::array<double, 3> m_textPoint{};
    std::array<double, 3> m_unit{};
    std::array<double, 3> m_projected{};
    double m_projectedLength = 0.0;
    std::array<double, 3> m_difference{};
    std::array<double, 3> m_end{};
};
