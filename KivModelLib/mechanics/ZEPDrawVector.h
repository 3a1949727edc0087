#pragma once
// ZEP::ZEPDrawVector: the scene object of a vector drawing (KivDrawVector): the arrow from its
// start to its end with caps and label (ZEPDrawCappedLine.h) and, when the drawing has DrawCoord
// and GlobalCoord On, three thin legs from the start along the global x, y and z components and
// three return lines from the end to each leg's end. Every update that rebuilds geometry asks the
// drawing for its geometry first.

#include "KivModelLib/mechanics/ZEPDrawCappedLine.h"

#include <array>

class KivDrawVector;

namespace ZEP {

class ZEPPLine2D;

class ZEPDrawVector : public ZEPDrawCappedLine {
public:
    ZEPDrawVector(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawVector* drawVector,
                  bool constructionFlag, bool part);
    ~ZEPDrawVector() override;

    // Handed over by the drawing (children already): the legs along x, y, z and their return lines.
    void SetCoordinateLines(const std::array<ZEPPLine2D*, 3>& legs,
                            const std::array<ZEPPLine2D*, 3>& returns);
    ZEPPLine2D* GetLeg(int axis) const { return m_legs[static_cast<std::size_t>(axis)]; }
    ZEPPLine2D* GetReturnLine(int axis) const { return m_returns[static_cast<std::size_t>(axis)]; }

    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

private:
    KivDrawVector* m_drawVector;
    std::array<ZEPPLine2D*, 3> m_legs{};
    std::array<ZEPPLine2D*, 3> m_returns{};
};

} // namespace ZEP
