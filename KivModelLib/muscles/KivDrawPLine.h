#pragma once
// KivDrawPLine: the drawing of a line through the reference frames of the folder that owns it
// (the path of a muscle, the frames and wrapping points of a measure, the frames declared in a
// folder, or the strings and cross-lines of a wrapping sheet), as a tube whose thickness and
// colour are given per point. Its scene object (ZEPDrawPLine.h) draws the tubes. Members:
//
//   Thickness  one value for every point, or one per point (the last one repeats); 0.005
//   RGB        one colour, or a matrix of one colour per row (the last one repeats); (0, 0, 1)
//
// The geometry pass (UpdateGeometry) collects pointers to the live positions of the points:
//   - a sheet (KivKinSPSheet): along each string its frames with the wrapping points of every
//     segment between them (direction 0), then across the strings each frame row and each layer
//     of wrapping points (direction 1), with the first and last point of every line;
//   - a shortest-path muscle: its frames, each followed by the wrapping points of its segment;
//   - any other muscle, or any folder that is no measure: the frames among its members
//     (references followed), in member order;
//   - a measure: its frames, each followed by its segment's wrapping points on a shortest-path
//     line.
// Thickness and RGB of another shape stop the pass with a fatal error on the member.

#include "KivStd/scene/KivDrawObject.h"

#include <array>
#include <cstdint>
#include <vector>

class KivFloat;
class KivRGBs;

class KivDrawPLine : public KivDrawObject {
    KIV_RUNTIME_CLASS(KivDrawPLine)
    KivDrawPLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // 1 plus the member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }

    KivFloat& GetThicknessMember() const { return *m_thickness; }
    KivRGBs& GetRGBMember() const { return *m_rgb; }

    // --- What the drawing scene asks ---------------------------------------------------------------
    // Collects the points (and the lines of a sheet) and checks Thickness and RGB (see above).
    void UpdateGeometry() override;
    // Widens the box by every collected point; without points it stays as given.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // A ZEP::ZEPDrawPLine with its tubes (one, or one per line of a sheet), linked to this drawing,
    // with its opacity, hidden unless Visible is On, and the scene objects of the member folders.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

    // --- The collected points ------------------------------------------------------------------------
    // Pointers to live positions (three numbers each), in drawing order.
    const std::vector<const double*>& GetPoints() const { return m_points; }
    // Whether the last collection was that of a sheet (its lines are then recorded).
    bool IsSheet() const { return m_sheet; }
    // The number of lines of a sheet in direction 0 (along the strings) or 1 (across them); 0 for
    // another direction or another owner.
    std::int64_t GetLineCount(int direction) const;
    // The index of the first (last) point of the line in the direction; false, nothing written,
    // when there is no such line.
    bool GetLineStart(std::int64_t& index, int direction, std::int64_t line) const;
    bool GetLineEnd(std::int64_t& index, int direction, std::int64_t line) const;
    // The index of the k-th frame point of a sheet: the frames of each string in row order, then
    // the first frame of each frame row across the strings; false beyond them.
    bool GetFramePoint(std::int64_t& index, std::int64_t k) const;
    std::int64_t GetFramePointCount() const { return static_cast<std::int64_t>(m_framePoints.size()); }

    // The thickness and the colour of point (or frame row) i: entry i of Thickness and row i of
    // RGB, the last one for an index beyond them.
    double ThicknessAt(std::int64_t i) const;
    std::array<double, 3> ColourAt(std::int64_t i) const;

private:
    void CollectSheet(class KivKinSPSheet& sheet);
    void CountAppearance();

    KivFloat* m_thickness;
    KivRGBs* m_rgb;
    // --- What the last geometry pass collected ---
    std::vector<const double*> m_points;
    bool m_sheet = false;
    std::int32_t m_thicknessCount = 0;
    std::int32_t m_colourCount = 1;
    std::vector<std::int64_t> m_lineCounts;
    std::vector<std::int64_t> m_framePoints;
    std::vector<std::vector<std::int64_t>> m_lineStarts;
    std::vector<std::vector<std::int64_t>> m_lineEnds;
};
