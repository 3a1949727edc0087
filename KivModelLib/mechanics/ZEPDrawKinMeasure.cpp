/*
 * Draws kinematic measures in the scene: a label with optional lines to the measure's frames, and
 * for some kinds an arrow between two points or a rotation glyph. CreateKinMeasureDrawing picks
 * the class by the measure's kind. The primitives are made on the first show by BuildGeometry;
 * until then UpdateLabels does nothing. After that, each Update that rebuilds geometry runs
 * UpdateLabels, which reads the frames, values and colours anew. The derived classes that extend
 * BuildGeometry or UpdateLabels call the base version first, as they add to its label and lines.
 */
#include "KivModelLib/mechanics/ZEPDrawKinMeasure.h"

#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinLinear2.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/linalg/EulerParameters.h"
#include "zep/primitives/ZEPArrow.h"
#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPGeometry.h"

#include <osg/MatrixTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace ZEP {

namespace {

// Asks the runtime class system, so objects of derived kinds match too; a null object or one
// without a runtime class answers false.
template <typename T> bool IsKindOf(const KivObject* object) {
    if (object == nullptr)
        return false;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(T::GetRuntimeClass());
}

Vec3d ToVec(const std::array<double, 3>& v) {
    return {v[0], v[1], v[2]};
}

// The entry of the measure's RefFrames at the index as a 3-D object; null outside the list, for a
// null entry and for another kind of object.
Kiv3DObject* ListedFrame(const KivKinMeasureBase* measure, int index) {
    // The index counts entries of the measure's own list. It must not be used on m_refFrames,
    // which leaves out entries that are not 3-D objects and so may be numbered differently.
    if (measure == nullptr || index < 0)
        return nullptr;
    const KivObjectPtrArray& frames = measure->GetRefFramesMember();
    if (index >= frames.Data().GetCount())
        return nullptr;
    return Kiv3DObject::DynamicCast(frames.GetObjectAt(index));
}

// The three numbers of the KivVec3 a pointer member refers to, when the model sets the member.
std::optional<Vec3d> PointedVector(const KivObjectPtrVar& pointer) {
    if (!pointer.IsDefinedInModel())
        return std::nullopt;
    const auto* value = dynamic_cast<const KivFloat*>(pointer.GetObjectAt(0));
    if (value == nullptr)
        return std::nullopt;
    // Fewer than three elements count as no vector; elements beyond the third are ignored.
    const std::vector<double>& elements = value->Data().ElementVector();
    if (elements.size() < 3)
        return std::nullopt;
    return Vec3d(elements[0], elements[1], elements[2]);
}

// Whether the model gives the style or any of its members.
bool StyleGiven(const KivFolder& style) {
    if (style.IsDefinedInModel())
        return true;
    for (std::size_t i = 0; i < style.GetMemberCount(); ++i)
        if (style.GetMember(i)->IsDefinedInModel())
            return true;
    return false;
}

// Gives the child back in its own type, so that a primitive can be made, added, shown and stored
// in one statement.
template <typename Child> Child* AddShown(ZEPCompositeObject& parent, Child* child, bool visible) {
    parent.AddChild(child);
    child->SetVisible(visible, CommonView, FilterAll);
    return child;
}

} // namespace

// --- Base ---------------------------------------------------------------------------------------

ZEPDrawKinMeasureBase::ZEPDrawKinMeasureBase(ZEPContainer* container, ZEPCompositeObject* parent,
                                             KivKinMeasureBase* measure, KivDrawKinMeasure* drawMeasure,
                                             bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawMeasure, constructionFlag, part), m_measure(measure),
      m_drawMeasure(drawMeasure) {
    if (measure != nullptr) {
        // The frames are collected once, at construction. Their positions are read again at each
        // update, but an entry added to the measure's list later gets no label line and does not
        // move the default label position.
        const KivObjectPtrArray& frames = measure->GetRefFramesMember();
        for (int i = 0; i < frames.Data().GetCount(); ++i)
            if (Kiv3DObject* frame = Kiv3DObject::DynamicCast(frames.GetObjectAt(i)))
                m_refFrames.push_back(frame);
    }
    m_colour = Colour2();
}

ZEPDrawKinMeasureBase::~ZEPDrawKinMeasureBase() = default;

// The three colours share one order of fallback: the drawing's own RGB, else the container's axis
// colour, else a fixed tone for a drawing without a container.
Vec3d ZEPDrawKinMeasureBase::Colour1() const {
    if (m_drawMeasure != nullptr)
        return ToVec(m_drawMeasure->GetRGB1());
    return GetContainer() != nullptr ? GetContainer()->GetAxisColorX() : Vec3d(0.8, 0.3, 0.3);
}

Vec3d ZEPDrawKinMeasureBase::Colour2() const {
    if (m_drawMeasure != nullptr)
        return ToVec(m_drawMeasure->GetRGB2());
    return GetContainer() != nullptr ? GetContainer()->GetAxisColorY() : Vec3d(0.3, 0.8, 0.3);
}

Vec3d ZEPDrawKinMeasureBase::Colour3() const {
    if (m_drawMeasure != nullptr)
        return ToVec(m_drawMeasure->GetRGB3());
    return GetContainer() != nullptr ? GetContainer()->GetAxisColorZ() : Vec3d(0.3, 0.3, 0.8);
}

double ZEPDrawKinMeasureBase::SizeOrDefault() const {
    return m_drawMeasure != nullptr ? m_drawMeasure->GetSize().Data()[0] : 0.02;
}

// Answers to the filter for kinematic measures in addition to those the base class accepts.
bool ZEPDrawKinMeasureBase::MatchesFilter(int filter) const {
    return filter == FilterKinMeasures || ZEPDrawObject::MatchesFilter(filter);
}

bool ZEPDrawKinMeasureBase::OnFirstShow() {
    // The geometry is built once; without this test another call would add a second set of
    // primitives.
    if (m_built)
        return true;
    BuildGeometry(GetViewRecord(SceneCurrentView()).visible);
    // The new primitives have no position yet, and Update places them only when it is told to
    // rebuild the geometry. The container is therefore asked for a rebuild here.
    if (ZEPContainer* container = GetContainer()) {
        SetCurrentView(container->GetCurrentView());
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    AttachPendingChildren();
    return true;
}

void ZEPDrawKinMeasureBase::BuildGeometry(bool visible) {
    double textSize = 30.0;
    // The show switches are copied from the drawing at this moment only. Switching the label or
    // the line on later makes no primitive, because BuildGeometry does not run again.
    if (m_drawMeasure != nullptr) {
        const KivDrawKinMeasure& drawing = *m_drawMeasure;
        m_showLabel = drawing.GetLabel().IsOn();
        m_showLine = drawing.GetLine().IsOn();
        m_showIllustration = drawing.GetShowIllustration().IsOn();
        m_showLabelLines = drawing.GetShowLabelLines().IsOn();
        m_showLabelBorder = drawing.GetShowLabelBorder().IsOn();
        textSize = drawing.GetTextSize().Data()[0];
        if (m_showLabel && drawing.GetText().IsDefinedInModel())
            m_name = std::string(drawing.GetText().GetStringAt(0).GetView());
    }
    ZEPContainer* container = GetContainer();
    // One line for each collected frame, in the same order, so that UpdateLabels can pair line i
    // with frame i.
    if (m_showLabelLines)
        for (std::size_t i = 0; i < m_refFrames.size(); ++i)
            m_labelLines.push_back(AddShown(*this, new ZEPPLine2D(container, this, 0, true), visible));
    if (m_showLabel) {
        // The whole-number argument before the text size is twice that size: 60 for the default of
        // 30.
        m_label = new ZEPPrimitiveText(container, this, "arial.ttf", m_textColour, 1.0,
                                       static_cast<int>(2.0 * textSize), textSize, Vec3d(0, 0, 0), 15, false,
                                       true, m_name, true, 1.0, false, false, 0.0, false);
        AddShown(*this, m_label, visible);
        if (m_showLabelBorder)
            m_label->SetShowBox(true);
    }
    m_built = true;
}

// Puts the label beside the frames, pushed away from the middle of the scene. For frames at
// (0,0,0) and (2,0,0) and a scene centred on the origin, the mean is (1,0,0), the diagonal 2 and
// the push 0.3 * 2 + 0.3 = 0.9, which gives (1.9,0,0).
Vec3d ZEPDrawKinMeasureBase::GetDefaultLabelPosition() {
    if (m_refFrames.empty())
        return {0, 0, 0};
    // The limits start far outside usual coordinates and the wrong way round, so the first frame
    // replaces both.
    Vec3d min(1e50, 1e50, 1e50), max(-1e50, -1e50, -1e50), sum(0, 0, 0);
    for (const Kiv3DObject* frame : m_refFrames) {
        const Vec3d p = ToVec(frame->GetDrawPosition());
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], p[i]);
            max[i] = std::max(max[i], p[i]);
        }
        sum += p;
    }
    const Vec3d mean = sum / static_cast<double>(m_refFrames.size());
    const double diagonal = (max - min).length();
    // Without a container the origin stands in for the middle of the scene.
    Vec3d centre(0, 0, 0);
    if (ZEPContainer* container = GetContainer()) {
        // One box for the whole update: every label asks for it.
        const BoundingBox box = container->GetSceneBoxOfUpdate();
        centre = (box.min + box.max) * 0.5;
    }
    Vec3d u = mean - centre;
    const double length = u.length();
    // When the frames' mean lies exactly on the centre there is no outward direction, and a fixed
    // diagonal one of nearly unit length is taken.
    if (length != 0.0)
        u /= length;
    else
        u = Vec3d(0.5745, 0.5745, 0.5745);
    // The constant part keeps the label off the frame when there is only one, where the diagonal
    // is 0.
    return mean + u * (0.3 * diagonal + 0.3);
}

// Builds the name followed by one line for each component of the measure. Only the name is
// returned when there is no measure, no drawing or no values yet.
std::string ZEPDrawKinMeasureBase::LabelText() const {
    std::string text = m_name;
    if (m_measure == nullptr || m_drawMeasure == nullptr)
        return text;
    const double* values = m_measure->GetPosValues();
    const int n = m_measure->GetConfiguredDim();
    if (values == nullptr || n <= 0)
        return text;
    const std::vector<double>& scaling = m_drawMeasure->GetValueScaling().Data().ElementVector();
    const KivStyleNumeric2& style = m_drawMeasure->GetValueStyle();
    const bool styled = StyleGiven(style);
    for (int i = 0; i < n; ++i) {
        // No scaling means 1 and a single factor applies to all components. With several factors
        // each component takes its own, and those past the end of the list stay unscaled: values
        // 1, 1, 1 with factors 2, 10 show 2, 10, 1.
        double factor = 1.0;
        if (scaling.size() < 2)
            factor = scaling.empty() ? 1.0 : scaling[0];
        else if (static_cast<std::size_t>(i) < scaling.size())
            factor = scaling[i];
        const double value = values[i] * factor;
        text += "\n";
        if (styled) {
            text += style.FormatNumber(value);
        } else {
            // Large enough for any double in this format: the greatest has 309 digits before the
            // point and six after it.
            char buffer[512];
            std::snprintf(buffer, sizeof buffer, "%f", value);
            text += buffer;
        }
    }
    return text;
}

void ZEPDrawKinMeasureBase::UpdateLabels(bool, bool, bool) {
    if (!m_built)
        return;
    // The default stands unless the drawing's reference says otherwise: -1 means the global
    // origin, and an index of a 3-D object in the measure's list means that object's position.
    // Another number, or an entry of another kind, leaves the default.
    Vec3d position = GetDefaultLabelPosition();
    m_colour = Colour2();
    if (m_drawMeasure != nullptr) {
        const int refLabel = m_drawMeasure->GetRefLabel().Data()[0];
        if (refLabel == -1)
            position = Vec3d(0, 0, 0);
        else if (const Kiv3DObject* frame = ListedFrame(m_measure, refLabel))
            position = ToVec(frame->GetDrawPosition());
        // The offset is added to whichever position was chosen above, along the global axes.
        if (const std::optional<Vec3d> offset = PointedVector(m_drawMeasure->GetLabelPositionOffset()))
            position += *offset;
    }
    if (m_label != nullptr) {
        m_label->SetPosition(position);
        m_label->MarkGeometryChanged(true);
        // Without the value display the text stays as it was built, so only its position changes.
        if (m_drawMeasure != nullptr && m_drawMeasure->GetShowValue().IsOn())
            m_label->SetText(LabelText());
    }
    // There are no lines when label lines are off; the double bound covers that case and keeps
    // both lists within range.
    for (std::size_t i = 0; i < m_labelLines.size() && i < m_refFrames.size(); ++i) {
        ZEPPLine2D* line = m_labelLines[i];
        // Each line is drawn afresh from the label to its frame; without clearing, the points of
        // earlier updates would remain.
        line->ClearPoints();
        line->AppendPoint(position, 1.0, m_colour);
        line->AppendPoint(ToVec(m_refFrames[i]->GetDrawPosition()), 1.0, m_colour);
        line->MarkGeometryChanged(true);
    }
}

void ZEPDrawKinMeasureBase::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // Labels and shapes are worked out only on a geometry rebuild; other updates go straight to
    // the base class.
    if (rebuildGeometry)
        UpdateLabels(rebuildGeometry, stateChanged, fullRedraw);
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- General measure ----------------------------------------------------------------------------

ZEPDrawKinMeasure::ZEPDrawKinMeasure(ZEPContainer* container, ZEPCompositeObject* parent,
                                     KivKinMeasureBase* measure, KivDrawKinMeasure* drawMeasure,
                                     bool constructionFlag, bool part)
    : ZEPDrawKinMeasureBase(container, parent, measure, drawMeasure, constructionFlag, part) {
    SetName("KM");
}

ZEPDrawKinMeasure::~ZEPDrawKinMeasure() = default;

// --- Two-point linear measure -------------------------------------------------------------------

ZEPDrawKinLinear2::ZEPDrawKinLinear2(ZEPContainer* container, ZEPCompositeObject* parent,
                                     KivKinLinear2* measure, KivDrawKinMeasure* drawMeasure,
                                     bool constructionFlag, bool part)
    : ZEPDrawKinMeasureBase(container, parent, measure, drawMeasure, constructionFlag, part),
      m_linear2(measure) {
    SetName("KL2");
}

ZEPDrawKinLinear2::~ZEPDrawKinLinear2() = default;

void ZEPDrawKinLinear2::BuildGeometry(bool visible) {
    ZEPDrawKinMeasureBase::BuildGeometry(visible);
    ZEPContainer* container = GetContainer();
    // The line and its arrow head are made together. m_hasArrowHead then tracks the head alone,
    // since UpdateLabels removes it when the measure gets too short and makes it again later.
    if (ShowsLine()) {
        m_line = AddShown(*this, new ZEPPLine3D(container, this, 0, true), visible);
        m_arrowHead = AddShown(*this, new ZEPPrimitiveCone(container, this, true), visible);
        m_arrowHead->SetColor(Colour2(), 1.0, CommonView);
        m_hasArrowHead = true;
    }
    m_startSphere = AddShown(*this, new ZEPPrimitiveSphere(container, this, true), visible);
    m_endSphere = AddShown(*this, new ZEPPrimitiveSphere(container, this, true), visible);
    m_startSphere->SetColor(Colour2(), 1.0, CommonView);
    m_endSphere->SetColor(Colour3(), 1.0, CommonView);
    SetBuilt();
}

void ZEPDrawKinLinear2::UpdateLabels(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!IsBuilt())
        return;
    ZEPDrawKinMeasureBase::UpdateLabels(rebuildGeometry, stateChanged, fullRedraw);
    // Cleared before the early return below, so that a measure without frames does not keep
    // showing an old line.
    if (ShowsLine())
        m_line->ClearPoints();
    if (RefFrames().empty() || m_linear2 == nullptr)
        return;
    const Vec3d p0 = ToVec(RefFrames().front()->GetDrawPosition());
    const std::vector<double>& target = m_linear2->GetTrajectoryPosMember().Data().ElementVector();
    // The arrow runs from the first frame to the measure's trajectory position. While that has
    // fewer than three numbers both ends coincide, which leads to the short case below: two
    // spheres in one place and no arrow.
    const Vec3d p1 = target.size() >= 3 ? Vec3d(target[0], target[1], target[2]) : p0;
    const double l = (p1 - p0).length();
    const double r = SizeOrDefault();
    m_startSphere->SetSize(r);
    m_endSphere->SetSize(r);
    m_startSphere->SetPosition(p0);
    m_endSphere->SetPosition(p1);
    if (ShowsLine()) {
        // Below this length the direction is not reliable, and at zero the division by l would
        // fail. The line has been emptied already, so only the head is left to take away.
        if (l < 0.0001) {
            if (m_hasArrowHead) {
                // The pointer is cleared with the flag, so nothing can reach the head after its
                // removal.
                RemoveChild(m_arrowHead);
                m_arrowHead = nullptr;
                m_hasArrowHead = false;
            }
        } else {
            if (!m_hasArrowHead) {
                m_arrowHead = new ZEPPrimitiveCone(GetContainer(), this, true);
                AddChild(m_arrowHead);
                m_arrowHead->SetColor(Colour2(), 1.0, CommonView);
                // A head made during an update has missed the call that showed or hid the others,
                // so it takes over the line's present visibility.
                m_arrowHead->SetVisible(m_line->IsVisible(SceneCurrentView()), CommonView, FilterAll);
                AttachPendingChildren();
                m_hasArrowHead = true;
            }
            m_arrowHead->SetColor(Colour2(), 1.0, CommonView);
            const Vec3d u = (p1 - p0) / l;
            // The arrow scales with its length: for l = 1 the line is 0.02 thick and ends at 0.96,
            // where a head of radius 0.02 and height 0.04 is placed.
            const double w = l / 25.0;
            m_line->AppendPoint(p0, l / 50.0, Colour2());
            m_line->AppendPoint(p1 - u * w, l / 50.0, Colour2());
            m_line->MarkGeometryChanged(true);
            m_arrowHead->SetPosition(p1 - u * w);
            m_arrowHead->SetOrientation(RotationBetweenVectors(Vec3d(0, 0, 1), u));
            m_arrowHead->SetRadius(w / 2.0);
            m_arrowHead->SetHeight(w);
            m_arrowHead->MarkGeometryChanged(true);
        }
    }
    // Set at each update, also when the line is off, so that a changed colour of the drawing
    // reaches the spheres.
    m_startSphere->SetColor(Colour2(), 1.0, CommonView);
    m_endSphere->SetColor(Colour3(), 1.0, CommonView);
}

// --- Rotational measure -------------------------------------------------------------------------

ZEPDrawKinRotational::ZEPDrawKinRotational(ZEPContainer* container, ZEPCompositeObject* parent,
                                           KivKinRotational* measure, KivDrawKinMeasure* drawMeasure,
                                           bool constructionFlag, bool part)
    : ZEPDrawKinMeasureBase(container, parent, measure, drawMeasure, constructionFlag, part),
      m_rotational(measure) {
    SetName("KR");
}

ZEPDrawKinRotational::~ZEPDrawKinRotational() = default;

// The glyph turns by up to three angles, so it is drawn only for the rotation type whose values
// are used that way. The null test here also covers UpdateLabels, which reads m_rotational only
// when a glyph exists.
bool ZEPDrawKinRotational::DrawsIllustration() const {
    return ShowsIllustration() && m_rotational != nullptr &&
           m_rotational->GetType() == KivKinRotational::RotAxesAngles;
}

void ZEPDrawKinRotational::BuildGeometry(bool visible) {
    ZEPDrawKinMeasureBase::BuildGeometry(visible);
    if (DrawsIllustration()) {
        const KivDrawKinMeasure* drawing = GetDrawMeasure();
        const double opacity = drawing != nullptr ? drawing->GetOpacity().Data()[0] : 0.5;
        // This fallback is 0.2, not the 0.02 of SizeOrDefault. Radius and opacity are passed to
        // the glyph only here, so later changes of them in the drawing do not reach it.
        const double size = drawing != nullptr ? drawing->GetSize().Data()[0] : 0.2;
        m_rotationGlyph = new ZEPRotation(GetContainer(), this, Colour2(), 0, GetConstructionFlag(), true);
        m_rotationGlyph->SetRadius(size);
        AddShown(*this, m_rotationGlyph, visible);
        // The glyph is started by hand, ahead of the opacity that is set on it next.
        m_rotationGlyph->OnFirstShow();
        m_rotationGlyph->SetOpacity(opacity, CommonView, FilterAll);
    }
    SetBuilt();
}

void ZEPDrawKinRotational::UpdateLabels(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!IsBuilt())
        return;
    ZEPDrawKinMeasureBase::UpdateLabels(rebuildGeometry, stateChanged, fullRedraw);
    if (m_rotationGlyph == nullptr)
        return;
    // Missing angles count as zero: a measure with the single value 0.5 gives (0.5, 0, 0), and
    // values past the third are not used.
    std::vector<double> angles(3, 0.0);
    const double* values = m_rotational->GetPosValues();
    const int n = m_rotational->GetConfiguredDim();
    for (int i = 0; values != nullptr && i < 3 && i < n; ++i)
        angles[i] = values[i];
    m_rotationGlyph->SetAngles(angles);
}

void ZEPDrawKinRotational::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry) {
        // Called directly because this method ends in ZEPDrawObject::Update and passes over the
        // base class of the measures; going through that one as well would update the labels
        // twice.
        UpdateLabels(rebuildGeometry, stateChanged, fullRedraw);
        if (IsBuilt() && m_rotationGlyph != nullptr) {
            const KivDrawKinMeasure* drawing = GetDrawMeasure();
            // This start value sends a drawing without a reference to the measure's first frame.
            int ref = -2;
            if (drawing != nullptr) {
                // An offset is handed on only when the model gives one; otherwise the glyph keeps
                // the offset it has.
                if (const std::optional<Vec3d> offset =
                        PointedVector(drawing->GetIllustrationPositionOffset()))
                    m_rotationGlyph->SetOffsetPosition(*offset);
                const KivObjectPtrVar& rotation = drawing->GetIllustrationRotationOffset();
                if (rotation.IsDefinedInModel())
                    if (const auto* matrix = dynamic_cast<const KivFloat*>(rotation.GetObjectAt(0));
                        matrix != nullptr && matrix->Data().ElementVector().size() >= 9) {
                        // The model gives the rotation as nine matrix elements, while the glyph
                        // takes Euler parameters with the scalar first. The start value is the
                        // identity.
                        double e[4] = {1.0, 0.0, 0.0, 0.0};
                        RUzod::Amatrix2eulerpar(matrix->Data().ElementVector().data(), e);
                        m_rotationGlyph->SetOffsetRotation({e[0], e[1], e[2], e[3]});
                    }
                ref = drawing->GetRefIllustration().Data()[0];
            }
            // A reference below -1 places the glyph at the measure's first listed frame, and if
            // that is no 3-D object the glyph stays where it is. From -1 upwards the drawing
            // object's own position and rotation are used.
            if (drawing == nullptr || ref < -1) {
                if (const Kiv3DObject* frame = ListedFrame(GetMeasure(), 0)) {
                    m_rotationGlyph->SetRotation(frame->GetDrawRotation());
                    m_rotationGlyph->SetPosition(ToVec(frame->GetDrawPosition()));
                }
            } else {
                m_rotationGlyph->SetRotation(drawing->GetDrawRotation());
                m_rotationGlyph->SetPosition(ToVec(drawing->GetDrawPosition()));
            }
            m_rotationGlyph->SetColor(Colour2(), 1.0, CommonView);
        }
        const EulerParameters q = GetRotation();
        // osg::Quat takes the scalar last, whereas the Euler parameters hold it first, hence the
        // changed order. OSG multiplies row vectors from the left, so this product rotates first
        // and then translates.
        GetTransform()->setMatrix(osg::Matrixd::rotate(osg::Quat(q[1], q[2], q[3], q[0])) *
                                  osg::Matrixd::translate(GetPosition()));
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Linear measure -----------------------------------------------------------------------------

ZEPDrawKinLinear::ZEPDrawKinLinear(ZEPContainer* container, ZEPCompositeObject* parent, KivKinLinear* measure,
                                   KivDrawKinMeasure* drawMeasure, bool constructionFlag, bool part)
    : ZEPDrawKinMeasureBase(container, parent, measure, drawMeasure, constructionFlag, part),
      m_linear(measure) {
    SetName("KL");
}

ZEPDrawKinLinear::~ZEPDrawKinLinear() = default;

void ZEPDrawKinLinear::BuildGeometry(bool visible) {
    ZEPDrawKinMeasureBase::BuildGeometry(visible);
    ZEPContainer* container = GetContainer();
    if (ShowsLine()) {
        m_shaft = AddShown(*this, new ZEPPLine3D(container, this, 0, true), visible);
        m_head = AddShown(*this, new ZEPPrimitiveCone(container, this, true), visible);
        m_head->SetColor(Colour2(), 1.0, CommonView);
        m_hasHead = true;
    }
    m_startSphere = AddShown(*this, new ZEPPrimitiveSphere(container, this, true), visible);
    m_endSphere = AddShown(*this, new ZEPPrimitiveSphere(container, this, true), visible);
    m_startSphere->SetColor(Colour2(), 1.0, CommonView);
    m_endSphere->SetColor(Colour2(), 1.0, CommonView);
    SetBuilt();
}

void ZEPDrawKinLinear::UpdateLabels(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!IsBuilt())
        return;
    ZEPDrawKinMeasureBase::UpdateLabels(rebuildGeometry, stateChanged, fullRedraw);
    // Cleared before the frame count is examined, so that no old shaft stays when the method
    // returns early.
    if (ShowsLine())
        m_shaft->ClearPoints();
    Vec3d start, end;
    // One frame is measured from the global origin, two from the first to the second. With any
    // other count there is no pair of points, and the spheres are left untouched.
    if (RefFrames().size() == 1) {
        start = Vec3d(0, 0, 0);
        end = ToVec(RefFrames()[0]->GetDrawPosition());
    } else if (RefFrames().size() == 2) {
        start = ToVec(RefFrames()[0]->GetDrawPosition());
        end = ToVec(RefFrames()[1]->GetDrawPosition());
    } else {
        return;
    }
    const double d = (end - start).length();
    const double r = SizeOrDefault();
    m_startSphere->SetSize(r);
    m_endSphere->SetSize(r);
    m_startSphere->SetPosition(start);
    m_endSphere->SetPosition(end);
    if (ShowsLine()) {
        // Too short for a usable direction: the head goes, the shaft stays empty, and the spheres
        // alone mark the place.
        if (d < 1e-4) {
            if (m_hasHead) {
                RemoveChild(m_head);
                m_head = nullptr;
                m_hasHead = false;
            }
        } else {
            // The distance has grown again after a short phase, so the head is made anew with the
            // shaft's visibility.
            if (!m_hasHead) {
                m_head = new ZEPPrimitiveCone(GetContainer(), this, true);
                AddChild(m_head);
                m_head->SetVisible(m_shaft->IsVisible(SceneCurrentView()), CommonView, FilterAll);
                AttachPendingChildren();
                m_hasHead = true;
            }
            m_head->SetColor(Colour2(), 1.0, CommonView);
            const Vec3d u = (end - start) / d;
            // For d = 1 the shaft is 0.02 thick and ends at 0.96, where the head with radius 0.02
            // and height 0.04 is placed.
            const double w = d / 50.0;
            m_shaft->AppendPoint(start, w, Colour2());
            m_shaft->AppendPoint(end - u * (2.0 * w), w, Colour2());
            m_shaft->MarkGeometryChanged(true);
            m_head->SetPosition(end - u * (2.0 * w));
            m_head->SetOrientation(RotationBetweenVectors(Vec3d(0, 0, 1), u));
            m_head->SetRadius(w);
            m_head->SetHeight(2.0 * w);
            m_head->MarkGeometryChanged(true);
        }
    }
    // Both ends share one colour here, unlike the two-point measure, which sets its end apart with
    // the third colour.
    m_startSphere->SetColor(Colour2(), 1.0, CommonView);
    m_endSphere->SetColor(Colour2(), 1.0, CommonView);
}

// --- Choosing the class -------------------------------------------------------------------------

ZEPDrawKinMeasureBase* CreateKinMeasureDrawing(ZEPContainer* container, ZEPCompositeObject* parent,
                                               KivKinMeasureBase* measure, KivDrawKinMeasure* drawMeasure,
                                               bool part) {
    // Each test of the runtime class is what makes the static_cast after it valid. The special
    // kinds come before KivKinMeasure, so a kind that also derives from it still gets its own
    // drawing.
    if (IsKindOf<KivKinRotational>(measure))
        return new ZEPDrawKinRotational(container, parent, static_cast<KivKinRotational*>(measure),
                                        drawMeasure, false, part);
    if (IsKindOf<KivKinLinear2>(measure))
        return new ZEPDrawKinLinear2(container, parent, static_cast<KivKinLinear2*>(measure), drawMeasure,
                                     false, part);
    if (IsKindOf<KivKinLinear>(measure))
        return new ZEPDrawKinLinear(container, parent, static_cast<KivKinLinear*>(measure), drawMeasure,
                                    false, part);
    if (IsKindOf<KivKinMeasure>(measure))
        return new ZEPDrawKinMeasure(container, parent, measure, drawMeasure, false, part);
    // A null measure fails all the tests above and ends here too, with a drawing that has no
    // frames and whose label shows no values.
    return new ZEPDrawKinMeasureBase(container, parent, measure, drawMeasure, false, part);
}

} // namespace ZEP
