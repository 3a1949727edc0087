/*
 * Turns a flat list of coordinates into pickable scene primitives: separate markers or one point
 * set, plus optional name labels. OnFirstShow calls BuildGeometry, then asks the container for a
 * geometry rebuild; the Update that follows from it moves the markers and sets the pose. Markers
 * and labels are stored in maps keyed by the point's index in the list, which lets UpdateMarkers
 * find the coordinates and GetLinkedName the point's name. The point list is held by pointer, so
 * it has to outlive this object.
 */
#include "KivModelLib/mechanics/ZEPDrawPointCloud.h"

#include "KivModelLib/mechanics/KivDrawPointCloud.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPrimitiveMarker.h"
#include "zep/primitives/ZEPPrimitivePointCloudGeometry.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>

#include <algorithm>

namespace ZEP {

namespace {

// EulerParameters hold the scalar part first, while osg::Quat takes it last: (1, 0, 0, 0) becomes
// Quat(0, 0, 0, 1), the identity.
osg::Quat QuatOf(const EulerParameters& e) {
    return osg::Quat(e[1], e[2], e[3], e[0]);
}

} // namespace

ZEPDrawPointCloud::ZEPDrawPointCloud(ZEPContainer* container, ZEPCompositeObject* parent, const Vec3d& scale,
                                     const Vec3d& colour, const std::vector<double>* points,
                                     KivDrawPointCloud* drawing, bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part), m_drawing(drawing), m_points(points),
      m_scale(scale), m_colour(colour) {}

ZEPDrawPointCloud::~ZEPDrawPointCloud() = default;

bool ZEPDrawPointCloud::BuildGeometry(bool visible) {
    SetShownOnce(true);
    // A list whose length is not a multiple of three builds nothing, yet the result is true and
    // the object already counts as shown.
    if (m_drawing == nullptr || m_points == nullptr || m_points->size() % 3 != 0)
        return true;
    const int count = static_cast<int>(m_points->size() / 3);
    const KivStyleDrawPointMarkers& style = m_drawing->GetPointStyle();
    // SkipPoints 2 gives step 3, so points 0, 3, 6 and so on are taken. A negative value is
    // clamped to 0, which keeps the step at 1 or more and lets the loops below end.
    const int step = std::max(0, style.GetSkipPoints().Data()[0]) + 1;
    const auto pointAt = [this](int k) {
        const double* p = m_points->data() + 3 * static_cast<std::size_t>(k);
        return Vec3d(p[0], p[1], p[2]);
    };
    const double* colour = m_drawing->GetRGB().Data().DoubleElements();
    if (m_drawing->GetPoints3D().IsOn()) {
        const double size = style.GetSize().Data()[0];
        const int shape = style.GetStyle().GetValue();
        for (int k = 0; k < count; k += step) {
            auto* marker = new ZEPPrimitiveMarker(GetContainer(), this, shape, true);
            AddChild(marker);
            // The key is the point's index and not a running number: with step 3 the second marker
            // is stored under 3.
            m_markers[k] = marker;
            marker->SetPosition(pointAt(k));
            marker->SetSize(Vec3d(size, size, size));
            marker->SetColor(Vec3d(colour[0], colour[1], colour[2]), 1.0, CommonView);
        }
    } else {
        // The point set gets the whole list, so the step has no effect on this branch.
        m_pointSet = new ZEPPrimitivePointCloudGeometry(GetContainer(), this, m_points, nullptr, m_scale,
                                                        m_colour, true);
        m_pointSet->SetVisible(visible, CommonView, FilterAll);
        AddChild(m_pointSet);
    }
    const KivStringArray& names = m_drawing->GetPointNames();
    const int nameCount = names.Data().GetCount();
    if (!m_drawing->GetShowNames().IsOn() || nameCount < 1)
        return true;
    const KivStyleFont3DView& font = m_drawing->GetTextFont();
    const double* textColour = font.GetRGB().Data().DoubleElements();
    const double scaleHeight = font.GetModelScaleHeight().Data()[0];
    const double scaleWidth = font.GetModelScaleWidth().Data()[0];
    // Labels use the same step as the markers and stop at the shorter of the two lists: 10 points,
    // 5 names and step 2 give labels for points 0, 2 and 4.
    for (int k = 0; k < count && k < nameCount; k += step) {
        // The width scale enters as a ratio of height to width; a width scale of 0 would divide by
        // zero, so the ratio falls back to 1.
        auto* label = new ZEPPrimitiveText(
            GetContainer(), this, font.GetFontName().GetStringAt(0).GetView(),
            Vec3d(textColour[0], textColour[1], textColour[2]), 1.0, 128,
            font.GetHeight().Data()[0] * scaleHeight, pointAt(k), 15, font.GetModelSized().IsOn(),
            font.GetBillBoardView().IsOn(), names.GetStringAt(k).GetView(), true,
            scaleWidth != 0.0 ? scaleHeight / scaleWidth : 1.0, font.GetBold().IsOn(),
            font.GetItalic().IsOn(), font.GetRotation().Data()[0], font.GetOverlay().IsOn());
        AddChild(label);
        m_labels[k] = label;
    }
    return true;
}

bool ZEPDrawPointCloud::OnFirstShow() {
    BuildGeometry(GetCurrentRecord().visible);
    SetCurrentView(GetContainer() != nullptr ? GetContainer()->GetCurrentView() : CommonView);
    if (ZEPContainer* container = GetContainer()) {
        // BuildGeometry does not set this object's transform; only an Update with rebuildGeometry
        // does, so one is requested here.
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    AttachPendingChildren();
    return true;
}

std::vector<ZEPObject*> ZEPDrawPointCloud::GetChildren() const {
    std::vector<ZEPObject*> children = ZEPDrawObject::GetChildren();
    // Only the returned copy loses the labels; the base class's own list keeps them. Labels are
    // recognised by pointer, with a search through the map for each child.
    std::erase_if(children, [this](ZEPObject* child) {
        return std::any_of(m_labels.begin(), m_labels.end(),
                           [child](const auto& entry) { return entry.second == child; });
    });
    return children;
}

void ZEPDrawPointCloud::UpdateMarkers() {
    if (m_points == nullptr)
        return;
    for (const auto& [k, marker] : m_markers) {
        const std::size_t at = 3 * static_cast<std::size_t>(k);
        // The last coordinate must exist too: marker 4 needs indices 12 to 14, so with a list of
        // 12 values it is skipped and keeps its position.
        if (at + 2 >= m_points->size())
            continue;
        marker->SetPosition(Vec3d((*m_points)[at], (*m_points)[at + 1], (*m_points)[at + 2]));
    }
}

void ZEPDrawPointCloud::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry) {
        UpdateMarkers();
        if (m_drawing != nullptr) {
            const std::array<double, 4> rotation = m_drawing->GetDrawRotation();
            const std::array<double, 3> position = m_drawing->GetDrawPosition();
            SetRotation({rotation[0], rotation[1], rotation[2], rotation[3]});
            SetPosition(Vec3d(position[0], position[1], position[2]));
            // OSG matrices act on row vectors, so the leftmost factor applies first: the offset
            // turn and shift happen in the cloud's own coordinates, then the frame's turn and
            // shift. Changing the order would move the cloud.
            GetTransform()->setMatrix(osg::Matrixd::rotate(QuatOf(GetOffsetRotation())) *
                                      osg::Matrixd::translate(GetOffsetPosition()) *
                                      osg::Matrixd::rotate(QuatOf(GetRotation())) *
                                      osg::Matrixd::translate(GetPosition()));
        }
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

std::string ZEPDrawPointCloud::GetLinkedName(ZEPObject* picked, double x, double y, const Vec3d& hitPoint,
                                             int elementIndex) {
    // With names shown the ordinary ZEPDrawObject text is enough. Otherwise the ZEPCompositeObject
    // version is called by name, and the point's name is appended to its text below.
    if (m_drawing == nullptr || m_drawing->GetShowNames().IsOn())
        return ZEPDrawObject::GetLinkedName(picked, x, y, hitPoint, elementIndex);
    std::string text = ZEPCompositeObject::GetLinkedName(picked, x, y, hitPoint, elementIndex);
    if (text.empty())
        return text;
    const auto marker = std::find_if(m_markers.begin(), m_markers.end(),
                                     [picked](const auto& entry) { return entry.second == picked; });
    // A pick of something other than a marker, such as the point set, has no entry in the map and
    // keeps the plain text.
    if (marker == m_markers.end())
        return text;
    // The name of the marker's own point, as the labels name them.
    const int index = marker->first;
    const KivStringArray& names = m_drawing->GetPointNames();
    if (index < names.Data().GetCount())
        text += "\nPointName: " + std::string(names.GetStringAt(index).GetView());
    else
        text += "\nPointName not found.";
    return text;
}

} // namespace ZEP
