/*
 * Builds the label and the end caps of a line drawing once, in the constructor, and moves them on
 * each PlaceLine. The main line comes from the derived drawing through SetMainLine and is refilled
 * with two points on each placement. MakeCaps stores the offset and spacing of each end, and
 * PlaceLine uses them both to shorten the line and to set the caps in a row.
 */
#include "KivModelLib/mechanics/ZEPDrawCappedLine.h"

#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPGeometry.h"

namespace ZEP {

namespace {

Vec3d ColourOf(const KivRGB& rgb) {
    return {rgb.Data()[0], rgb.Data()[1], rgb.Data()[2]};
}

} // namespace

ZEPDrawCappedLine::ZEPDrawCappedLine(ZEPContainer* container, ZEPCompositeObject* parent,
                                     KivDrawObject* drawing, const KivStyleDrawLineWithCaps* line,
                                     const std::vector<int>& startStyles, const std::vector<int>& endStyles,
                                     const KivStringVar* text, const KivStyleFont3DView* font,
                                     bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part), m_line(line), m_font(font) {
    // The label needs both its text and its font. m_line is already set at this point, which
    // matters because MakeLabel reads the line's thickness and MakeCaps its colour.
    if (text != nullptr && font != nullptr)
        MakeLabel(*text, *font);
    if (line != nullptr) {
        MakeCaps(line->GetStart(), startStyles, true);
        MakeCaps(line->GetEnd(), endStyles, false);
    }
}

ZEPDrawCappedLine::~ZEPDrawCappedLine() = default;

void ZEPDrawCappedLine::SetMainLine(ZEPPLine3D* line) {
    m_mainLine = line;
    SetPrimitive(line);
}

Vec3d ZEPDrawCappedLine::LineColour() const {
    // Without a line style the colour is plain blue.
    return m_line != nullptr ? ColourOf(m_line->GetRGB()) : Vec3d(0.0, 0.0, 1.0);
}

void ZEPDrawCappedLine::MakeLabel(const KivStringVar& text, const KivStyleFont3DView& font) {
    if (!text.IsDefinedInModel() || text.Data().GetCount() < 1)
        return;
    const bool modelSized = font.GetModelSized().IsOn();
    double size = 0.0;
    // This very large aspect stands when the width is zero, so neither branch divides by zero.
    double aspect = 1e10;
    if (modelSized) {
        const double height = font.GetModelScaleHeight().Data()[0];
        const double width = font.GetModelScaleWidth().Data()[0];
        const double thickness = m_line != nullptr ? m_line->GetThickness().Data()[0] : 0.0;
        // The text height follows the line: a thickness of 0.01 with a scale height of 2 gives
        // 0.032. Without a line style the thickness, and so the size, is 0.
        size = thickness * 1.6 * height;
        if (width != 0.0)
            aspect = height / width;
    } else {
        // Height and width are cut to whole numbers before the division, which is itself a
        // whole-number one: 30 over 12 gives the aspect 2, not 2.5. A width below 1 becomes 0 and
        // keeps the default aspect.
        const auto height = static_cast<long long>(font.GetHeight().Data()[0]);
        const auto width = static_cast<long long>(font.GetWidth().Data()[0]);
        size = static_cast<double>(height);
        if (width != 0)
            aspect = static_cast<double>(height / width);
    }
    m_label = new ZEPPrimitiveText(GetContainer(), this, font.GetFontName().GetStringAt(0).GetView(),
                                   ColourOf(font.GetRGB()), 1.0, 128, size, Vec3d(0, 0, 0), 15, modelSized,
                                   font.GetBillBoardView().IsOn(), text.GetStringAt(0).GetView(), true,
                                   aspect, font.GetBold().IsOn(), font.GetItalic().IsOn(),
                                   font.GetRotation().Data()[0], font.GetOverlay().IsOn());
    AddChild(m_label);
}

void ZEPDrawCappedLine::MakeCaps(const KivStyleDrawLineCap& cap, const std::vector<int>& styles,
                                 bool atStart) {
    const double t = cap.GetThickness().Data()[0];
    const double l = cap.GetLength().Data()[0];
    (atStart ? m_startLength : m_endLength) = l;
    std::vector<ZEPPrimitive*>& caps = atStart ? m_startCaps : m_endCaps;
    double& offset = atStart ? m_startOffset : m_endOffset;
    ZEPContainer* container = GetContainer();
    for (const int style : styles) {
        ZEPPrimitive* made = nullptr;
        double capOffset = 0.0;
        switch (style) {
        case 2: {
            auto* disk = new ZEPPrimitiveCylinder(container, this, true);
            disk->SetRadius(t / 2.0);
            disk->SetHeight(t / 2000.0);
            made = disk;
            capOffset = t / 4000.0;
            break;
        }
        case 3: {
            auto* cylinder = new ZEPPrimitiveCylinder(container, this, true);
            cylinder->SetRadius(t / 2.0);
            cylinder->SetHeight(l / 2.0);
            made = cylinder;
            capOffset = l / 4.0;
            break;
        }
        case 4: {
            auto* ellipsoid = new ZEPPrimitiveSphere(container, this, true);
            ellipsoid->SetScale(Vec3d(t / 2.0, t / 2.0, l / 4.0));
            made = ellipsoid;
            capOffset = l / 8.0;
            break;
        }
        case 5: {
            auto* cone = new ZEPPrimitiveCone(container, this, true);
            cone->SetRadius(t / 2.0);
            cone->SetHeight(l);
            made = cone;
            // The two offsets add up to the cone's height. With a cone whose origin lies a quarter
            // of its height above its base, the base touches the start point at one end and the
            // tip touches the end point at the other.
            capOffset = atStart ? l / 4.0 : 3.0 * l / 4.0;
            break;
        }
        default:
            break;
        }
        // Styles that draw nothing are left out of the list, so they neither take a place in the
        // row of caps nor set the offset.
        if (made == nullptr)
            continue;
        AddChild(made);
        made->SetColor(LineColour(), 1.0, CommonView);
        // Only the first cap drawn sets the offset. For the styles 1 and 5 at the end with a
        // length of 0.04, style 1 is skipped and the arrow gives 3 * 0.04 / 4 = 0.03.
        if (caps.empty())
            offset = capOffset;
        caps.push_back(made);
    }
}

void ZEPDrawCappedLine::PlaceLine(const Vec3d& start, const Vec3d& end, const Vec3d& fallbackDirection,
                                  const Vec3d& labelPoint) {
    Vec3d u = end - start;
    const double length = u.length();
    if (length > 0.0)
        u /= length;
    else
        u = fallbackDirection;
    // The fallback may itself be the zero vector. Then both ends of the line coincide with their
    // points, and the caps keep the identity turn, since no rotation onto a zero vector exists.
    const bool directed = u.length2() > 0.0;
    const Vec3d colour = LineColour();
    if (m_mainLine != nullptr) {
        const double thickness = m_line != nullptr ? m_line->GetThickness().Data()[0] : 0.005;
        // The old points must go first, or each update would add two more to the line.
        m_mainLine->ClearPoints();
        m_mainLine->AppendPoint(start + u * m_startOffset, thickness, colour);
        m_mainLine->AppendPoint(end - u * m_endOffset, thickness, colour);
    }
    if (m_label != nullptr) {
        m_label->SetPosition(labelPoint);
        if (m_font != nullptr)
            m_label->SetRotation(m_font->GetRotation().Data()[0]);
    }
    const EulerParameters turn =
        directed ? RotationBetweenVectors(Vec3d(0, 0, 1), u) : EulerParameters{1, 0, 0, 0};
    for (std::size_t i = 0; i < m_startCaps.size(); ++i) {
        // Caps follow each other inwards, one cap length apart: with an offset of 0.01 and a
        // length of 0.04 the second cap sits 0.05 from the start point.
        m_startCaps[i]->SetPosition(start + u * (m_startOffset + static_cast<double>(i) * m_startLength));
        m_startCaps[i]->SetOrientation(turn);
    }
    for (std::size_t j = 0; j < m_endCaps.size(); ++j) {
        m_endCaps[j]->SetPosition(end - u * (m_endOffset + static_cast<double>(j) * m_endLength));
        m_endCaps[j]->SetOrientation(turn);
    }
}

} // namespace ZEP
