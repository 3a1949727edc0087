#pragma once
// ZEP::ZEPChartAxis: one axis of a chart in chart coordinates (index 0 along x, "AbsAxis"; 1 along
// y, "AbsAxis2"; 2 along z, "ValueAxis"): the axis line, the tick marks, the number labels, the
// grid lines across the chart box, the scale text and the title. It reads its language axis and
// the axis's "Unit1" at every update that brings a new state.
//
// Labels are text primitives kept by their appearance (LabelKey): a label seen again at a rebuild
// is the same primitive; a label that a rebuild no longer shows is deleted then, so the cache holds
// only what the axis shows. Where neighbouring labels overlap, only the first and the last stay
// (with their tick marks): along the axis, and on a chart in space also on the screen, as the
// camera of the last frame shows them; there, an axis seen end on whose first and last labels meet
// keeps the first alone. An axis makes no ticks for a unit that is not positive or
// an empty range, and never more than kMaxTicks.

#include "KivStd/charts/ZEPChart.h"

#include <array>
#include <compare>
#include <map>
#include <optional>
#include <string>
#include <vector>

class KivChartAxis;

namespace ZEP {

class ZEPPLine2D;
class ZEPPrimitiveText;

class ZEPChartAxis : public ZEPChartComposite {
public:
    // The most ticks (and tick labels) that one axis makes.
    static constexpr int kMaxTicks = 1000;

    // What a text primitive of the axis looks like; equal keys make the same primitive.
    struct LabelKey {
        double red = 0.0, green = 0.0, blue = 0.0;
        std::string font;
        int height = 0;
        int width = 0;
        bool bold = false;
        bool italic = false;
        std::string text;
        int alignment = 0;
        auto operator<=>(const LabelKey&) const = default;
    };
    struct Tick {
        double value;
        double position;
    };

    ZEPChartAxis(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart, KivChartAxis* axis,
                 int index);
    ~ZEPChartAxis() override;

    osg::Node* BuildNode() override;
    // With stateChanged: Rebuild; otherwise the composite's update without it.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    KivChartAxis* GetLanguageAxis() const { return m_axis; }

    // Draws the axis anew from the language axis.
    osg::Node* Rebuild();
    // (extra screen pixels · 0.25 + 1) · the chart's draw scale.
    double GetLineScale() const;
    // "Unit" when not negative, else a tenth of the range.
    double GetTickUnit() const;
    // The ticks at the multiples of the unit inside ["Min", "Max"], with their positions along the
    // axis; with thin, only (last, first) of three or more. None for a unit that is not positive,
    // a range that is empty or not finite; at most kMaxTicks.
    std::vector<Tick> ComputeTicks(bool thin) const;

    // What the last rebuild made.
    const std::vector<ZEPPLine2D*>& GetLines() const { return m_lines; }
    const std::vector<ZEPPrimitiveText*>& GetTexts() const { return m_texts; }
    std::size_t GetLabelCacheSize() const { return m_labelCache.size(); }
    ZEPPrimitiveText* GetTitleText() const { return m_titleText; }
    ZEPPrimitiveText* GetScaleText() const { return m_scaleText; }
    int GetIndex() const { return m_index; }

private:
    // Whether two labels at those places (chart coordinates) with those extents meet or overlap
    // on the screen, seen by the camera of the container's last frame.
    bool LabelsMeetOnScreen(const Vec3d& a, const std::array<double, 2>& extentA, const Vec3d& b,
                            const std::array<double, 2>& extentB) const;
    void BuildAxis();
    void BuildGridLines();
    // A line from the point to the point with component j replaced by x.
    void AddLine(int j, const Vec3d& point, double x, double width, const Vec3d& colour);
    ZEPPLine2D* NewLine(const Vec3d& from, const Vec3d& to, double width, const Vec3d& colour);
    // The cached label of the key, made on first use; marked as used by this rebuild.
    ZEPPrimitiveText* Label(const LabelKey& key, double scale, double rotation);
    // The title or scale text of the key: kept while its key stays, else made anew.
    ZEPPrimitiveText* KeyedText(ZEPPrimitiveText*& text, std::optional<LabelKey>& current,
                                const LabelKey& key, int fontResolution, double characterSize,
                                double rotation, bool onTop);
    void Show(ZEPPrimitiveText* text);
    // The axis length of chart axis i.
    double Length(int i) const;

    KivChartAxis* m_axis;
    KivChart* m_chart;
    int m_index;
    int m_next;
    int m_nextNext;
    // Owned: released from the child list at every rebuild; the unused ones are deleted.
    std::map<LabelKey, ZEPPrimitiveText*> m_labelCache;
    std::vector<const LabelKey*> m_usedLabels;
    std::vector<ZEPPrimitiveText*> m_texts;
    std::vector<ZEPPLine2D*> m_lines;
    ZEPPrimitiveText* m_titleText = nullptr;
    ZEPPrimitiveText* m_scaleText = nullptr;
    std::optional<LabelKey> m_titleKey;
    std::optional<LabelKey> m_scaleKey;
};

} // namespace ZEP
