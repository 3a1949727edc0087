/*
 * Turns a chart's settings into two pieces of scene content, the legend and the title. In both
 * classes BuildNode and an Update with a changed state lead to Rebuild, which hands the class's
 * own build method to RebuildWith as a lambda; other updates go on to the base class. The legend
 * hangs its transform under a projection node it owns, so its methods return that node instead of
 * the result of RebuildWith. Legend positions are therefore fractions of the view, while the title
 * is placed in the coordinates of the chart box.
 */
#include "KivStd/charts/ZEPChartLegend.h"

#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/values/KivRGBs.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveMarker.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/BlendFunc>
#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/Projection>
#include <osg/StateSet>

#include <string>

namespace ZEP {

namespace {

// ZEPChartSeries.cpp defines the same two values for its markers; change them together, or a
// legend marker will be lit differently from the chart marker it stands for.
constexpr int kPointStyleBox = 1;
constexpr int kPointStyleSphere = 2;

ZEPPLine2D* AddSegment(ZEPCompositeObject& owner, const Vec3d& from, const Vec3d& to, double width,
                       const Vec3d& colour) {
    auto* line = new ZEPPLine2D(owner.GetContainer(), &owner, 0, true);
    line->SetSmooth(false);
    line->AppendPoint(from, width, colour);
    line->AppendPoint(to, width, colour);
    owner.AddChild(line);
    return line;
}

} // namespace

// --- Legend ---------------------------------------------------------------------------------------

ZEPChartLegend::ZEPChartLegend(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart)
    : ZEPChartComposite(container, parent, chart, false, true), m_projection(new osg::Projection) {
    m_projection->setMatrix(osg::Matrixd::ortho2D(0.0, 1.0, 0.0, 1.0));
    // An absolute frame makes the transform ignore the matrices above it, camera included.
    // Together with the unit projection this means that a child at (0.8, 0.5) stays at 80 % of the
    // width and half the height of the view.
    GetTransform()->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    m_projection->addChild(GetTransform());
    osg::StateSet* state = GetGroup()->getOrCreateStateSet();
    state->setMode(GL_BLEND, osg::StateAttribute::ON);
    state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    // The hint sets a render bin of its own (number 10), so the explicit bin 101 has to be set
    // after it. In the opposite order the legend would fall back among the ordinary transparent
    // objects.
    state->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    state->setRenderBinDetails(101, "DepthSortedBin", osg::StateSet::USE_RENDERBIN_DETAILS);
}

ZEPChartLegend::~ZEPChartLegend() = default;

osg::Projection* ZEPChartLegend::GetProjection() const {
    return m_projection.get();
}

osg::Node* ZEPChartLegend::BuildNode() {
    Rebuild();
    m_built = true;
    return m_projection.get();
}

osg::Node* ZEPChartLegend::GetNode() {
    // The first request builds the content and later ones reuse it; m_built is set in BuildNode
    // alone.
    return m_built ? m_projection.get() : BuildNode();
}

// Unlike the series classes, the legend rebuilds on a state change without asking whether the
// model is loaded.
void ZEPChartLegend::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (stateChanged) {
        Rebuild();
        return;
    }
    ZEPCompositeObject::Update(rebuildGeometry, false, fullRedraw);
}

osg::Node* ZEPChartLegend::Rebuild() {
    RebuildWith([this] { BuildLegend(); });
    return m_projection.get();
}

void ZEPChartLegend::BuildLegend() {
    const KivChart& chart = *GetChart();
    if (chart.GetLegend().GetVisible().GetValue() == 0)
        return;
    const double ds = ChartDrawScale(chart);
    // The separator is added before the curves are counted, so a visible legend without curves
    // still shows it.
    AddSegment(*this, Vec3d(0.8f, 0.0, 0.0), Vec3d(0.8f, 1.0, 0.0), ds, Vec3d(0.0, 0.0, 0.0));
    const int total = chart.GetSeries().GetTotalCurveCount();
    if (total == 0)
        return;
    // The labels borrow the font name of the title of axis 0; their size and colour are set
    // separately below.
    const std::string fontName(chart.GetAxis(0).GetTitle().GetFont().GetFontName().GetStringAt(0).GetView());
    // Dividing by total + 1 leaves a gap above the first row and below the last. With 3 curves the
    // spacing is 0.25 and the rows lie at y = 0.75, 0.5 and 0.25. This holds as long as the total
    // equals the sum of the curve counts of the series walked below, because y is lowered once per
    // curve and not checked against 0.
    const float spacing = 1.0f / static_cast<float>(total + 1);
    float y = 1.0f;
    const double left = 0.825f;
    const double right = 0.875;
    const double labelX = 0.9f;
    for (KivChartSerie* series : KivFolder::GetMembersOfClass<KivChartSerie>(&chart.GetSeries())) {
        const int count = series->GetCurveCount();
        const std::string title(series->GetTitle().GetStringAt(0).GetView());
        for (int k = 0; k < count; ++k) {
            y -= spacing;
            const Vec3d colour = CurveColour(*series, k);
            AddSegment(*this, Vec3d(left, y, 0.0), Vec3d(right, y, 0.0), series->GetCurveThickness(k) * ds,
                       colour);

            // The label holds 256 characters with its index suffix.
            std::string label = title.size() + 10 < 256 ? title : std::string();
            // A title of 245 characters is kept (255 < 256) but one of 246 is replaced by an empty
            // string, not cut. The label of such a series is then just its index, or nothing if it
            // has a single curve. Indices start at 0.
            if (count > 1)
                label += "[" + std::to_string(k) + "]";
            auto* text = new ZEPPrimitiveText(GetContainer(), this, fontName, colour, 0.2, 80, 20.0 * ds,
                                              Vec3d(labelX, y, 0.0), 1, false, true, label, true, 1.0, false,
                                              false, 0.0, false);
            text->Update(true, false, false);
            AddChild(text);

            const int style = series->GetCurveMarkerStyle(k);
            // One marker sits on each end of the sample line, so left and right must stay the same
            // values that AddSegment received.
            for (const double x : {left, right}) {
                auto* marker = new ZEPPrimitiveMarker(GetContainer(), this, style, true);
                marker->SetLighting(style == kPointStyleBox || style == kPointStyleSphere);
                marker->SetPosition(Vec3d(x, y, 0.0));
                marker->SetSize(Vec3d(0.02, 0.02, 0.02));
                marker->SetColor(colour, 0.2, CommonView);
                AddChild(marker);
            }
        }
    }
}

// --- Title ----------------------------------------------------------------------------------------

ZEPChartTitle::ZEPChartTitle(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                             KivChartStyleFolder* style)
    : ZEPChartComposite(container, parent, chart, false, true), m_style(style) {}

ZEPChartTitle::~ZEPChartTitle() = default;

osg::Node* ZEPChartTitle::BuildNode() {
    return Rebuild();
}

void ZEPChartTitle::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (stateChanged) {
        Rebuild();
        return;
    }
    ZEPCompositeObject::Update(rebuildGeometry, false, fullRedraw);
}

osg::Node* ZEPChartTitle::Rebuild() {
    return RebuildWith([this] { BuildTitle(); });
}

void ZEPChartTitle::BuildTitle() {
    const KivChartTextField& title = m_style->GetTitle();
    if (!title.GetVisible().IsOn())
        return;
    // The size and colour arrays are read through plain pointers up to index 2, so each needs at
    // least three elements. For box sizes (1, 1, 0.8) the text is placed at (0.5, 0.5, 0.82),
    // which is 2.5 % of the box height above its top.
    const double* sizes = m_style->GetSizes().Data().ElementVector().data();
    const KivStyleFont3DView& font = title.GetFont();
    const double* rgb = font.GetRGB().Data().ElementVector().data();
    const double height = font.GetHeight().Data()[0];
    auto* text = new ZEPPrimitiveText(
        GetContainer(), this, font.GetFontName().GetStringAt(0).GetView(), Vec3d(rgb[0], rgb[1], rgb[2]), 0.2,
        static_cast<int>(2.0 * height), height, Vec3d(sizes[0] * 0.5, sizes[1] * 0.5, sizes[2] * 1.025), 5,
        false, true, title.GetText().GetStringAt(0).GetView(), true, 1.0, font.GetBold().IsOn(),
        font.GetItalic().IsOn(), font.GetRotation().Data()[0], font.GetOverlay().IsOn());
    text->Update(true, false, false);
    AddChild(text);
}

} // namespace ZEP
