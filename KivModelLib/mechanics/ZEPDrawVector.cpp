/*
 * Keeps an arrow and its optional component lines in step with a vector drawing. On a geometry
 * rebuild the drawing computes its points, the base class places the line from them, and the legs
 * and return lines are refilled from the same start and vector. Until SetCoordinateLines hands the
 * lines over, their slots are null and are passed over.
 */
#include "KivModelLib/mechanics/ZEPDrawVector.h"

#include "KivModelLib/mechanics/KivDrawVector.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPLine2D.h"

namespace ZEP {

namespace {

Vec3d ToVec(const std::array<float, 3>& v) {
    return {v[0], v[1], v[2]};
}

} // namespace

// Without a drawing the base gets null pointers and empty cap lists, and Update leaves the
// geometry alone.
ZEPDrawVector::ZEPDrawVector(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawVector* drawVector,
                             bool constructionFlag, bool part)
    : ZEPDrawCappedLine(container, parent, drawVector,
                        drawVector != nullptr ? &drawVector->GetLine() : nullptr,
                        drawVector != nullptr ? drawVector->GetStartCapStyles() : std::vector<int>{},
                        drawVector != nullptr ? drawVector->GetEndCapStyles() : std::vector<int>{},
                        drawVector != nullptr ? &drawVector->GetText() : nullptr,
                        drawVector != nullptr ? &drawVector->GetTextFont() : nullptr, constructionFlag, part),
      m_drawVector(drawVector) {}

ZEPDrawVector::~ZEPDrawVector() = default;

void ZEPDrawVector::SetCoordinateLines(const std::array<ZEPPLine2D*, 3>& legs,
                                       const std::array<ZEPPLine2D*, 3>& returns) {
    m_legs = legs;
    m_returns = returns;
}

void ZEPDrawVector::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry && m_drawVector != nullptr) {
        // Has to run before the getters below, which read its results.
        m_drawVector->ComputeGeometry();
        const Vec3d start = ToVec(m_drawVector->GetStart());
        const Vec3d end = ToVec(m_drawVector->GetEnd());
        PlaceLine(start, end, ToVec(m_drawVector->GetUnitDirection()), ToVec(m_drawVector->GetTextPoint()));
        if (m_drawVector->GetDrawCoord().IsOn() && m_drawVector->GetGlobalCoord().IsOn()) {
            const Vec3d v = ToVec(m_drawVector->GetVector());
            const Vec3d colour = LineColour();
            for (int axis = 0; axis < 3; ++axis) {
                Vec3d component(0, 0, 0);
                // Only one coordinate is kept: for v = (3, 4, 0) leg 0 ends at start + (3, 0, 0),
                // leg 1 at start + (0, 4, 0), and leg 2 has length 0.
                component[axis] = v[axis];
                const auto i = static_cast<std::size_t>(axis);
                if (m_legs[i] != nullptr) {
                    // AppendPoint adds to the points already there, so without clearing the line
                    // would grow with each rebuild.
                    m_legs[i]->ClearPoints();
                    m_legs[i]->AppendPoint(start, 2.0, colour);
                    m_legs[i]->AppendPoint(start + component, 2.0, colour);
                }
                if (m_returns[i] != nullptr) {
                    m_returns[i]->ClearPoints();
                    m_returns[i]->AppendPoint(end, 1.0, colour);
                    m_returns[i]->AppendPoint(start + component, 1.0, colour);
                }
            }
        }
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
