/*
 * Redraws a dimension-like line from positions that its drawing computes. An update that rebuilds
 * geometry has the drawing compute first, then passes the results to the inherited PlaceLine and
 * refills the two offset lines. Those lines arrive through SetOffsetLines, and until then an
 * update places the main line alone.
 */
#include "KivModelLib/mechanics/ZEPDrawLine.h"

#include "KivModelLib/mechanics/KivDrawLine.h"
#include "zep/primitives/ZEPPLine2D.h"

namespace ZEP {

namespace {

Vec3d ToVec(const std::array<double, 3>& v) {
    return {v[0], v[1], v[2]};
}

} // namespace

// A null drawing gives the base null pointers and empty cap lists, so construction never
// dereferences it; Update checks the same pointer again.
ZEPDrawLine::ZEPDrawLine(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawLine* drawLine,
                         bool constructionFlag, bool part)
    : ZEPDrawCappedLine(container, parent, drawLine, drawLine != nullptr ? &drawLine->GetLine() : nullptr,
                        drawLine != nullptr ? drawLine->GetStartCapStyles() : std::vector<int>{},
                        drawLine != nullptr ? drawLine->GetEndCapStyles() : std::vector<int>{},
                        drawLine != nullptr ? &drawLine->GetText() : nullptr,
                        drawLine != nullptr ? &drawLine->GetTextFont() : nullptr, constructionFlag, part),
      m_drawLine(drawLine) {}

ZEPDrawLine::~ZEPDrawLine() = default;

void ZEPDrawLine::SetOffsetLines(ZEPPLine2D* startLine, ZEPPLine2D* endLine) {
    m_startOffsetLine = startLine;
    m_endOffsetLine = endLine;
}

void ZEPDrawLine::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry && m_drawLine != nullptr) {
        // Has to precede the getters below, which would otherwise return the positions of an
        // earlier computation.
        m_drawLine->ComputeGeometry();
        const Vec3d start = ToVec(m_drawLine->GetOffsetStart());
        const Vec3d end = ToVec(m_drawLine->GetOffsetEnd());
        PlaceLine(start, end, ToVec(m_drawLine->GetUnitDirection()), ToVec(m_drawLine->GetTextPoint()));
        const Vec3d colour = LineColour();
        if (m_startOffsetLine != nullptr) {
            // AppendPoint adds to what is there, so without clearing, three rebuilds would leave
            // six points instead of two.
            m_startOffsetLine->ClearPoints();
            m_startOffsetLine->AppendPoint(start, 2.0, colour);
            m_startOffsetLine->AppendPoint(ToVec(m_drawLine->GetStart()), 2.0, colour);
        }
        if (m_endOffsetLine != nullptr) {
            m_endOffsetLine->ClearPoints();
            m_endOffsetLine->AppendPoint(ToVec(m_drawLine->GetEnd()), 2.0, colour);
            m_endOffsetLine->AppendPoint(end, 2.0, colour);
        }
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
