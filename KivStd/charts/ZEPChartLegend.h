#pragma once
// ZEP::ZEPChartLegend: the legend of a chart, a flat overlay on the right of the view that stays
// in place while the camera moves (its own projection onto the view's unit square, an absolute
// frame, drawn last without depth test): a separator at x = 0.8 and, for each curve of each
// series, a line sample, two markers and the label "Title" (with "[k]" for series of more than
// one curve), spaced evenly from the top.
//
// ZEP::ZEPChartTitle: the chart's title text, centred over the chart box slightly above its top.
//
// Both live as long as their chart and rebuild their content at every update that brings a new
// state.

#include "KivStd/charts/ZEPChart.h"

#include <osg/ref_ptr>

class KivChartStyleFolder;

namespace osg {
class Projection;
}

namespace ZEP {

class ZEPChartLegend : public ZEPChartComposite {
public:
    ZEPChartLegend(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart);
    ~ZEPChartLegend() override;

    // The rebuild; answers the projection, the legend's top node.
    osg::Node* BuildNode() override;
    osg::Node* GetNode() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    osg::Node* Rebuild();
    osg::Projection* GetProjection() const;

private:
    void BuildLegend();

    osg::ref_ptr<osg::Projection> m_projection;
    bool m_built = false;
};

class ZEPChartTitle : public ZEPChartComposite {
public:
    ZEPChartTitle(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                  KivChartStyleFolder* style);
    ~ZEPChartTitle() override;

    osg::Node* BuildNode() override;
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    osg::Node* Rebuild();

private:
    void BuildTitle();

    KivChartStyleFolder* m_style;
};

} // namespace ZEP
