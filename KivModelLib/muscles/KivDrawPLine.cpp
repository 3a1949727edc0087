/*
 * Gathers the points of a polyline from whatever owns the drawing and answers queries about its
 * lines, thicknesses and colours. UpdateGeometry starts from empty lists, picks a way of
 * collecting by the owner's type and then counts the appearance values; the lookups read what that
 * pass left. The point list holds pointers to positions stored elsewhere, not copies, so those
 * positions must outlive the list. For a sheet the list is also cut into lines in two directions,
 * along and across the strings, by start and end indices.
 */
#include "KivModelLib/muscles/KivDrawPLine.h"

#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/ObjectReferences.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/muscles/ZEPDrawPLine.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/scene/ZEPObject.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* kColourShape =
    "Color settings must be an array holding 3 values (one set of RGB values between 0 and 1) \t\t\tor an "
    "array of such RGB sets (several colors), \t\t\ti.e., a matrix with 3 columns";
constexpr const char* kThicknessShape =
    "Thickness settings must be a scalar value (one thickness) \t\t\tor an "
    "array (variable thickness for line segments)";

// The frame the member is, or refers to; null for anything else.
KivRefFrame* FrameOf(KivObject* member) {
    // Looking through references lets a member that merely points to a frame count as a path
    // point, just like a frame declared in place.
    return KivRefFrame::DynamicCast(ReferencedObject(member));
}

} // namespace

KivDrawPLine::KivDrawPLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)),
      m_thickness(CreateMember<KivFloat>(this, "Thickness", InitDemand::Optional, EvalMoment::ModelSceneVar)),
      m_rgb(CreateMember<KivRGBs>(this, "RGB", InitDemand::Optional, EvalMoment::ModelSceneVar)) {
    // A scalar thickness and a flat array of three colour values are the simplest shapes
    // CountAppearance accepts, so the defaults pass its checks.
    m_thickness->Data().SetDimensions(KivValueShapes::Scalar);
    m_thickness->Data()[0] = 0.005;
    m_rgb->Data().SetDimensions(std::vector<std::int32_t>{3});
    m_rgb->Data()[0] = 0.0;
    m_rgb->Data()[1] = 0.0;
    m_rgb->Data()[2] = 1.0;
}

// One for the polyline itself plus the member folders' scene objects, in line with what
// BuildSceneComposite creates.
int KivDrawPLine::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

// Points are stored once per direction. Two strings, one segment and four wrapping points give
// string 0 as points 0 to 3 and string 1 as 4 to 7; the cross lines follow as 8-9, 10-11, 12-13
// and 14-15. The line counts are then 2 and 4, with 16 entries for 8 distinct positions.
void KivDrawPLine::CollectSheet(KivKinSPSheet& sheet) {
    m_sheet = true;
    const int columns = sheet.GetStringCount();
    const int segments = sheet.GetSheetSegmentCount();
    m_lineCounts.assign(2, 0);
    m_lineStarts.assign(2, {});
    m_lineEnds.assign(2, {});
    // Index of the point added most recently, so it is meaningful only after a push.
    const auto last = [this] { return static_cast<std::int64_t>(m_points.size()) - 1; };
    // The frame at (row, column): the start of the string in the segment of that row, or the end
    // of the string in the last segment.
    const auto frameAt = [&](int row, int column) -> KivRefFrame* {
        // Frames are numbered segment by segment. With 3 strings and 2 segments, row 1 column 2 is
        // start frame 5, and row 2 column 2 is end frame 5, the far end of the same piece.
        if (row < segments)
            return sheet.GetStringStartFrame(row * columns + column);
        return sheet.GetStringEndFrame((segments - 1) * columns + column);
    };
    const auto addFrame = [&](int row, int column) {
        // A missing frame or position adds nothing and answers false, so callers know that last()
        // has not moved.
        KivRefFrame* frame = frameAt(row, column);
        if (frame == nullptr || frame->GetPosition() == nullptr)
            return false;
        m_points.push_back(frame->GetPosition());
        return true;
    };
    // The lists for both directions already exist, so line queries answer 0 or false for an empty
    // sheet. The test also keeps the segment index in frameAt from going negative.
    if (columns <= 0 || segments <= 0)
        return;
    // Along the strings.
    for (int c = 0; c < columns; ++c) {
        for (int p = 0; p < segments; ++p) {
            if (!addFrame(p, c))
                continue;
            if (p == 0)
                m_lineStarts[0].push_back(last());
            m_framePoints.push_back(last());
            // Wrapping points lie layer by layer with one point per string, so a string's own
            // points are a column count apart: with 3 strings, string 1 takes 1, 4, 7 and so on.
            const int count = sheet.GetNodeCount(p);
            for (int i = c; i < count; i += columns)
                if (const double* point = sheet.GetNodePos(p, i))
                    m_points.push_back(point);
        }
        if (addFrame(segments, c)) {
            m_lineEnds[0].push_back(last());
            m_framePoints.push_back(last());
            ++m_lineCounts[0];
        }
    }
    // Across the strings: every frame row, and every layer of wrapping points between them.
    const auto addFrameRow = [&](int row) {
        bool first = true;
        for (int c = 0; c < columns; ++c) {
            if (!addFrame(row, c))
                continue;
            if (first) {
                m_lineStarts[1].push_back(last());
                m_framePoints.push_back(last());
                first = false;
            }
        }
        // A row without frames adds no line. A row with a single frame adds one whose start and
        // end are the same point.
        if (!first) {
            m_lineEnds[1].push_back(last());
            ++m_lineCounts[1];
        }
    };
    for (int p = 0; p < segments; ++p) {
        addFrameRow(p);
        // With 3 strings and 7 points the layers begin at 0 and 3, and point 6 gets no cross line.
        const int count = sheet.GetNodeCount(p);
        // Whole layers only: a partial last layer would be a line without an end.
        for (int layer = 0; layer + columns <= count; layer += columns) {
            // The start is the size before the layer is added, the end is last() afterwards: with
            // 10 points stored and 3 strings, the line runs from 10 to 12.
            m_lineStarts[1].push_back(static_cast<std::int64_t>(m_points.size()));
            for (int i = layer; i < layer + columns; ++i)
                if (const double* point = sheet.GetNodePos(p, i))
                    m_points.push_back(point);
            m_lineEnds[1].push_back(last());
            ++m_lineCounts[1];
        }
    }
    // The loop above covers the row at the start of each segment; this closes the sheet with the
    // end frames of the last one.
    addFrameRow(segments);
}

void KivDrawPLine::UpdateGeometry() {
    // The lists are rebuilt from nothing on each pass; leftovers would mix old pointers and
    // indices with the new ones. The line lists stay empty unless the owner is a sheet.
    m_points.clear();
    m_sheet = false;
    m_lineCounts.clear();
    m_framePoints.clear();
    m_lineStarts.clear();
    m_lineEnds.clear();
    KivFolder* owner = GetOwner();
    if (owner != nullptr) {
        if (auto* sheet = dynamic_cast<KivKinSPSheet*>(owner)) {
            CollectSheet(*sheet);
        } else if (auto* muscle = dynamic_cast<KivMuscle*>(owner)) {
            // The path runs frame by frame, each followed by the wrapping points stored under its
            // index: two points under the first of two frames give frame, point, point, frame. The
            // index counts skipped frames too, so frames and points stay matched.
            if (auto* shortest = dynamic_cast<KivMuscleShortestPath*>(muscle)) {
                const KivKinSPLine& line = shortest->GetSPLine();
                const KivObjectPtrArray& frames = line.GetRefFramesMember();
                for (int i = 0; i < frames.Data().GetCount(); ++i) {
                    KivRefFrame* frame = AsRefFrame(frames.GetObjectAt(i));
                    if (frame == nullptr || frame->GetPosition() == nullptr)
                        continue;
                    m_points.push_back(frame->GetPosition());
                    for (int j = 0; j < line.GetNodeCount(i); ++j)
                        if (const double* point = line.GetNodePos(i, j))
                            m_points.push_back(point);
                }
            } else {
                // The order in which the muscle holds its members is the order of the path;
                // members that are not frames, or have no position, are passed over.
                for (std::size_t i = 0; i < muscle->GetMemberCount(); ++i)
                    if (KivRefFrame* frame = FrameOf(muscle->GetMember(i)); frame && frame->GetPosition())
                        m_points.push_back(frame->GetPosition());
            }
        } else if (auto* measure = KivKinMeasure::DynamicCast(owner)) {
            // Null for a measure that is not a shortest-path line, in which case the frames alone
            // make up the path.
            const auto* line = dynamic_cast<const KivKinSPLine*>(measure);
            const KivObjectPtrArray& frames = measure->GetRefFramesMember();
            for (int i = 0; i < frames.Data().GetCount(); ++i) {
                KivRefFrame* frame = AsRefFrame(frames.GetObjectAt(i));
                if (frame == nullptr || frame->GetPosition() == nullptr)
                    continue;
                m_points.push_back(frame->GetPosition());
                if (line != nullptr)
                    for (int j = 0; j < line->GetNodeCount(i); ++j)
                        if (const double* point = line->GetNodePos(i, j))
                            m_points.push_back(point);
            }
        } else {
            for (std::size_t i = 0; i < owner->GetMemberCount(); ++i)
                if (KivRefFrame* frame = FrameOf(owner->GetMember(i)); frame && frame->GetPosition())
                    m_points.push_back(frame->GetPosition());
        }
    }
    // Runs last, so if a wrong shape makes the report throw, the points and lines are already in
    // place for BuildSceneComposite to go on with.
    CountAppearance();
}

void KivDrawPLine::CountAppearance() {
    const AFloatData& colours = m_rgb->Data();
    // A 4 x 3 matrix counts as four colours and a flat array of 3 as one. A flat array of 6 is
    // refused, though it would hold two sets.
    if (colours.GetRank() == 2 && colours.GetSize(1) == 3)
        m_colourCount = colours.GetSize(0);
    else if (colours.GetRank() == 1 && colours.GetCount() == 3)
        m_colourCount = 1;
    else
        KivErrorInObject_IncompleteCodedError(m_rgb, kColourShape, AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
    const AFloatData& thickness = m_thickness->Data();
    // An array of 5 counts as five thicknesses, a scalar as one.
    if (thickness.GetRank() == 1)
        m_thicknessCount = thickness.GetCount();
    else if (thickness.GetRank() == 0)
        m_thicknessCount = 1;
    else
        KivErrorInObject_IncompleteCodedError(m_thickness, kThicknessShape, AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
}

void KivDrawPLine::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    // Starting inverted lets the first point set both corners. With no points the box stays
    // inverted, min above max.
    min = {1e10, 1e10, 1e10};
    max = {-1e10, -1e10, -1e10};
    for (const double* point : m_points)
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], point[k]);
            max[k] = std::max(max[k], point[k]);
        }
}

std::int64_t KivDrawPLine::GetLineCount(int direction) const {
    if (direction < 0 || static_cast<std::size_t>(direction) >= m_lineCounts.size())
        return 0;
    return m_lineCounts[static_cast<std::size_t>(direction)];
}

namespace {

// On false the caller's index is left unchanged. Negative numbers are ruled out before the casts,
// which would otherwise turn them into huge unsigned values.
bool Lookup(const std::vector<std::vector<std::int64_t>>& lists, std::int64_t& index, int direction,
            std::int64_t line) {
    if (direction < 0 || static_cast<std::size_t>(direction) >= lists.size())
        return false;
    const std::vector<std::int64_t>& list = lists[static_cast<std::size_t>(direction)];
    if (line < 0 || static_cast<std::size_t>(line) >= list.size())
        return false;
    index = list[static_cast<std::size_t>(line)];
    return true;
}

} // namespace

bool KivDrawPLine::GetLineStart(std::int64_t& index, int direction, std::int64_t line) const {
    return Lookup(m_lineStarts, index, direction, line);
}

bool KivDrawPLine::GetLineEnd(std::int64_t& index, int direction, std::int64_t line) const {
    return Lookup(m_lineEnds, index, direction, line);
}

// Follows the same rule as Lookup: the index is written only when k is in range.
bool KivDrawPLine::GetFramePoint(std::int64_t& index, std::int64_t k) const {
    if (k < 0 || static_cast<std::size_t>(k) >= m_framePoints.size())
        return false;
    index = m_framePoints[static_cast<std::size_t>(k)];
    return true;
}

double KivDrawPLine::ThicknessAt(std::int64_t i) const {
    const AFloatData& thickness = m_thickness->Data();
    // Before the first geometry pass the counts are not known: the first value.
    const std::int64_t count = std::min<std::int64_t>(m_thicknessCount, thickness.GetCount());
    if (count <= 0)
        return thickness.GetCount() > 0 ? thickness.DoubleElements()[0] : 0.0;
    // Indices beyond the ends take the nearest value: with three thicknesses, point 7 gets the
    // third. Limiting the count to the data's present size keeps the read inside the array if it
    // has shrunk since it was counted.
    return thickness.DoubleElements()[std::clamp<std::int64_t>(i, 0, count - 1)];
}

std::array<double, 3> KivDrawPLine::ColourAt(std::int64_t i) const {
    const AFloatData& colours = m_rgb->Data();
    // Three values make a colour, so whole rows only; before the counts are known the fallback
    // below is the default blue.
    const std::int64_t rows = std::min<std::int64_t>(m_colourCount, colours.GetCount() / 3);
    if (rows <= 0)
        return {0.0, 0.0, 1.0};
    // Rows lie one after another: with two colours, index 5 is held to row 1 and reads elements 3
    // to 5.
    const double* row = colours.DoubleElements() + 3 * std::clamp<std::int64_t>(i, 0, rows - 1);
    return {row[0], row[1], row[2]};
}

ZEP::ZEPObject* KivDrawPLine::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                  ZEP::ZEPCompositeObject* parent, bool part) {
    // The scene may be built before the first geometry pass: the points and lines are counted now.
    if (m_points.empty() && m_lineCounts.empty()) {
        try {
            UpdateGeometry();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            // A member of the wrong shape is reported again by the next geometry pass.
            AUsrIO::AUsrMsg::WriteToLog(message);
        }
    }
    auto* sceneObject = new ZEP::ZEPDrawPLine(container, parent, this, false, part);
    // Needs the points gathered above, so it cannot move ahead of the geometry pass.
    sceneObject->BuildGeometry(true);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    sceneObject->SetOpacity(GetOpacity().Data()[0], ZEP::CommonView, ZEP::FilterAll);
    if (!GetVisible().IsOn())
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    return sceneObject;
}
