#pragma once
// The scene objects of kinematic-measure drawings (KivDrawKinMeasure): a label with the measure's
// name and, on request, its current values; label lines from the label to each of the measure's
// frames; and, by kind of measure, an illustration:
//
//   ZEPDrawKinMeasureBase   any measure: label and label lines ("KMB")
//   ZEPDrawKinMeasure       a KivKinMeasure ("KM")
//   ZEPDrawKinLinear2       a KivKinLinear2: an arrow from its first frame to its trajectory point
//                           with a sphere at each end ("KL2")
//   ZEPDrawKinRotational    a KivKinRotational of Type RotAxesAngles: the rotation indicator
//                           ("KR")
//   ZEPDrawKinLinear        a KivKinLinear: an arrow from its first point to its second (from the
//                           origin for one frame) with a sphere at each end ("KL")
//
// They build on first show (so a hidden measure costs no geometry), answer the measures' class
// filter (6), and read the drawing's colours, Size, RefLabel, LabelPositionOffset, ShowValue,
// ValueScaling and ValueStyle at every update that rebuilds geometry; the switches Label, Line,
// ShowIllustration, ShowLabelLines, ShowLabelBorder, Text and TextSize at the build. Without a
// drawing (the hidden default drawing of every KivKinLinear2) they take the container's axis
// colours, a size of 0.02 and a text size of 30, and show the name alone.
//
// Placement without RefLabel: the mean m of the frames, moved away from the middle c of the
// scene by (0.3 d + 0.3) along (m - c) / |m - c|, d the diagonal of the frames' box; along
// (0.5745, 0.5745, 0.5745) when m is the middle. The scene's box is taken once per model update
// (ZEPContainer::GetSceneBoxOfUpdate).

#include "KivStd/scene/ZEPDrawObject.h"

#include <string>
#include <vector>

class Kiv3DObject;
class KivDrawKinMeasure;
class KivKinLinear;
class KivKinLinear2;
class KivKinMeasureBase;
class KivKinRotational;

namespace ZEP {

class ZEPPLine2D;
class ZEPPLine3D;
class ZEPPrimitiveCone;
class ZEPPrimitiveSphere;
class ZEPPrimitiveText;
class ZEPRotation;

class ZEPDrawKinMeasureBase : public ZEPDrawObject {
public:
    // Takes the measure's frames (the non-null entries of its RefFrames, in order).
    ZEPDrawKinMeasureBase(ZEPContainer* container, ZEPCompositeObject* parent, KivKinMeasureBase* measure,
                          KivDrawKinMeasure* drawMeasure, bool constructionFlag, bool part);
    ~ZEPDrawKinMeasureBase() override;

    // With RebuildGeometry and once built: the labels; then the drawing's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool MatchesFilter(int filter) const override;
    // Builds once, in the visibility of the current view, and asks for a model update.
    bool OnFirstShow() override;
    // Label lines and label by the drawing's switches.
    virtual void BuildGeometry(bool visible);
    // Places the label and rebuilds its text, and draws the label lines.
    virtual void UpdateLabels(bool rebuildGeometry, bool stateChanged, bool fullRedraw);
    virtual Vec3d GetDefaultLabelPosition();

    bool IsBuilt() const { return m_built; }
    const std::string& GetLabelName() const { return m_name; }
    ZEPPrimitiveText* GetLabel() const { return m_label; }
    const std::vector<ZEPPLine2D*>& GetLabelLines() const { return m_labelLines; }
    KivDrawKinMeasure* GetDrawMeasure() const { return m_drawMeasure; }
    KivKinMeasureBase* GetMeasure() const { return m_measure; }

protected:
    // RGB2 of the drawing, else the container's y-axis colour.
    Vec3d Colour2() const;
    // RGB3 of the drawing, else the container's z-axis colour.
    Vec3d Colour3() const;
    // RGB1 of the drawing, else the container's x-axis colour.
    Vec3d Colour1() const;
    // Size of the drawing, else 0.02.
    double SizeOrDefault() const;
    const std::vector<Kiv3DObject*>& RefFrames() const { return m_refFrames; }
    void SetBuilt() { m_built = true; }
    void SetName(std::string name) { m_name = std::move(name); }
    bool ShowsLine() const { return m_showLine; }
    bool ShowsIllustration() const { return m_showIllustration; }

private:
    std::string LabelText() const;

    KivKinMeasureBase* m_measure;
    KivDrawKinMeasure* m_drawMeasure;
    std::vector<ZEPPLine2D*> m_labelLines; // children
    std::vector<Kiv3DObject*> m_refFrames;
    ZEPPrimitiveText* m_label = nullptr; // child
    Vec3d m_textColour{0.0, 0.0, 0.0};
    Vec3d m_colour;
    bool m_showLabel = true;
    bool m_showLine = true;
    bool m_showIllustration = true;
    bool m_showLabelLines = true;
    bool m_showLabelBorder = true;
    std::string m_name = "KMB";
    bool m_built = false;
};

class ZEPDrawKinMeasure : public ZEPDrawKinMeasureBase {
public:
    ZEPDrawKinMeasure(ZEPContainer* container, ZEPCompositeObject* parent, KivKinMeasureBase* measure,
                      KivDrawKinMeasure* drawMeasure, bool constructionFlag, bool part);
    ~ZEPDrawKinMeasure() override;
};

class ZEPDrawKinLinear2 : public ZEPDrawKinMeasureBase {
public:
    ZEPDrawKinLinear2(ZEPContainer* container, ZEPCompositeObject* parent, KivKinLinear2* measure,
                      KivDrawKinMeasure* drawMeasure, bool constructionFlag, bool part);
    ~ZEPDrawKinLinear2() override;
    void BuildGeometry(bool visible) override;
    // The spheres at the first frame and the trajectory point, the line and its head between.
    void UpdateLabels(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    ZEPPLine3D* GetLine() const { return m_line; }
    ZEPPrimitiveCone* GetArrowHead() const { return m_arrowHead; }
    ZEPPrimitiveSphere* GetStartSphere() const { return m_startSphere; }
    ZEPPrimitiveSphere* GetEndSphere() const { return m_endSphere; }

private:
    KivKinLinear2* m_linear2;
    ZEPPLine3D* m_line = nullptr;
    ZEPPrimitiveCone* m_arrowHead = nullptr;
    bool m_hasArrowHead = false;
    ZEPPrimitiveSphere* m_startSphere = nullptr;
    ZEPPrimitiveSphere* m_endSphere = nullptr;
};

class ZEPDrawKinRotational : public ZEPDrawKinMeasureBase {
public:
    ZEPDrawKinRotational(ZEPContainer* container, ZEPCompositeObject* parent, KivKinRotational* measure,
                         KivDrawKinMeasure* drawMeasure, bool constructionFlag, bool part);
    ~ZEPDrawKinRotational() override;
    // With RebuildGeometry: the labels, the indicator's place (its frame and the drawing's
    // offsets) and this object's transform; then the drawing's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    void BuildGeometry(bool visible) override;
    // The labels, then the indicator's angles from the measure's first three values.
    void UpdateLabels(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    ZEPRotation* GetRotationGlyph() const { return m_rotationGlyph; }

private:
    bool DrawsIllustration() const;

    KivKinRotational* m_rotational;
    ZEPRotation* m_rotationGlyph = nullptr;
};

class ZEPDrawKinLinear : public ZEPDrawKinMeasureBase {
public:
    ZEPDrawKinLinear(ZEPContainer* container, ZEPCompositeObject* parent, KivKinLinear* measure,
                     KivDrawKinMeasure* drawMeasure, bool constructionFlag, bool part);
    ~ZEPDrawKinLinear() override;
    void BuildGeometry(bool visible) override;
    // The spheres at the two points, the shaft and its head between.
    void UpdateLabels(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    ZEPPLine3D* GetShaft() const { return m_shaft; }
    ZEPPrimitiveCone* GetHead() const { return m_head; }
    ZEPPrimitiveSphere* GetStartSphere() const { return m_startSphere; }
    ZEPPrimitiveSphere* GetEndSphere() const { return m_endSphere; }

private:
    KivKinLinear* m_linear;
    ZEPPLine3D* m_shaft = nullptr;
    ZEPPrimitiveCone* m_head = nullptr;
    bool m_hasHead = false;
    ZEPPrimitiveSphere* m_startSphere = nullptr;
    ZEPPrimitiveSphere* m_endSphere = nullptr;
};

// The scene object of a measure's drawing, chosen by the kind of measure (rotational, linear 2,
// linear, measure, any other, in that order); its caller links it.
ZEPDrawKinMeasureBase* CreateKinMeasureDrawing(ZEPContainer* container, ZEPCompositeObject* parent,
                                               KivKinMeasureBase* measure, KivDrawKinMeasure* drawMeasure,
                                               bool part);

} // namespace ZEP
