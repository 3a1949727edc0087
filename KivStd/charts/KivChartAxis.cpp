/*
 * Derives the plotted range of an axis from the range of its data, and the tick spacing and label
 * scaling of its unit from that plotted range. SetDataRange is the way in: it stores the data
 * ends, widens them when they lie too close, writes "Min" and "Max", and then calls UpdateAutoUnit
 * on the unit. The unit gets no range as an argument but reads it back through its owner, so both
 * plotted ends must be written before it is called. SplitPowerOfTen is used throughout as an
 * in-place step: it reduces its argument to the mantissa and returns the power of ten.
 */
#include "KivStd/charts/KivChartAxis.h"

#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "KivStd/styles/StyleSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"

#include <algorithm>
#include <cmath>

using stylesupport::NumberMember;
using stylesupport::StyleMember;
using stylesupport::SwitchMember;

KivChartAxisUnit::KivChartAxisUnit(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)), m_visible(SwitchMember(this, "Visible", true)),
      m_autoUnit(SwitchMember(this, "AutoUnit", true)), m_autoScale(SwitchMember(this, "AutoScale", true)),
      m_divisions(NumberMember<KivIntVar>(this, "Divisions", 10)), m_unit(StyleMember<KivVar>(this, "Unit")),
      m_tickInside(NumberMember<KivVar>(this, "TickInside", 0.0)),
      m_tickOutside(NumberMember<KivVar>(this, "TickOutside", 0.0)),
      m_gridLines(SwitchMember(this, "GridLines", false)),
      m_gridLineStyle(StyleMember<KivStyleDrawLine>(this, "GridLineStyle")),
      m_text(SwitchMember(this, "Text", true)), m_textFont(StyleMember<KivStyleFont3DView>(this, "TextFont")),
      m_textSpace(StyleMember<KivVar>(this, "TextSpace")),
      m_numberFormat(StyleMember<KivStyleNumeric2>(this, "NumberFormat")) {
    // Registers the axis as an owner that may hold a unit. The code still copes with another
    // owner, since UpdateAutoUnit tests the owner's class at run time.
    GetAcceptedOwners().Add(KivChartAxis::GetRuntimeClass(), true);
    // Runs while an owning axis is still in its own initialiser list, and reads that axis's "Min"
    // and "Max". In KivChartAxis the members m_min and m_max must therefore stay declared before
    // m_unit1.
    UpdateAutoUnit();
}

namespace {

// A range end that the tick labels cannot show unscaled.
bool NeedsScaling(double end) {
    // Zero has no finite logarithm: log10 would give minus infinity, which is below -5, and a
    // range that merely starts at 0 would switch scaling on.
    if (end == 0.0)
        return false;
    const double magnitude = std::log10(std::fabs(end));
    // Both limits are exclusive: 1e6 has logarithm 6 and stays unscaled, while 2e6 (6.3) and 5e-6
    // (-5.3) ask for scaling.
    return magnitude < -5.0 || magnitude > 6.0;
}

// The nice spacing for the mantissa m (1 to 10) of a raw spacing.
double NiceStep(double m) {
    // The thresholds lie between the nice steps: 1.4 gives 1, 2.9 gives 2, 3.5 gives 2.5 and 9
    // gives 5. The result can be smaller than m, so the axis may show more divisions than were
    // asked for.
    if (m < 1.5)
        return 1.0;
    if (m < 3.0)
        return 2.0;
    if (m < 4.0)
        return 2.5;
    return 5.0;
}

} // namespace

void KivChartAxisUnit::UpdateAutoUnit() {
    double lo = -1.0;
    double hi = 1.0;
    if (const auto* axis = dynamic_cast<const KivChartAxis*>(GetOwner())) {
        lo = axis->GetMin().Data()[0];
        hi = axis->GetMax().Data()[0];
    }
    // Done before the "AutoUnit" test, so the label scaling keeps following the range when the
    // spacing itself is set by hand.
    if (m_autoScale->IsOn())
        m_numberFormat->GetScale().SetOn(NeedsScaling(lo) || NeedsScaling(hi));
    if (!m_autoUnit->IsOn())
        return;
    const double divisions = m_divisions->Data()[0];
    // An empty range has no spacing to split into mantissa and power of ten; the spacing becomes
    // that of a range of 1, for example 0.2 for 5 divisions.
    if (hi - lo == 0.0) {
        m_unit->Data()[0] = 1.0 / divisions;
        return;
    }
    double mantissa = (hi - lo) / divisions;
    // For a plotted range of -0.05 to 1.05 and 5 divisions the raw spacing is 0.22: mantissa 2.2,
    // factor 0.1, nice step 2, so "Unit" becomes 0.2.
    const double factor = SplitPowerOfTen(mantissa);
    m_unit->Data()[0] = NiceStep(mantissa) * factor;
}

void KivChartAxisUnit::CopyFrom(const KivChartAxisUnit& other) {
    // The copied "Unit" fits the other unit's range. With "AutoUnit" On it lasts until the next
    // UpdateAutoUnit replaces it.
    stylesupport::CopyMemberData({{m_visible, other.m_visible},
                                  {m_autoUnit, other.m_autoUnit},
                                  {m_autoScale, other.m_autoScale},
                                  {m_divisions, other.m_divisions},
                                  {m_unit, other.m_unit},
                                  {m_tickInside, other.m_tickInside},
                                  {m_tickOutside, other.m_tickOutside},
                                  {m_gridLines, other.m_gridLines},
                                  {m_text, other.m_text},
                                  {m_textSpace, other.m_textSpace}});
    m_gridLineStyle->CopyValues(*other.m_gridLineStyle);
    m_textFont->CopyValues(*other.m_textFont);
    m_numberFormat->CopyValues(*other.m_numberFormat);
}

void KivChartAxisUnit::Update() {
    // A unit spacing is the range divided by the divisions: fewer than one has no finite spacing
    // (and the tick loop of the drawing no end).
    for (int i = 0; i < m_divisions->Data().GetCount(); ++i) {
        if (m_divisions->Data()[i] < 1) {
            const AErrorInObject_IntegerValueOutOfRange message(m_divisions, 1, true, true, 0, false, true);
            message.Report(__FILE__, __LINE__);
            // A fatal message throws when reported; this is never reached.
            throw message;
        }
    }
    KivChartObject::Update();
}

KivChartAxis::KivChartAxis(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivChartObject(owner, name, std::move(spec)), m_visible(SwitchMember(this, "Visible", true)),
      m_minData(StyleMember<KivVar>(this, "MinData")), m_maxData(StyleMember<KivVar>(this, "MaxData")),
      m_min(StyleMember<KivVar>(this, "Min")), m_max(StyleMember<KivVar>(this, "Max")),
      m_autoMin(SwitchMember(this, "AutoMin", true)), m_autoMax(SwitchMember(this, "AutoMax", true)),
      m_margin(NumberMember<KivVar>(this, "Margin", 0.05)),
      m_shortenTitleOnOff(SwitchMember(this, "ShortenTitleOnOff", true)),
      m_title(StyleMember<KivChartTextField>(this, "Title")),
      m_unit1(StyleMember<KivChartAxisUnit>(this, "Unit1")) {
    m_unit1->GetVisible().SetOn(true);
    // Replaces the 10 of the unit's own constructor, and must come before SetDataRange, which
    // computes the first spacing with it: 1.1 / 5 gives 0.2, where 10 divisions would give 0.1.
    m_unit1->GetDivisions().Data()[0] = 5;
    m_unit1->GetNumberFormat().GetScale().SetOn(true);
    SetDataRange(0.0, 1.0);
}

void KivChartAxis::SetDataRange(double a, double b) {
    // References into the members: the widening below changes the stored data range in place,
    // while a and b keep the values as given.
    double& minData = m_minData->Data()[0];
    double& maxData = m_maxData->Data()[0];
    if (a != minData)
        minData = a;
    if (b != maxData)
        maxData = b;
    bool changed = false;
    const bool autoMin = m_autoMin->IsOn();
    const bool autoMax = m_autoMax->IsOn();

    const double width = std::fabs(minData - maxData);
    // The equality test is needed beside the relative one, because two zeros give 0 > 0, which is
    // false. Ends of 1000 and 1000.005 are too narrow: their width of 0.005 is below 0.01.
    if (minData - maxData == 0.0 || std::fabs(minData) * 1e-5 > width) {
        // Too narrow to show: widen to whole mantissa steps around the value, keeping it off
        // the ends.
        double mantissa = minData;
        const double factor = SplitPowerOfTen(mantissa);
        double lo = std::floor(mantissa);
        double hi = std::ceil(mantissa);
        const double w = (hi - lo) * 0.05;
        // A value within 5 % of a step's end pushes that end one step out: 7.02 gives 6 to 8, and
        // 7.98 gives 7 to 9.
        if (w > std::fabs(mantissa - lo))
            lo -= 1.0;
        else if (w > std::fabs(hi - mantissa))
            hi += 1.0;
        // A whole mantissa has equal floor and ceiling, so w is 0 and neither branch above
        // applies; 3 becomes 2 to 4.
        if (lo == hi) {
            lo -= 1.0;
            hi += 1.0;
        }
        if (autoMax) {
            // Written before minData, because this zero test needs the lower end as it was before
            // widening.
            maxData = minData == 0.0 ? 1.0 : hi * factor;
            changed = true;
        }
        if (autoMin) {
            minData = maxData == 0.0 ? -1.0 : lo * factor;
            changed = true;
        }
    }

    if (maxData > minData) {
        // The margin comes from the stored, perhaps widened range but is applied to a and b. Two
        // ends of 7.3 are stored as 7 to 8, which gives a margin of 0.05 and a plotted range of
        // 7.25 to 7.35.
        const double margin = (maxData - minData) * m_margin->Data()[0];
        double& min = m_min->Data()[0];
        double& max = m_max->Data()[0];
        // "Min" is settled before either call of UpdateAutoUnit below, since the unit reads both
        // ends. If no end moves and nothing was widened, the unit is left alone.
        if (a - margin != min && autoMin) {
            min = a - margin;
            changed = true;
        }
        if (b + margin != max && autoMax) {
            max = b + margin;
            m_unit1->UpdateAutoUnit();
        } else if (changed) {
            m_unit1->UpdateAutoUnit();
        }
    } else if (changed) {
        m_unit1->UpdateAutoUnit();
    }

    // A copy that SplitPowerOfTen may reduce. Data from 0 to 2500 gives a "ScaleVal" of 1000; the
    // test keeps a range of two zeros away from the split.
    double largest = std::max(std::fabs(minData), std::fabs(maxData));
    double& scaleVal = m_unit1->GetNumberFormat().GetScaleVal().Data()[0];
    scaleVal = largest > 0.0 ? SplitPowerOfTen(largest) : 1.0;
}
