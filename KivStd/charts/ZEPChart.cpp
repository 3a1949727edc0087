/*
 * Keeps the scene parts of a chart in step with the chart model. The constructor makes the lasting
 * parts, and an update with a new state lays the chart out, places its transform, and then drops
 * and remakes the parts that depend on the series. Series, axes and cursors are registered with
 * their language objects as scene composites, and the destructor takes those registrations back. A
 * change that arrives before the model is loaded is remembered in a flag and served by a later
 * update. The part lists hold plain pointers into the child list, so list and child list have to
 * change together.
 */
#include "KivStd/charts/ZEPChart.h"

#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/charts/ZEPChartAxis.h"
#include "KivStd/charts/ZEPChartCursor.h"
#include "KivStd/charts/ZEPChartLegend.h"
#include "KivStd/charts/ZEPChartSeries.h"
#include "Kivlang/KivFolderFilter.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPDrawnOnlyCull.h"

#include <osg/Group>
#include <osg/MatrixTransform>

#include <algorithm>

namespace ZEP {

ZEPChartComposite::ZEPChartComposite(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                                     bool constructionFlag, bool part)
    : ZEPComposite(container, parent, constructionFlag, part), m_chart(chart) {}

ZEPChartComposite::~ZEPChartComposite() = default;

// The old children have to go before `build` runs, or the new ones would be added beside them. The
// qualified Update call goes straight to the composite's version and so bypasses a part's own
// override. Without a container the flags step is skipped and the node is still built.
osg::Node* ZEPChartComposite::RebuildWith(const std::function<void()>& build) {
    if (!m_children.empty())
        DeleteChildren();
    build();
    ZEPContainer* container = GetContainer();
    if (container != nullptr) {
        SetCurrentView(container->GetCurrentView());
        ZEPCompositeObject::Update(container->GetRebuildGeometry(), container->GetStateChanged(),
                                   container->GetFullRedraw());
    }
    return ZEPCompositeObject::BuildNode();
}

ZEPChart::ZEPChart(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart, bool part)
    : ZEPDrawObject(container, parent, chart, false, part), m_chart(chart) {
    for (int i = 0; i < 3; ++i) {
        KivChartAxis& languageAxis = chart->GetAxis(i);
        auto* axis = new ZEPChartAxis(container, this, chart, &languageAxis, i);
        m_axes.push_back(axis);
        Adopt(axis, &languageAxis);
        languageAxis.SetSceneComposite(axis);
    }
    m_legend = new ZEPChartLegend(container, this, chart);
    Adopt(m_legend, chart);
    m_title = new ZEPChartTitle(container, this, chart, &chart->GetStyle());
    Adopt(m_title, chart);
    m_drawScale = 1.0;
}

// The body runs before the base class destructors, so the parts in the lists can still be asked
// for their language objects here.
ZEPChart::~ZEPChart() {
    // The language objects forget the parts that go with the chart.
    for (ZEPChartAxis* axis : m_axes)
        if (axis->GetObject() != nullptr && axis->GetObject()->IsFolder())
            static_cast<KivFolder*>(axis->GetObject())->SetSceneComposite(nullptr);
    // The registration is cleared only while it still names this part, so that one set later by
    // another composite for the same series is kept.
    for (ZEPChartSeries* series : m_series)
        if (series->GetLanguageSeries()->GetSceneComposite() == series)
            series->GetLanguageSeries()->SetSceneComposite(nullptr);
    for (ZEPChartCursor* cursor : m_cursors)
        if (cursor->GetLanguageCursor() != nullptr &&
            cursor->GetLanguageCursor()->GetSceneComposite() == cursor)
            cursor->GetLanguageCursor()->SetSceneComposite(nullptr);
    if (m_chart != nullptr && m_chart->GetSceneComposite() == this)
        m_chart->SetSceneComposite(nullptr);
}

// The link is set before the part joins the child list. A part that is not a ZEPLink is adopted
// without one.
void ZEPChart::Adopt(ZEPCompositeObject* part, KivObject* linked) {
    if (auto* link = dynamic_cast<ZEPLink*>(part))
        link->SetObject(linked);
    AddChild(part);
    part->SetParent(this);
}

void ZEPChart::SetVisible(bool visible, int view, int filter) {
    ZEPDrawObject::SetVisible(visible, view, filter);
    ZEPContainer* container = GetContainer();
    // The flag is read back after the base class has applied the change. Calls for a view other
    // than the current one leave it as it was.
    if (container != nullptr && view == container->GetCurrentView())
        m_visibleInCurrentView = IsVisible(view);
}

// The model's rotation holds the scalar first, while osg::Quat takes it last, hence the order
// e[1], e[2], e[3], e[0]. Example: with offset (-10, 0, 0), a quarter turn about z and position
// (5, 0, 0), chart point (12, 0, 0) goes to (2, 0, 0), then (0, 2, 0), then (5, 2, 0).
void ZEPChart::PlaceChart() {
    const std::array<double, 4> e = m_chart->GetDrawRotation();
    const std::array<double, 3> p = m_chart->GetDrawPosition();
    SetRotation({e[0], e[1], e[2], e[3]});
    SetPosition(Vec3d(p[0], p[1], p[2]));
    const std::array<double, 3>& offset = m_chart->GetOriginOffset();
    // Row vectors: a chart point is moved by the origin offset, then turned, then placed.
    const osg::Matrixd matrix = osg::Matrixd::translate(offset[0], offset[1], offset[2]) *
                                osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0])) *
                                osg::Matrixd::translate(p[0], p[1], p[2]);
    // This matrix also carries the origin offset, which the rotation and position set above do not
    // contain.
    GetTransform()->setMatrix(matrix);
}

void ZEPChart::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    // A change that found the model loading is carried to the first update after the load:
    // otherwise the chart would keep the parts it had without the model (its title alone) until
    // some later change, and a view fitted to it meanwhile would fit that title.
    const bool loaded = IsModelLoaded(*m_chart);
    const bool changed = stateChanged || (m_rebuildOwed && loaded);
    // Computed after `changed`, which still needs the old flag. A change during loading gives owed
    // = true and rebuild = false; the next update with the model loaded and stateChanged = false
    // then gives changed = true, owed = false and rebuild = true.
    m_rebuildOwed = (stateChanged || m_rebuildOwed) && !loaded;
    const bool rebuild = changed && loaded;
    if (rebuild) {
        if (GetContainer() != nullptr && GetContainer()->GetModelRoot() != nullptr)
            GetContainer()->GetModelRoot()->InvalidateBoundingSpheres();
        m_chart->RefreshFrame();
        m_chart->UpdateLayout();
    }
    // Placed after the layout so that the matrix takes the rotation, position and offset as the
    // layout left them.
    PlaceChart();
    if (!rebuild) {
        ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);
        return;
    }
    // `changed` is passed instead of stateChanged, so an owed change reaches the parts as a new
    // state even when this update brought none.
    RebuildDataParts(rebuildGeometry || changed, changed, fullRedraw);
}

void ZEPChart::RebuildDataParts(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    const auto drop = [this](auto& parts) {
        for (ZEPCompositeObject* part : parts) {
            // The transform leaves the scene graph while the part still exists, since the part is
            // asked for it. The cull is told only when something was really removed.
            if (GetGroup()->removeChild(part->GetTransform()))
                ZEPDrawnOnlyCull::NoteGraphChanged();
            RemoveChild(part);
        }
        parts.clear();
    };
    drop(m_series);
    drop(m_markerCurves);
    drop(m_cursors);
    drop(m_surfaces);

    ZEPContainer* container = GetContainer();
    const int view = GetCurrentView();
    for (KivChartSerie* languageSeries : KivFolder::GetMembersOfClass<KivChartSerie>(&m_chart->GetSeries())) {
        auto* series = new ZEPChartSeries(container, this, m_chart, languageSeries);
        m_series.push_back(series);
        Adopt(series, languageSeries);
        languageSeries->SetSceneComposite(series);
        series->AdoptViewRecords(GetViewRecords(), view);

        auto* surfaces = new ZEPChartSeriesSurfaces(container, this, m_chart, languageSeries);
        m_surfaces.push_back(surfaces);
        Adopt(surfaces, languageSeries);
        surfaces->AdoptViewRecords(GetViewRecords(), view);

        // One marker part is made per curve of the series' evaluation record. A series without
        // curves gets none, but still has its series, surfaces and cursor parts.
        for (int k = 0; k < languageSeries->GetCurveCount(); ++k) {
            auto* markers = new ZEPChartMarkerCurve(container, this, m_chart, languageSeries, k);
            m_markerCurves.push_back(markers);
            Adopt(markers, languageSeries);
            markers->AdoptViewRecords(GetViewRecords(), view);
        }

        KivChartCursor& languageCursor = languageSeries->GetCursor();
        auto* cursor = new ZEPChartCursor(container, this, m_chart, &languageCursor);
        m_cursors.push_back(cursor);
        Adopt(cursor, &languageCursor);
        languageCursor.SetSceneComposite(cursor);
        cursor->SetWidget(std::make_unique<ZEPChartCursorWidget>(container, cursor, cursor));
        cursor->AdoptViewRecords(GetViewRecords(), view);
    }

    // The update runs with the new parts already in the child list and before their nodes are
    // fetched for the group below.
    ZEPCompositeObject::Update(rebuildGeometry, stateChanged, fullRedraw);

    const auto attach = [this](const auto& parts) {
        for (ZEPCompositeObject* part : parts) {
            GetGroup()->addChild(part->GetNode());
            ZEPDrawnOnlyCull::NoteGraphChanged();
            // A part whose node is now in the group must not stay listed as pending. Erasing one
            // that is not in the list changes nothing.
            m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), part), m_pending.end());
        }
    };
    attach(m_series);
    attach(m_markerCurves);
    attach(m_cursors);
    attach(m_surfaces);

    // The data parts are new, so a chart hidden in the current view is hidden again together with
    // them.
    if (!m_visibleInCurrentView)
        SetVisible(false, CommonView, FilterAll);
}

} // namespace ZEP
