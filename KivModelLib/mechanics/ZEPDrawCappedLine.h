#pragma once
// ZEP::ZEPDrawCappedLine: what the scene objects of line and vector drawings share: the main line
// (a tube from start to end, shortened at each end by its first cap), the caps of each end and the
// label. The caps and the label are made at construction from the drawing's "Line", "Text" and
// "TextFont"; later changes of those need a new scene. Each update moves the caps and the label
// and redraws the main line in the line's colour and thickness.
//
// Caps by style (the drawing says which, in order), with T and L the thickness and length of the end's cap
// description; the first cap of an end shortens the line by its offset:
//
//   Disk (2)        cylinder, radius T/2, height T/2000    offset T/4000
//   Cylinder (3)    cylinder, radius T/2, height L/2       offset L/4
//   Ellipsoid (4)   sphere scaled (T/2, T/2, L/4)          offset L/8
//   Arrow (5)       cone, radius T/2, height L             offset L/4 at the start, 3L/4 at the end
//
// Other styles (Void, None) draw nothing. Cap i of the start sits at start + (startOffset + i L)u,
// cap j of the end at end - (endOffset + j L)u, all turned from their axis onto u.
//
// The label exists when the model gives "Text" (an empty text makes an empty label). Sized in
// model units (ModelSized On) it is 1.6 line thicknesses times ModelScaleHeight high with the
// aspect ModelScaleHeight / ModelScaleWidth; otherwise Height pixels with the whole-number aspect
// Height / Width. A zero divisor gives the aspect 1e10.
//
// A line without length keeps the direction it had; one that never had a direction leaves its
// caps unturned.

#include "KivStd/scene/ZEPDrawObject.h"

#include <vector>

class KivDrawObject;
class KivStringVar;
class KivStyleDrawLineCap;
class KivStyleDrawLineWithCaps;
class KivStyleFont3DView;

namespace ZEP {

class ZEPPLine3D;
class ZEPPrimitiveText;

class ZEPDrawCappedLine : public ZEPDrawObject {
public:
    ~ZEPDrawCappedLine() override;

    // The main line, handed over by the drawing (a child already).
    void SetMainLine(ZEPPLine3D* line);
    ZEPPLine3D* GetMainLine() const { return m_mainLine; }
    ZEPPrimitiveText* GetLabel() const { return m_label; }
    const std::vector<ZEPPrimitive*>& GetStartCaps() const { return m_startCaps; }
    const std::vector<ZEPPrimitive*>& GetEndCaps() const { return m_endCaps; }
    double GetStartOffset() const { return m_startOffset; }
    double GetEndOffset() const { return m_endOffset; }

protected:
    ZEPDrawCappedLine(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawObject* drawing,
                      const KivStyleDrawLineWithCaps* line, const std::vector<int>& startStyles,
                      const std::vector<int>& endStyles, const KivStringVar* text,
                      const KivStyleFont3DView* font, bool constructionFlag, bool part);

    // The main line from start to end, shortened by the offsets, in the line's colour and
    // thickness; the label at its point turned by the font's rotation; the caps along u.
    void PlaceLine(const Vec3d& start, const Vec3d& end, const Vec3d& fallbackDirection,
                   const Vec3d& labelPoint);
    // The line's colour.
    Vec3d LineColour() const;

private:
    void MakeCaps(const KivStyleDrawLineCap& cap, const std::vector<int>& styles, bool atStart);
    void MakeLabel(const KivStringVar& text, const KivStyleFont3DView& font);

    const KivStyleDrawLineWithCaps* m_line;
    const KivStyleFont3DView* m_font;
    ZEPPLine3D* m_mainLine = nullptr;
    ZEPPrimitiveText* m_label = nullptr;
    std::vector<ZEPPrimitive*> m_startCaps;
    std::vector<ZEPPrimitive*> m_endCaps;
    double m_startOffset = 0.0;
    double m_endOffset = 0.0;
    double m_startLength = 0.0;
    double m_endLength = 0.0;
};

} // namespace ZEP
