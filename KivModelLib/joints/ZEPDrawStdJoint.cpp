/*
 * Draws a joint as one to three glyphs chosen by its kind, placed by its two reference frames and
 * sized from the drawing's settings. The constructor finds the joint and its frames, BuildGeometry
 * makes the glyphs and Update refreshes their colour and, on request, their sizes. The glyphs can
 * be put off: calls that change the look are then kept in a short list, and the first call that
 * needs real glyphs builds them and replays the list in order. The overridden setters therefore
 * first decide between keeping and building, and then hand the call to the base in both cases.
 */
#include "KivModelLib/joints/ZEPDrawStdJoint.h"

#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPDrawnOnlyCull.h"

#include <osg/Group>

#include <algorithm>
#include <cmath>

namespace ZEP {

namespace {

// Whether the object's language class is T or derives from it (a user class derived from a joint
// kind is drawn as that kind).
template <typename T> bool IsKindOf(const KivObject* object) {
    // Null counts as no kind at all, so the constructor can ask about the drawing's owner without
    // testing it first.
    if (object == nullptr)
        return false;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(T::GetRuntimeClass());
}

// 1 or 2 for the axes y and z, 0 for anything else.
int AxisIndex(const KivEnum& axis) {
    const int value = axis.GetStateValue(0);
    // Anything but 1 and 2 is drawn along x, including a state outside the three axes: 5 gives 0.
    return value == 1 || value == 2 ? value : 0;
}

// Joints that are not cylindrical in C++ have no Ref to read and give 0, which leaves the order of
// the frames as it is.
int RefOf(const KivObject* joint) {
    if (const auto* cylindrical = dynamic_cast<const KivCylindricalJoint*>(joint))
        return static_cast<int>(cylindrical->GetRef().Data()[0]);
    return 0;
}

Vec3d ToVec(const std::array<double, 3>& v) {
    return {v[0], v[1], v[2]};
}

// The calls kept for glyphs put off: a model that changes a hidden joint's look again and again
// has its glyphs built after this many.
constexpr std::size_t kMissedCalls = 16;

} // namespace

// The frame is asked at each call and nothing is stored, so a glyph that asks again gets the
// frame's present place.
Vec3d ZEPDrawStdJoint::FrameSource::GetGlyphPosition() const {
    return ToVec(m_frame->GetDrawPosition());
}

EulerParameters ZEPDrawStdJoint::FrameSource::GetGlyphOrientation() const {
    return m_frame->GetDrawRotation();
}

std::optional<double> ZEPDrawStdJoint::JointSource::GetGlyphSizeEstimate() const {
    // The class test is what makes the cast below valid; the source can hold an owner of another
    // kind, for which there is no estimate.
    if (!IsKindOf<KivMechObject>(m_joint))
        return std::nullopt;
    return static_cast<const KivMechObject*>(m_joint)->GetDrawSize();
}

ZEPDrawStdJoint::ZEPDrawStdJoint(ZEPContainer* container, ZEPCompositeObject* parent,
                                 KivDrawStdJoint* drawJoint, bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawJoint, constructionFlag, part), m_drawJoint(drawJoint),
      m_joint(drawJoint != nullptr && IsKindOf<KivStdJoint>(drawJoint->GetOwner())
                  ? static_cast<KivStdJoint*>(drawJoint->GetOwner())
                  : nullptr),
      m_jointSource(drawJoint != nullptr ? drawJoint->GetOwner() : nullptr) {
    // An owner that is not a standard joint leaves m_joint and both frame sources null.
    // BuildGeometry then refuses, so the drawing goes without glyphs.
    if (m_joint == nullptr)
        return;
    const KivObjectPtrArray& frames = m_joint->GetRefFramesMember();
    const int count = frames.Data().GetCount();
    // The count is tested before each access: a joint with one frame gets m_frame1 alone, and
    // BuildGeometry asks for both.
    KivRefFrame* first = count > 0 ? AsRefFrame(frames.GetObjectAt(0)) : nullptr;
    KivRefFrame* second = count > 1 ? AsRefFrame(frames.GetObjectAt(1)) : nullptr;
    if (first != nullptr)
        m_frame1 = std::make_unique<FrameSource>(first);
    if (second != nullptr)
        m_frame2 = std::make_unique<FrameSource>(second);
}

ZEPDrawStdJoint::~ZEPDrawStdJoint() = default;

bool ZEPDrawStdJoint::MatchesFilter(int filter) const {
    return filter == FilterJoints || ZEPDrawObject::MatchesFilter(filter);
}

// Reads the sizes from m_drawJoint without a null test. BuildGeometry, its caller, has by then
// found m_joint set, which the constructor allows only with a drawing present.
ZEPGeneralJoint* ZEPDrawStdJoint::MakeGlyph(const FrameSource* first, const FrameSource* second,
                                            int axisIndex, int rodKind, int outer1Kind, int outer2Kind,
                                            int centreKind) {
    const KivDrawStdJoint& drawing = *m_drawJoint;
    return new ZEPGeneralJoint(&m_jointSource, first, second, axisIndex, rodKind, outer1Kind, outer2Kind,
                               centreKind, drawing.GetD(), drawing.GetL(), drawing.GetL1(), drawing.GetL2(),
                               drawing.GetG1(), drawing.GetG2(), GetContainer(), this, GetConstructionFlag(),
                               true);
}

bool ZEPDrawStdJoint::BuildGeometry(bool visible) {
    // Nothing has been made when this returns false, and m_built stays false, so Update keeps away
    // from the glyph slots.
    if (m_joint == nullptr || m_frame1 == nullptr || m_frame2 == nullptr)
        return false;
    const FrameSource* frame1 = m_frame1.get();
    const FrameSource* frame2 = m_frame2.get();
    auto setAxisFrames = [&] {
        // The glyphs below take m_axisFrame2 first. Ref 0 thus gives the pair (frame2, frame1),
        // the same as for joints without Ref, and any other Ref gives (frame1, frame2).
        const bool swapped = RefOf(m_joint) != 0;
        m_axisFrame1 = swapped ? frame2 : frame1;
        m_axisFrame2 = swapped ? frame1 : frame2;
    };
    // The order of these tests matters. Prismatic and revolute joints are read through
    // KivCylindricalJoint, so they must be asked for before the general cylindrical case, which
    // could otherwise claim them.
    if (const auto* universal = dynamic_cast<const KivUniversalJoint*>(m_joint);
        universal != nullptr && IsKindOf<KivUniversalJoint>(m_joint)) {
        // Two glyphs on the same pair of frames, one for each of the joint's axes; the third slot
        // stays null.
        m_glyphs[0] = MakeGlyph(frame2, frame1, AxisIndex(universal->GetAxis1()), 1, 0, 0, 3);
        m_glyphs[1] = MakeGlyph(frame2, frame1, AxisIndex(universal->GetAxis2()), 1, 0, 0, 3);
    } else if (IsKindOf<KivPrismaticJoint>(m_joint)) {
        setAxisFrames();
        m_glyphs[0] = MakeGlyph(m_axisFrame2, m_axisFrame1,
                                AxisIndex(static_cast<KivCylindricalJoint*>(m_joint)->GetAxis()), 0, 1, 1, 1);
    } else if (IsKindOf<KivRevoluteJoint>(m_joint)) {
        setAxisFrames();
        m_glyphs[0] = MakeGlyph(m_axisFrame2, m_axisFrame1,
                                AxisIndex(static_cast<KivCylindricalJoint*>(m_joint)->GetAxis()), 1, 0, 0, 0);
    } else if (IsKindOf<KivTransSphericalJoint>(m_joint)) {
        m_glyphs[0] = MakeGlyph(
            frame2, frame1, AxisIndex(static_cast<KivTransSphericalJoint*>(m_joint)->GetAxis()), 0, 1, 1, 2);
    } else if (IsKindOf<KivCylindricalJoint>(m_joint)) {
        setAxisFrames();
        m_glyphs[0] = MakeGlyph(m_axisFrame2, m_axisFrame1,
                                AxisIndex(static_cast<KivCylindricalJoint*>(m_joint)->GetAxis()), 1, 0, 0, 0);
    } else if (IsKindOf<KivSphericalJoint>(m_joint)) {
        m_glyphs[0] = MakeGlyph(frame2, frame1, 0, 2, 3, 3, 2);
    } else {
        // A joint of no kind named above gets a glyph along each of x, y and z, which fills all
        // three slots.
        for (int axis = 0; axis < 3; ++axis)
            m_glyphs[axis] = MakeGlyph(frame2, frame1, axis, 0, 3, 3, 3);
    }
    const std::array<double, 3> rgb = m_drawJoint->GetRGB();
    // Unused slots are null, since a revolute joint fills one and a universal joint two, so loops
    // over m_glyphs have to skip them.
    for (ZEPGeneralJoint* glyph : m_glyphs) {
        if (glyph == nullptr)
            continue;
        glyph->SetColor(ToVec(rgb), 1.0, CommonView);
        AddChild(glyph);
    }
    for (ZEPGeneralJoint* glyph : m_glyphs)
        if (glyph != nullptr)
            glyph->SetVisible(visible, CommonView, FilterAll);
    m_built = true;
    SetShownOnce(true);
    return true;
}

// Uses the first glyph without a null test, so it may run only after BuildGeometry has returned
// true.
void ZEPDrawStdJoint::SizeGlyphs() {
    const KivDrawStdJoint& drawing = *m_drawJoint;
    ZEPGeneralJoint* first = m_glyphs[0];
    const double e = first->GetLocalOffset().x();
    // e is the first glyph's local offset along x. For sliding joints it sets a lower bound for G1
    // or G2, depending on its sign. With e = 0.5, G1 = 0.1 and G2 = 0.2, G1 stays 0.1 and G2 grows
    // to 0.5; with e = -0.5, G1 grows to 0.5 and G2 stays 0.2.
    const double stretchLow = e > 0.0 ? 0.0001 : std::abs(e);
    const double stretchHigh = e > 0.0 ? e : 0.0001;
    auto allSizes = [&drawing](ZEPGeneralJoint* glyph) {
        glyph->SetD(drawing.GetD());
        glyph->SetL(drawing.GetL());
        glyph->SetL1(drawing.GetL1());
        glyph->SetL2(drawing.GetL2());
        glyph->SetG1(drawing.GetG1());
        glyph->SetG2(drawing.GetG2());
    };
    // Repeats the precedence of BuildGeometry's branches: universal first, then prismatic, and
    // revolute shut out before the cylindrical test. A kind added or moved there needs the same
    // change here.
    const bool universal = IsKindOf<KivUniversalJoint>(m_joint);
    const bool sliding =
        !universal && (IsKindOf<KivPrismaticJoint>(m_joint) ||
                       (!IsKindOf<KivRevoluteJoint>(m_joint) && (IsKindOf<KivTransSphericalJoint>(m_joint) ||
                                                                 IsKindOf<KivCylindricalJoint>(m_joint))));
    if (sliding) {
        // The bound goes to the glyph alone; the drawing keeps its own G1 and G2, so a shorter
        // offset later lets the glyph shrink back to them.
        first->SetG1(std::max(stretchLow, drawing.GetG1()));
        first->SetG2(std::max(stretchHigh, drawing.GetG2()));
    } else {
        first->SetG1(drawing.GetG1());
        first->SetG2(drawing.GetG2());
    }
    for (int i = 1; i < 3; ++i)
        if (m_glyphs[i] != nullptr)
            allSizes(m_glyphs[i]);
    first->SetD(drawing.GetD());
    first->SetL(drawing.GetL());
    first->SetL1(drawing.GetL1());
    first->SetL2(drawing.GetL2());
}

void ZEPDrawStdJoint::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // While the glyphs are put off, the colour goes through SetColor into the kept list.
    // KeepMissed drops a colour equal to the last one, so repeated updates of an unchanged hidden
    // joint do not fill the list.
    if (!m_built) {
        // Glyphs put off take the colour when built, as built glyphs take it now.
        if (m_geometryPutOff)
            SetColor(ToVec(m_drawJoint->GetRGBSetting()), 1.0, CommonView);
        ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
        return;
    }
    if (rebuildGeometry)
        SizeGlyphs();
    SetColor(ToVec(m_drawJoint->GetRGB()), 1.0, CommonView);
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

// --- Glyphs put off --------------------------------------------------------------------------

void ZEPDrawStdJoint::PutOffGeometry() {
    // From here on the setters try to keep calls instead of passing them to glyphs, until
    // BuildGeometryPutOff clears the flag.
    m_geometryPutOff = true;
    // The scene's own calls (opacity, hidden) and the first update's colour.
    m_missed.reserve(3);
}

// Returns true when the glyphs can stay put off, because the call was stored or changes nothing.
// False means the glyphs were just built without this call, which then goes on through the
// caller's call to the base.
bool ZEPDrawStdJoint::KeepMissed(const MissedCall& call) {
    if (call.kind == MissedCall::Colour) {
        // The same colour again leaves the glyphs as they are, unless a material came between
        // (visibility, opacity and wireframe leave the colour alone).
        for (auto kept = m_missed.rbegin(); kept != m_missed.rend(); ++kept) {
            // The search runs back from the newest call and stops at the nearest colour. Blue,
            // opacity, blue drops the second blue; blue, red, blue stores it, because replaying
            // without it would end in red.
            if (kept->kind == MissedCall::Material)
                break;
            if (kept->kind != MissedCall::Colour)
                continue;
            if (kept->colour == call.colour && kept->number == call.number)
                return true;
            break;
        }
    }
    // Sixteen calls are kept; a seventeenth that has to be stored builds the glyphs instead.
    if (m_missed.size() >= kMissedCalls) {
        BuildGeometryPutOff();
        return false;
    }
    m_missed.push_back(call);
    return true;
}

void ZEPDrawStdJoint::BuildGeometryPutOff() {
    if (!m_geometryPutOff)
        return;
    // Cleared before building, so that setters called during the work neither store calls nor
    // start a second build. It stays cleared when BuildGeometry refuses, so the attempt is not
    // repeated.
    m_geometryPutOff = false;
    // The list is taken out of the member first, so it is replayed once and nothing stays behind.
    const std::vector<MissedCall> missed = std::move(m_missed);
    m_missed = {};
    const std::size_t others = m_children.size();
    // Built visible; a hiding call that was kept is replayed below and hides the glyphs again.
    if (!BuildGeometry(true))
        return;
    // The glyphs come first among the children, and their nodes first in the group (or first of
    // the children waiting for it), as when built with the scene.
    const auto glyphs = static_cast<std::ptrdiff_t>(m_children.size() - others);
    // The new glyphs stand at the end of the children. With two earlier children and a universal
    // joint, the size goes from 2 to 4, glyphs is 2, and L1 L2 G1 G2 becomes G1 G2 L1 L2.
    std::rotate(m_children.begin(), m_children.end() - glyphs, m_children.end());
    // Relies on AddChild having put the same glyphs at the end of m_pending too. They are taken
    // off there and go either straight into the built group or to the front of the waiting list.
    m_pending.erase(m_pending.end() - glyphs, m_pending.end());
    for (std::ptrdiff_t i = 0; i < glyphs; ++i) {
        ZEPObject* glyph = m_children[static_cast<std::size_t>(i)];
        if (IsNodeBuilt()) {
            GetGroup()->insertChild(static_cast<unsigned int>(i), glyph->GetNode());
            ZEPDrawnOnlyCull::NoteGraphChanged();
        } else {
            m_pending.insert(m_pending.begin() + i, glyph);
        }
    }
    for (ZEPGeneralJoint* glyph : m_glyphs) {
        if (glyph == nullptr)
            continue;
        // Replayed in the order of arrival, because a later call may override an earlier one, as a
        // colour after a material does.
        for (const MissedCall& call : missed) {
            switch (call.kind) {
            case MissedCall::Visible:
                glyph->SetVisible(call.flag, CommonView, FilterAll);
                break;
            case MissedCall::Opacity:
                glyph->SetOpacity(call.number, CommonView, FilterAll);
                break;
            case MissedCall::Colour:
                glyph->SetColor(call.colour, call.number, CommonView);
                break;
            case MissedCall::Material:
                glyph->SetMaterial(call.block, CommonView, call.filter);
                break;
            case MissedCall::Wireframe:
                glyph->SetWireframe(call.flag, CommonView);
                break;
            }
        }
        if (GetCurrentView() != 0)
            glyph->SetCurrentView(GetCurrentView());
    }
    // Update leaves out the sizes while nothing is built, so they are applied here, followed by
    // one geometry update of each glyph.
    SizeGlyphs();
    for (ZEPGeneralJoint* glyph : m_glyphs)
        if (glyph != nullptr)
            glyph->Update(true, false, false);
    if (ZEPContainer* container = GetContainer()) {
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
}

// Answers true even when the joint or a frame is absent and no glyph could be made.
bool ZEPDrawStdJoint::OnFirstShow() {
    BuildGeometryPutOff();
    return true;
}

// Just one form can be kept: hiding, in the common view, with FilterAll. Showing the joint, or
// hiding it in a single view, builds the glyphs, and does so before the base call so that they are
// among the children when it runs.
void ZEPDrawStdJoint::SetVisible(bool visible, int view, int filter) {
    // A filter that is not the drawing's reaches no glyph.
    const bool kept =
        !MatchesFilter(filter) || (m_geometryPutOff && !visible && view == CommonView &&
                                   filter == FilterAll && KeepMissed({MissedCall::Visible, visible}));
    if (!kept)
        BuildGeometryPutOff();
    ZEPDrawObject::SetVisible(visible, view, filter);
}

// Any opacity can be kept as long as it is meant for the common view and all filters, because the
// replay sets it with exactly those two.
void ZEPDrawStdJoint::SetOpacity(double opacity, int view, int filter) {
    const bool kept =
        !MatchesFilter(filter) || (m_geometryPutOff && view == CommonView && filter == FilterAll &&
                                   KeepMissed({MissedCall::Opacity, false, FilterAll, opacity}));
    if (!kept)
        BuildGeometryPutOff();
    ZEPDrawObject::SetOpacity(opacity, view, filter);
}

// Once the glyphs exist the flag is clear, so the condition holds and BuildGeometryPutOff returns
// at once; the colour then just goes to the base.
void ZEPDrawStdJoint::SetColor(const Vec3d& colour, double highlight, int view) {
    if (!(view == CommonView && m_geometryPutOff &&
          KeepMissed({MissedCall::Colour, false, FilterAll, highlight, colour})))
        BuildGeometryPutOff();
    ZEPDrawObject::SetColor(colour, highlight, view);
}

// Unlike an opacity, a material is kept with any filter, since its filter is stored in the call
// and used again in the replay.
void ZEPDrawStdJoint::SetMaterial(const MaterialBlock& block, int view, int filter) {
    if (!(view == CommonView && m_geometryPutOff &&
          KeepMissed({MissedCall::Material, false, filter, 0.0, Vec3d(0.0, 0.0, 0.0), block})))
        BuildGeometryPutOff();
    ZEPDrawObject::SetMaterial(block, view, filter);
}

void ZEPDrawStdJoint::SetWireframe(bool wireframe, int view) {
    if (!(view == CommonView && m_geometryPutOff && KeepMissed({MissedCall::Wireframe, wireframe})))
        BuildGeometryPutOff();
    ZEPDrawObject::SetWireframe(wireframe, view);
}

void ZEPDrawStdJoint::SetSelected(bool selected, int view) {
    // Glyphs hidden in every view are not selected anywhere: a deselection leaves them so.
    if (selected || GetViewRecord(view).selected)
        BuildGeometryPutOff();
    ZEPDrawObject::SetSelected(selected, view);
}

// Records for a view have no form among the kept calls, so the glyphs must exist before they are
// adopted.
void ZEPDrawStdJoint::AdoptViewRecords(const ViewRecordMap& records, int view) {
    BuildGeometryPutOff();
    ZEPDrawObject::AdoptViewRecords(records, view);
}

void ZEPDrawStdJoint::SetMarked(bool marked) {
    // Removing a mark from glyphs that do not exist yet needs no work, so only marking builds
    // them.
    if (marked)
        BuildGeometryPutOff();
    ZEPDrawObject::SetMarked(marked);
}

std::vector<BoundingSphere> ZEPDrawStdJoint::GetBoundingSpheres(bool visibleOnly, double minLevel) {
    // Hidden glyphs count in a box of every drawing; glyphs put off are hidden.
    if (!visibleOnly)
        BuildGeometryPutOff();
    return ZEPDrawObject::GetBoundingSpheres(visibleOnly, minLevel);
}

void ZEPDrawStdJoint::AppendBoundingSpheres(std::vector<BoundingSphere>& spheres, bool visibleOnly,
                                            double minLevel) {
    // As in GetBoundingSpheres, asking for visible parts alone leaves the glyphs put off.
    if (!visibleOnly)
        BuildGeometryPutOff();
    ZEPDrawObject::AppendBoundingSpheres(spheres, visibleOnly, minLevel);
}

void ZEPDrawStdJoint::WriteVrml(std::ostream& out) {
    // An export holds the hidden glyphs too.
    BuildGeometryPutOff();
    ZEPDrawObject::WriteVrml(out);
}

void ZEPDrawStdJoint::WriteX3d(std::ostream& out) {
    BuildGeometryPutOff();
    ZEPDrawObject::WriteX3d(out);
}

} // namespace ZEP
