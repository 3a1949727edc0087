/*
 * Draws one chart axis: its line, tick marks, number labels, title and grid lines. A new state
 * leads to Rebuild, which empties the child list, lets BuildAxis and BuildGridLines fill it again
 * from the axis settings, and then deletes the cached labels that were not used. Lines are made
 * anew at each rebuild, while texts are kept across rebuilds under a key of their font, colour,
 * text and alignment. Because the axis owns its texts, they are released from the child list and
 * deleted separately. When labels would overlap, both labels and ticks are thinned to the ends of
 * the axis.
 */
#include "KivStd/charts/ZEPChartAxis.h"

#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPScreen.h"

#include <osg/MatrixTransform>
#include <osg/Quat>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>

namespace ZEP {

namespace {

Vec3d Colour(const KivRGBs& rgb) {
    return {rgb.Data()[0], rgb.Data()[1], rgb.Data()[2]};
}

std::string FontName(const KivStyleFont& font) {
    return std::string(font.GetFontName().GetStringAt(0).GetView());
}

// The key of a text in the font, at the line scale.
ZEPChartAxis::LabelKey KeyOf(const KivStyleFont& font, double scale, std::string text, int alignment) {
    const Vec3d colour = Colour(font.GetRGB());
    ZEPChartAxis::LabelKey key;
    key.red = colour.x();
    key.green = colour.y();
    key.blue = colour.z();
    key.font = FontName(font);
    key.height = static_cast<int>(font.GetHeight().Data()[0] * scale);
    key.width = static_cast<int>(font.GetWidth().Data()[0] * scale);
    key.bold = font.GetBold().IsOn();
    key.italic = font.GetItalic().IsOn();
    key.text = std::move(text);
    key.alignment = alignment;
    return key;
}

// Builds a point from coordinates named relative to an axis, so that one piece of code serves all
// three. Example: index 1 with value 5, next 2 with 0 and nextNext 0 with -3 gives (-3, 5, 0).
Vec3d Along(int index, double value, int next, double across, int nextNext, double acrossNext) {
    Vec3d point(0.0, 0.0, 0.0);
    point[index] = value;
    point[next] = across;
    point[nextNext] = acrossNext;
    return point;
}

} // namespace

// The two other directions follow cyclically: axis 1 has next 2 and nextNext 0. Ticks, labels and
// grid lines extend along these two.
ZEPChartAxis::ZEPChartAxis(ZEPContainer* container, ZEPCompositeObject* parent, KivChart* chart,
                           KivChartAxis* axis, int index)
    : ZEPChartComposite(container, parent, chart, false, true), m_axis(axis), m_chart(chart), m_index(index),
      m_next((index + 1) % 3), m_nextNext((index + 2) % 3) {}

ZEPChartAxis::~ZEPChartAxis() {
    // The texts are the axis's own: out of the child list first, then deleted once each.
    for (ZEPPrimitiveText* text : m_texts)
        ReleaseChild(text);
    // The set makes sure that a text is deleted once, however many places refer to it. The title
    // and scale texts are null until they are first needed.
    std::set<ZEPPrimitiveText*> owned;
    for (auto& [key, label] : m_labelCache)
        owned.insert(label);
    owned.insert(m_titleText);
    owned.insert(m_scaleText);
    owned.erase(nullptr);
    for (ZEPPrimitiveText* text : owned)
        delete text;
}

osg::Node* ZEPChartAxis::BuildNode() {
    return Rebuild();
}

// Rebuild already runs the composite's update with the container's flags, so the new-state branch
// ends there.
void ZEPChartAxis::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (stateChanged) {
        Rebuild();
        return;
    }
    ZEPCompositeObject::Update(rebuildGeometry, false, fullRedraw);
}

double ZEPChartAxis::Length(int i) const {
    return m_chart->GetBoxSizes()[static_cast<std::size_t>(i)];
}

// Extra pixels for a dense screen enlarge widths and text by a quarter each: 4 extra pixels give a
// factor of 2, which the chart's own draw scale then multiplies.
double ZEPChartAxis::GetLineScale() const {
    return (GetDpiExtraPixels() * 0.25 + 1.0) * ChartDrawScale(*m_chart);
}

// A negative unit asks for an automatic one, a tenth of the range: from 0 to 50 that is 5. Zero is
// returned as it is, and ComputeTicks then gives no ticks.
double ZEPChartAxis::GetTickUnit() const {
    const double unit = m_axis->GetUnit1().GetUnit().Data()[0];
    if (unit >= 0.0)
        return unit;
    return (m_axis->GetMax().Data()[0] - m_axis->GetMin().Data()[0]) / 10.0;
}

std::vector<ZEPChartAxis::Tick> ZEPChartAxis::ComputeTicks(bool thin) const {
    std::vector<Tick> ticks;
    const double u = GetTickUnit();
    const double min = m_axis->GetMin().Data()[0];
    const double max = m_axis->GetMax().Data()[0];
    // No ticks without a positive unit or a range to divide: the count would be undefined, and a
    // tiny unit would make more ticks than any view can show.
    if (!(u > 0.0) || !(max > min) || !std::isfinite(u) || !std::isfinite(max - min))
        return ticks;
    const double length = Length(m_index);
    // Ticks lie on multiples of the unit, starting with the first one not below the minimum.
    // Example: min 3, max 20, unit 5 and length 34 give first = 5 and count = floor(15 / 5) + 1 =
    // 4, with positions 4, 14, 24 and 34 along the axis.
    const double first = u * std::ceil(min / u);
    const double count = std::floor((max - first) / u) + 1.0;
    if (!(count > 0.0))
        return ticks;
    // The count is compared as a double before the cast, because converting a value too large for
    // an int is undefined.
    const int n = count >= kMaxTicks ? kMaxTicks : static_cast<int>(count);
    double value = first;
    double position = (first - min) * length / (max - min);
    const double step = length / (max - min) * u;
    ticks.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        ticks.push_back({value, position});
        value += u;
        position += step;
    }
    // The thinned list runs from the last tick to the first, so a caller must not rely on
    // ascending order. Fewer than three ticks are left alone.
    if (thin && ticks.size() >= 3)
        ticks = {ticks.back(), ticks.front()};
    return ticks;
}

ZEPPLine2D* ZEPChartAxis::NewLine(const Vec3d& from, const Vec3d& to, double width, const Vec3d& colour) {
    auto* line = new ZEPPLine2D(GetContainer(), this, 0, true);
    line->SetSmooth(false);
    line->AppendPoint(from, width, colour);
    line->AppendPoint(to, width, colour);
    AddChild(line);
    m_lines.push_back(line);
    return line;
}

// `x` is the end's coordinate in direction j, not a length. It equals the length here because
// callers pass points on the axis, where that coordinate is 0.
void ZEPChartAxis::AddLine(int j, const Vec3d& point, double x, double width, const Vec3d& colour) {
    Vec3d end = point;
    end[j] = x;
    NewLine(point, end, width, colour);
}

// Callers set the position first, since the text's geometry is updated here. Listing the text in
// m_texts lets the next rebuild release it.
void ZEPChartAxis::Show(ZEPPrimitiveText* text) {
    text->Update(true, false, false);
    AddChild(text);
    m_texts.push_back(text);
}

// Returns the cached text for the key, or makes and caches one. The new text is not yet a child;
// it becomes one only if Show is called for it, so labels dropped by thinning are measured without
// being drawn.
ZEPPrimitiveText* ZEPChartAxis::Label(const LabelKey& key, double scale, double rotation) {
    auto found = m_labelCache.find(key);
    if (found == m_labelCache.end()) {
        const KivStyleFont3DView& font = m_axis->GetUnit1().GetTextFont();
        const double height = font.GetHeight().Data()[0];
        auto* label = new ZEPPrimitiveText(
            GetContainer(), this, key.font, Vec3d(key.red, key.green, key.blue), 1.0,
            static_cast<int>(2.0 * height * scale), height * scale, Vec3d(0.0, 0.0, 0.0), key.alignment,
            false, true, key.text, true, 1.0, key.bold, key.italic, rotation, false);
        found = m_labelCache.emplace(key, label).first;
    }
    // The address of the cache's own key is noted, not of the caller's copy, because Rebuild
    // recognises used entries by address.
    m_usedLabels.push_back(&found->first);
    return found->second;
}

// Keeps a single text in the caller's member and replaces it when the key differs. The old text
// may be deleted here because Rebuild has already released the shown texts from the child list;
// calling this outside a rebuild would leave a deleted child behind.
ZEPPrimitiveText* ZEPChartAxis::KeyedText(ZEPPrimitiveText*& text, std::optional<LabelKey>& current,
                                          const LabelKey& key, int fontResolution, double characterSize,
                                          double rotation, bool onTop) {
    if (text != nullptr && current == key)
        return text;
    delete text;
    text = new ZEPPrimitiveText(GetContainer(), this, key.font, Vec3d(key.red, key.green, key.blue), 1.0,
                                fontResolution, characterSize, Vec3d(0.0, 0.0, 0.0), key.alignment, false,
                                true, key.text, true, 1.0, key.bold, key.italic, rotation, onTop);
    current = key;
    return text;
}

// The order matters: children out, lists cleared, new parts built, unused labels deleted, and only
// then the update and the node.
osg::Node* ZEPChartAxis::Rebuild() {
    for (ZEPPLine2D* line : m_lines)
        RemoveChild(line);
    // Texts are released rather than removed, as the cache and the title and scale members keep
    // them for reuse.
    for (ZEPPrimitiveText* text : m_texts)
        ReleaseChild(text);
    m_lines.clear();
    m_texts.clear();
    m_usedLabels.clear();

    BuildAxis();
    BuildGridLines();

    // Labels this rebuild did not use go now: the cache holds what the axis shows.
    std::set<const LabelKey*> used(m_usedLabels.begin(), m_usedLabels.end());
    // If BuildAxis returned early or showed no numbers, nothing was marked as used and the whole
    // cache is emptied.
    for (auto entry = m_labelCache.begin(); entry != m_labelCache.end();) {
        if (used.contains(&entry->first)) {
            ++entry;
            continue;
        }
        delete entry->second;
        entry = m_labelCache.erase(entry);
    }
    m_usedLabels.clear();

    ZEPContainer* container = GetContainer();
    if (container != nullptr) {
        SetCurrentView(container->GetCurrentView());
        // The qualified call is needed: the axis's own Update would come back to Rebuild whenever
        // the container reports a changed state, and would not end.
        ZEPCompositeObject::Update(container->GetRebuildGeometry(), container->GetStateChanged(),
                                   container->GetFullRedraw());
    }
    return ZEPCompositeObject::BuildNode();
}

// Tells whether two label rectangles, given by centre and extent, overlap for the camera's
// rotation at the time of the call. Without a container there is no camera and the answer is no.
bool ZEPChartAxis::LabelsMeetOnScreen(const Vec3d& a, const std::array<double, 2>& extentA, const Vec3d& b,
                                      const std::array<double, 2>& extentB) const {
    ZEPContainer* container = GetContainer();
    if (container == nullptr)
        return false;
    // The labels face the viewer: their rectangles lie in the screen's plane, apart by the
    // difference of their places turned as the chart is drawn and then into the camera's axes.
    const std::array<double, 4> e = m_chart->GetDrawRotation();
    const EulerParameters& c = container->GetCameraState().rotation;
    const osg::Quat chartTurn(e[1], e[2], e[3], e[0]);
    const osg::Quat cameraTurn(c[1], c[2], c[3], c[0]);
    // Only the difference of the places is turned, so the chart's position and origin offset
    // cancel out and need not be applied.
    const Vec3d apart = cameraTurn.inverse() * (chartTurn * (b - a));
    // Centred rectangles overlap when their centres are closer than half the sum of their sizes in
    // both directions. Widths 12 and 8 meet below a distance of 10; rectangles that just touch do
    // not count.
    return std::fabs(apart.x()) < (extentA[0] + extentB[0]) / 2.0 &&
           std::fabs(apart.y()) < (extentA[1] + extentB[1]) / 2.0;
}

// Draws the axis line, then numbers, then ticks, then the title. The labels come before the ticks
// because their overlap decides how many ticks are drawn, and before the title because their
// largest size decides how far out it stands.
void ZEPChartAxis::BuildAxis() {
    if (!m_chart->IsAxisUsed(m_index) || !m_axis->GetVisible().IsOn())
        return;
    const double s = GetLineScale();
    const double length = Length(m_index);
    const Vec3d black(0.0, 0.0, 0.0);
    NewLine(Vec3d(0.0, 0.0, 0.0), Along(m_index, length, m_next, 0.0, m_nextNext, 0.0), 1.5 * s, black);

    KivChartAxisUnit& unit = m_axis->GetUnit1();
    const double tickInside = std::max(0.0, unit.GetTickInside().Data()[0]);
    const double tickOutside = std::max(0.0, unit.GetTickOutside().Data()[0]);
    const double textSpace = unit.GetTextSpace().Data()[0];
    const KivStyleNumeric2& format = unit.GetNumberFormat();
    const bool scaled = format.GetScale().IsOn();
    const double t = scaled ? format.GetScaleVal().Data()[0] : 1.0;

    const double u = GetTickUnit();
    double mantissa = u / t;
    const double factor = SplitPowerOfTen(mantissa);
    // Digits come from the size of the unit and not from the single value, so the labels of an
    // axis agree. A factor of 0.01 contributes 2 decimals and one of 100 contributes -2; the outer
    // max keeps the sum from going below zero.
    const int decimals =
        std::max(0, static_cast<int>(std::floor(-std::log10(factor))) + CountDecimals(u / t, 4));

    KivChartTextField& title = m_axis->GetTitle();
    std::string titleString =
        title.GetVisible().IsOn() ? std::string(title.GetText().GetStringAt(0).GetView()) : "";
    double maxLabelWidth = 0.0;
    double maxLabelHeight = 0.0;
    bool overlap = false;

    if (unit.GetVisible().IsOn()) {
        if (unit.GetText().IsOn()) {
            const KivStyleFont3DView& font = unit.GetTextFont();
            const double rotation = font.GetRotation().Data()[0];
            if (scaled) {
                char buffer[64];
                // A scale of 1000 is shown as "(1.0e+03)". It goes on a second line of the title
                // when the title is visible, and otherwise becomes a text of its own beside the
                // start of the axis.
                std::snprintf(buffer, sizeof buffer, "(%.1e)", t);
                if (title.GetVisible().IsOn()) {
                    titleString += "\n";
                    titleString += buffer;
                } else {
                    const LabelKey key = KeyOf(font, s, buffer, 15);
                    const double height = font.GetHeight().Data()[0];
                    ZEPPrimitiveText* text =
                        KeyedText(m_scaleText, m_scaleKey, key, static_cast<int>(2.0 * height * s),
                                  height * s, rotation, font.GetOverlay().IsOn());
                    text->SetPosition(Along(m_index, length, m_next, textSpace + tickOutside, m_nextNext,
                                            textSpace + tickOutside));
                    Show(text);
                }
            }
            std::vector<ZEPPrimitiveText*> labels;
            // The lowest double stands for "no label yet", so the first label cannot overlap
            // anything.
            double previousEnd = std::numeric_limits<double>::lowest();
            const bool inSpace = m_chart->Uses3D();
            Vec3d previousPlace;
            std::array<double, 2> previousExtent{};
            Vec3d firstPlace;
            std::array<double, 2> firstExtent{};
            for (const Tick& tick : ComputeTicks(false)) {
                std::ostringstream text;
                // Ticks are summed up in steps, so the one at zero may hold a tiny remainder such
                // as 2.8e-17. Anything below 1e-8 of the scale is written as plain 0.
                format.WriteNumber(std::fabs(tick.value / t) < 1e-8 ? 0.0 : tick.value, text, decimals);
                ZEPPrimitiveText* label = Label(KeyOf(font, s, text.str(), 4), s, rotation);
                const std::array<double, 2> extent = label->GetExtent();
                const double w = extent[0];
                const double h = extent[1];
                // The maxima cover every label, including those thinned away later, so the title's
                // distance does not depend on the thinning.
                maxLabelWidth = std::max(maxLabelWidth, w);
                maxLabelHeight = std::max(maxLabelHeight, h);
                // The label's centre is moved out by half its own size, which leaves its near edge
                // at the text space beyond the tick's end.
                const Vec3d place = Along(m_index, tick.position, m_next, -textSpace - tickOutside - w / 2.0,
                                          m_nextNext, -textSpace - tickOutside - h / 2.0);
                label->SetPosition(place);
                // The room a label takes along its axis is its width on axis 0 and its height on
                // axis 2. On axis 1 it counts as 0, so this test finds no overlap there.
                const double e = m_index == 0 ? w : (m_index == 2 ? h : 0.0);
                // Example: labels 12 wide at 4 and 14. The first ends at 10 and the second begins
                // at 8, so they overlap.
                if (previousEnd >= tick.position - e / 2.0)
                    overlap = true;
                previousEnd = tick.position + e / 2.0;
                // On a chart in space an axis may run into the picture: neighbouring labels meet
                // where the camera shows them, not only along the axis.
                if (inSpace && !labels.empty() &&
                    LabelsMeetOnScreen(previousPlace, previousExtent, place, extent))
                    overlap = true;
                previousPlace = place;
                previousExtent = extent;
                if (labels.empty()) {
                    firstPlace = place;
                    firstExtent = extent;
                }
                labels.push_back(label);
            }
            // An axis seen end on shows its ends at one place: the first label alone stays.
            if (overlap && labels.size() >= 2)
                labels = inSpace && LabelsMeetOnScreen(firstPlace, firstExtent, previousPlace, previousExtent)
                             ? std::vector<ZEPPrimitiveText*>{labels.front()}
                             : std::vector<ZEPPrimitiveText*>{labels.front(), labels.back()};
            for (ZEPPrimitiveText* label : labels)
                Show(label);
        }
        const Vec3d black(0.0, 0.0, 0.0);
        // With overlapping labels only the first and last tick are drawn, matching the labels at
        // the two ends.
        for (const Tick& tick : ComputeTicks(overlap)) {
            const Vec3d point = Along(m_index, tick.position, m_next, 0.0, m_nextNext, 0.0);
            if (tickOutside != 0.0) {
                AddLine(m_next, point, -tickOutside, s, black);
                AddLine(m_nextNext, point, -tickOutside, s, black);
            }
            if (tickInside != 0.0) {
                AddLine(m_next, point, tickInside, s, black);
                AddLine(m_nextNext, point, tickInside, s, black);
            }
        }
    }

    // The scale line alone is enough to make this non-empty, so a visible title without text still
    // shows the scale.
    if (titleString.empty())
        return;
    const KivStyleFont3DView& font = title.GetFont();
    const bool threeD = m_chart->Uses3D();
    // A chart in space has its title just past the axis end, at 1.02 of the length and without
    // rotation. A flat one has it centred along the axis, using the font's rotation.
    const int alignment = threeD ? 2 : 4;
    const double rotation = threeD ? 0.0 : font.GetRotation().Data()[0];
    const LabelKey key = KeyOf(font, s, titleString, alignment);
    const double unitHeight = unit.GetTextFont().GetHeight().Data()[0];
    ZEPPrimitiveText* text = KeyedText(m_titleText, m_titleKey, key, static_cast<int>(2.0 * unitHeight * s),
                                       font.GetHeight().Data()[0] * s, rotation, font.GetOverlay().IsOn());
    const std::array<double, 2> extent = text->GetExtent();
    if (threeD) {
        text->SetPosition(Along(m_index, 1.02 * length, m_next, 0.0, m_nextNext, 0.0));
    } else {
        // The title stands beyond ticks and labels. With text space 2, outer tick 3, widest label
        // 10 and title width 8, its centre is at -4 - 3 - 10 - 4 = -21.
        text->SetPosition(Along(m_index, 0.5 * length, m_next,
                                -2.0 * textSpace - tickOutside - maxLabelWidth - extent[0] / 2.0, m_nextNext,
                                -2.0 * textSpace - tickOutside - maxLabelHeight - extent[1] / 2.0));
    }
    Show(text);
}

// Grid lines have their own switch and use the full tick list, even where BuildAxis thinned its
// ticks.
void ZEPChartAxis::BuildGridLines() {
    KivChartAxisUnit& unit = m_axis->GetUnit1();
    if (!unit.GetGridLines().IsOn())
        return;
    const double s = GetLineScale();
    const KivStyleDrawLine& style = unit.GetGridLineStyle();
    const double width = s * style.GetThickness().Data()[0];
    const Vec3d colour = Colour(style.GetRGB());
    for (const Tick& tick : ComputeTicks(false)) {
        const Vec3d point = Along(m_index, tick.position, m_next, 0.0, m_nextNext, 0.0);
        // From each tick one line crosses the box in either of the other two directions, up to its
        // full length there.
        AddLine(m_next, point, Length(m_next), width, colour);
        AddLine(m_nextNext, point, Length(m_nextNext), width, colour);
    }
}

} // namespace ZEP
