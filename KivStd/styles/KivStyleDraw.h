#pragma once
// The drawing styles of a model: small folders that say how lines, line caps, point markers and
// surfaces are drawn. Drawings and charts own them as members with fixed names ("Line",
// "GridLineStyle", "PointStyle", "Lines", "PointMarkers", "Surfaces"); a model changes a member by
// assignment inside the owner's declaration. The materials are in KivStyleDrawMaterial.h.
//
// KivStyleDrawLine: "Style" (Line3DStyleFull), "Thickness" (1.0, greater than 0), "RGB" (0, 0, 0).
// KivStyleDrawLineWithCaps: a line (thickness 0.005, colour (0, 0, 1)) with the caps "Start" and
//   "End" at its ends.
// KivStyleDrawLineCap: "Style", "RGB", "Thickness" and "Length" of a cap; it may only stand in a
//   line style. What the model leaves out the update takes from the line: the style
//   Line3DCapStyleNone, the line's colour, and twice the line's thickness as thickness and length.
// KivStyleDrawLines: "Visible" (On), "Style", "RGB" and "Thickness" (each greater than 0) of the
//   lines of a chart series, one element per line; empty until given.
// KivStyleDrawPointMarkers: "Visible" (On), "Style", "Size" (each greater than 0) and "SkipPoints"
//   (each 0 or more) of point markers; empty until given.
// KivStyleDrawSurfaces: "RGB" (empty) and "Visible" (Off) of the surfaces of a chart series.
//
// The line and cap styles keep a description for the scene code, filled by their update: it
// points into the members' data and stays valid until the next update.

#include "Kivlang/KivStyle.h"

#include <cstdint>
#include <memory>

class KivEnumLine3DCapStyle;
class KivEnumLine3DStyle;
class KivEnumLineStyle;
class KivEnumPointMarkerStyle;
class KivFloat;
class KivInt;
class KivRGB;
class KivRGBs;
class KivSwitchVar;
class KivVar;

// The description of a line cap: `count` style codes, colour, thickness and length.
struct KivLine3DCapDescription {
    std::int64_t count = 0;
    const std::int32_t* styles = nullptr;
    const double* rgb = nullptr;
    const double* thickness = nullptr;
    const double* length = nullptr;
};

// The description of a line: its style code, colour, thickness and the caps at its ends (null for
// a line without caps).
struct KivLine3DDescription {
    std::int32_t style = 0;
    const std::int32_t* styles = nullptr;
    const double* rgb = nullptr;
    const double* thickness = nullptr;
    const KivLine3DCapDescription* startCap = nullptr;
    const KivLine3DCapDescription* endCap = nullptr;
};

class KivStyleDraw : public KivStyle {
    KIV_RUNTIME_CLASS(KivStyleDraw)
    using KivStyle::KivStyle;

    // Called when the drawing that shows the style should take up its values; nothing in every
    // drawing style but those that hold a StyleChangeListener.
    virtual void NotifyStyleChanged() {}
    // Whether any style alive takes up its values when told (holds a StyleChangeListener).
    static bool AnyStyleListens();

protected:
    // Held by a style whose NotifyStyleChanged does something, for as long as the style lives:
    // while none is held, a scene update need not look for styles to tell.
    class StyleChangeListener {
    public:
        StyleChangeListener();
        ~StyleChangeListener();
        StyleChangeListener(const StyleChangeListener&) = delete;
        StyleChangeListener& operator=(const StyleChangeListener&) = delete;
    };
};

class KivStyleDrawLine : public KivStyleDraw {
    KIV_RUNTIME_CLASS(KivStyleDrawLine)
    KivStyleDrawLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // A thickness of 0 or less is a fatal error; then the style's update and the description.
    void Update() override;
    // Takes "Style", "Thickness" and "RGB" from the other line (when a chart axis is copied).
    void CopyValues(const KivStyleDrawLine& other);

    KivEnumLine3DStyle& GetStyle() const { return *m_style; }
    KivVar& GetThickness() const { return *m_thickness; }
    KivRGB& GetRGB() const { return *m_rgb; }
    const KivLine3DDescription& GetDescription() const { return m_description; }

protected:
    // The thickness check, the style's update and the description without caps.
    void UpdateLine();
    KivLine3DDescription m_description;

private:
    KivEnumLine3DStyle* m_style;
    KivVar* m_thickness;
    KivRGB* m_rgb;
};

class KivStyleDrawLineCap : public KivStyleDraw {
    KIV_RUNTIME_CLASS(KivStyleDrawLineCap)
    // Accepts only a line style (or a class derived from one) as owner.
    KivStyleDrawLineCap(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivStyleDrawLineCap() override;

    // Settles what the model left out from the owning line (see the file comment), then the
    // style's update and the description.
    void Update() override;

    KivEnumLine3DCapStyle& GetStyle() const { return *m_style; }
    KivRGB& GetRGB() const { return *m_rgb; }
    KivVar& GetThickness() const { return *m_thickness; }
    KivVar& GetLength() const { return *m_length; }
    const KivLine3DCapDescription& GetDescription() const { return m_description; }

private:
    KivEnumLine3DCapStyle* m_style;
    KivRGB* m_rgb;
    KivVar* m_thickness;
    KivVar* m_length;
    std::unique_ptr<std::int32_t[]> m_styleCodes;
    KivLine3DCapDescription m_description;
};

class KivStyleDrawLineWithCaps : public KivStyleDrawLine {
    KIV_RUNTIME_CLASS(KivStyleDrawLineWithCaps)
    KivStyleDrawLineWithCaps(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The line's update, then the update of "Start" and "End"; the description points at both.
    void Update() override;

    KivStyleDrawLineCap& GetStart() const { return *m_start; }
    KivStyleDrawLineCap& GetEnd() const { return *m_end; }

private:
    KivStyleDrawLineCap* m_start;
    KivStyleDrawLineCap* m_end;
};

class KivStyleDrawLines : public KivStyleDraw {
    KIV_RUNTIME_CLASS(KivStyleDrawLines)
    KivStyleDrawLines(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // A thickness of 0 or less is a fatal error; then the style's update.
    void Update() override;

    KivSwitchVar& GetVisible() const { return *m_visible; }
    KivEnumLineStyle& GetStyle() const { return *m_style; }
    KivRGBs& GetRGB() const { return *m_rgb; }
    KivFloat& GetThickness() const { return *m_thickness; }
    // The automatic colour index of a series' curves: 0 at construction; a chart pane gives each
    // new series of its chart the next index.
    std::int64_t GetAutoColourIndex() const { return m_autoColourIndex; }
    void SetAutoColourIndex(std::int64_t index) { m_autoColourIndex = index; }

private:
    std::int64_t m_autoColourIndex = 0;
    KivSwitchVar* m_visible;
    KivEnumLineStyle* m_style;
    KivRGBs* m_rgb;
    KivFloat* m_thickness;
};

class KivStyleDrawPointMarkers : public KivStyleDraw {
    KIV_RUNTIME_CLASS(KivStyleDrawPointMarkers)
    KivStyleDrawPointMarkers(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // A size of 0 or less, or a negative number of points to skip, is a fatal error; then the
    // style's update.
    void Update() override;

    KivSwitchVar& GetVisible() const { return *m_visible; }
    KivEnumPointMarkerStyle& GetStyle() const { return *m_style; }
    KivFloat& GetSize() const { return *m_size; }
    KivInt& GetSkipPoints() const { return *m_skipPoints; }

private:
    KivSwitchVar* m_visible;
    KivEnumPointMarkerStyle* m_style;
    KivFloat* m_size;
    KivInt* m_skipPoints;
};

class KivStyleDrawSurfaces : public KivStyleDraw {
    KIV_RUNTIME_CLASS(KivStyleDrawSurfaces)
    KivStyleDrawSurfaces(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivRGBs& GetRGB() const { return *m_rgb; }
    KivSwitchVar& GetVisible() const { return *m_visible; }

private:
    KivRGBs* m_rgb;
    KivSwitchVar* m_visible;
};
