#pragma once
// KivDrawMuscle: the drawing of a muscle ("viewMuscle" of the via-point muscles, or declared in
// any muscle): a tube along the muscle's path with a tendon piece at each end and a belly whose
// width and colour may follow the muscle's activity, strength or tendon force. Its scene object
// (ZEPDrawMuscle.h) draws the tube (ZEPPrimitiveMuscle.h, where the belly and colours are told).
// Its settings, all Optional and evaluated at Const:
//
//   Bulging         0     belly width: 0 constant (from the nominal strength and MaxStress),
//                         1 activity, 2 strength, 3 tendon force, 4 constant volume
//   ColorScale      0     colour between RGB and RGBColorScale: 1 activity, 2 strength,
//                         3 tendon force, otherwise RGB alone
//   RGBColorScale   (0.95703125, 0.78515625, 0.78515625)
//   MaxStress       250000.0
//   DrawScaleOnOff  Off   take the colour from the colour scale "DrawScale" instead
//   DrawScale             the colour scale (KivStyleDrawMaterialScale with its defaults)
//   DrawOnOff       1.0   deprecated: a model's value moves to "Visible"
//   Transparency    1.0   deprecated: a model's value moves to "Opacity"
// Of the polyline's members, "Thickness" (0.001) may not be set and "RGB" defaults to
// (0.5546875, 0.1015625, 0.1171875). Only a muscle may own the drawing.
//
// A model that defines a deprecated member is told once per load (one message for both); when
// it defines the new member too, the new one wins with a warning.
//
// KivDrawViaPointMuscle is a plain polyline drawing in the muscle's colour, "Thickness" 0.01.

#include "KivModelLib/muscles/KivDrawPLine.h"

class KivRGB;
class KivStyleDrawMaterialScale;
class KivSwitchVar;
class KivVar;

class KivDrawMuscle : public KivDrawPLine {
    KIV_RUNTIME_CLASS(KivDrawMuscle)
    // Builds the members with their defaults and clears the once-per-load mark of the
    // deprecation message.
    KivDrawMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // At Const: moves a model's "DrawOnOff" to "Visible" and "Transparency" to "Opacity" (see
    // above); answers true there only.
    bool MomentHook(EvalMoment moment) override;

    KivVar& GetTransparency() const { return *m_transparency; }
    KivVar& GetDrawOnOff() const { return *m_drawOnOff; }
    KivVar& GetBulging() const { return *m_bulging; }
    KivVar& GetColorScale() const { return *m_colorScale; }
    KivRGB& GetRGBColorScale() const { return *m_rgbColorScale; }
    KivVar& GetMaxStress() const { return *m_maxStress; }
    KivSwitchVar& GetDrawScaleOnOff() const { return *m_drawScaleOnOff; }
    // The colour scale that colours the muscle when "DrawScaleOnOff" is On.
    KivStyleDrawMaterialScale& GetDrawScale() const { return *m_drawScale; }

    // "ColorScale" and "Bulging" truncated toward zero; a value outside the modes counts as 0.
    int GetColorMode() const;
    int GetBulgingMode() const;

    // --- What the drawing scene asks ---------------------------------------------------------------
    // A ZEP::ZEPDrawMuscle with its tube, linked to this drawing; hidden unless Visible (or, when
    // the model sets only that, DrawOnOff) shows it; its opacity from Opacity (or Transparency);
    // the scene objects of the member folders.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
    // The colour of the VRML export, from RGB and RGBColorScale as the colour mode says (magenta
    // above activity 1 unless the muscle bulges at constant volume); constant-volume bulging of a
    // muscle model whose Lf0 is 0 is switched off with a warning. Only while DrawOnOff is 1, the
    // muscle has a model and the path has two points of finite, bounded segment lengths.
    void UpdateDrawingData() override;
    bool StepsDrawingData() const override { return true; }
    // The path as a VRML 2 IndexedLineSet in the export colour.
    void WriteVrml(std::ostream& out) override;
    const std::array<float, 3>& GetExportColour() const { return m_exportColour; }

private:
    // Reports the deprecation of `member` unless this load has done so already.
    static void ReportDeprecated(KivVar& member, const char* text);

    KivVar* m_transparency;
    KivVar* m_drawOnOff;
    KivVar* m_bulging;
    KivVar* m_colorScale;
    KivRGB* m_rgbColorScale;
    KivVar* m_maxStress;
    KivSwitchVar* m_drawScaleOnOff;
    KivStyleDrawMaterialScale* m_drawScale;
    std::array<float, 3> m_exportColour{0.0f, 0.0f, 0.0f};
};

class KivDrawViaPointMuscle : public KivDrawPLine {
    KIV_RUNTIME_CLASS(KivDrawViaPointMuscle)
    KivDrawViaPointMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
