#pragma once
// ZEP::ZEPDrawPLine: the scene object of a polyline drawing (KivDrawPLine): one tube through the
// collected points, or one tube per line of a sheet (the strings first, then the cross-lines),
// all its children. At every update that rebuilds geometry the tubes are refilled from the live
// positions the drawing collected, so they follow the model without a new collection.
//
// Thickness and colour: point k of a single line takes entry k of the drawing's lists (the last
// entry beyond them). A string of a sheet takes them per frame row, interpolated by point index
// between two rows; a cross-line is uniform, a quarter as thick, with the values interpolated
// by its place between the frame rows around it.

#include "KivStd/scene/ZEPDrawObject.h"

#include <vector>

class KivDrawPLine;

namespace ZEP {

class ZEPPLine3D;

class ZEPDrawPLine : public ZEPDrawObject {
public:
    ZEPDrawPLine(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawPLine* drawing,
                 bool constructionFlag, bool part);
    ~ZEPDrawPLine() override;

    // Refills the tubes when geometry is rebuilt, then updates as every drawing's scene object.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool OnFirstShow() override;
    // Makes the tubes (one per line counted now), without points, shown as `visible` says in the
    // common view; false without a drawing.
    virtual bool BuildGeometry(bool visible);
    // Gives the tubes the current points with their thickness and colour. Only tubes that exist
    // are filled; a line without a tube is not drawn, a tube without a line stays empty.
    void FillLines();

    const std::vector<ZEPPLine3D*>& GetLines() const { return m_lines; }

private:
    void FillSheet();

    KivDrawPLine* m_drawing;
    std::vector<ZEPPLine3D*> m_lines; // children
};

} // namespace ZEP
