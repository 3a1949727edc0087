#pragma once
// ZEP::ZEPDrawLine: the scene object of a line drawing (KivDrawLine): the drawn line between the
// shifted points with its caps and label (ZEPDrawCappedLine.h), and two thin offset lines, from the
// drawn line's start back to the first point and from the second point to the drawn line's end.
// Every update that rebuilds geometry asks the drawing for its geometry first.

#include "KivModelLib/mechanics/ZEPDrawCappedLine.h"

class KivDrawLine;

namespace ZEP {

class ZEPPLine2D;

class ZEPDrawLine : public ZEPDrawCappedLine {
public:
    ZEPDrawLine(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawLine* drawLine,
                bool constructionFlag, bool part);
    ~ZEPDrawLine() override;

    // Handed over by the drawing (children already).
    void SetOffsetLines(ZEPPLine2D* startLine, ZEPPLine2D* endLine);
    ZEPPLine2D* GetStartOffsetLine() const { return m_startOffsetLine; }
    ZEPPLine2D* GetEndOffsetLine() const { return m_endOffsetLine; }

    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

private:
    KivDrawLine* m_drawLine;
    ZEPPLine2D* m_startOffsetLine = nullptr;
    ZEPPLine2D* m_endOffsetLine = nullptr;
};

} // namespace ZEP
