#pragma once
// The materials of drawn bodies.
//
// KivStyleDrawMaterial: the base of the materials. KivStyleDrawMaterialCrease adds creasing
// ("EnableCreasing" Off, "CreasingAngle" 0.524), "EnableWireframe" (Off) and "EnableSmoothing"
// (On), all evaluated at DesignVar.
//
// KivStyleDrawMaterial1: a material of one colour: "RGB" and "DiffuseRGB" (0.6, 0.6, 0.6),
// "SpecularRGB" (1, 1, 1), "EmissionRGB" (0, 0, 0), "Shininess" (0.7) and "Opacity" (1.0), all
// evaluated at RuntimeVar, so a model may animate them.
//
// KivStyleDrawMaterialScale: a colour scale: "ParamArray" (ascending parameter values), one colour
// per parameter in "RGBArray" and one opacity per parameter in "OpacityArray". What the model
// leaves out becomes, at the Const moment, the scale from dark blue over blue, cyan, green,
// yellow and red to dark red at the parameters 0, 0.167, 0.333, 0.5, 0.667, 0.833 and 1, fully
// opaque. GetRGB gives the colour at a parameter value: the colours between two parameters are
// mixed linearly, a value below the first parameter gets the first colour and one above the last
// continues the line through the last two colours. "Param" is a parameter of the model's own.
//
// The defaults of the colours of KivStyleDrawMaterial1 and the defaults set at the Const moment
// are values given by the system (assignment state 1), not defined in the model.

#include "KivStd/styles/KivStyleDraw.h"

class KivFloatVar;
class KivVector;

class KivStyleDrawMaterial : public KivStyleDraw {
    KIV_RUNTIME_CLASS(KivStyleDrawMaterial)
    using KivStyleDraw::KivStyleDraw;
};

class KivStyleDrawMaterialCrease : public KivStyleDrawMaterial {
    KIV_RUNTIME_CLASS(KivStyleDrawMaterialCrease)
    KivStyleDrawMaterialCrease(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetEnableCreasing() const { return *m_enableCreasing; }
    KivFloatVar& GetCreasingAngle() const { return *m_creasingAngle; }
    KivSwitchVar& GetEnableWireframe() const { return *m_enableWireframe; }
    KivSwitchVar& GetEnableSmoothing() const { return *m_enableSmoothing; }

private:
    KivSwitchVar* m_enableCreasing;
    KivFloatVar* m_creasingAngle;
    KivSwitchVar* m_enableWireframe;
    KivSwitchVar* m_enableSmoothing;
};

class KivStyleDrawMaterial1 : public KivStyleDrawMaterialCrease {
    KIV_RUNTIME_CLASS(KivStyleDrawMaterial1)
    KivStyleDrawMaterial1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Nothing to prepare; answers true at Const only.
    bool MomentHook(EvalMoment moment) override;
    // The folder's member updates; at Const the answer's lowest byte is 1.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    KivRGB& GetRGB() const { return *m_rgb; }
    KivRGB& GetDiffuseRGB() const { return *m_diffuseRGB; }
    KivRGB& GetSpecularRGB() const { return *m_specularRGB; }
    KivRGB& GetEmissionRGB() const { return *m_emissionRGB; }
    KivFloatVar& GetShininess() const { return *m_shininess; }
    KivFloatVar& GetOpacity() const { return *m_opacity; }

private:
    KivRGB* m_rgb;
    KivRGB* m_diffuseRGB;
    KivRGB* m_specularRGB;
    KivRGB* m_emissionRGB;
    KivFloatVar* m_shininess;
    KivFloatVar* m_opacity;
};

class KivStyleDrawMaterialScale : public KivStyleDrawMaterialCrease {
    KIV_RUNTIME_CLASS(KivStyleDrawMaterialScale)
    KivStyleDrawMaterialScale(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // At Const, before the values of the moment: the default scale for the arrays that the model
    // does not define; answers true there only.
    bool MomentHook(EvalMoment moment) override;
    // The folder's member updates; at Const then a colour and an opacity for every parameter, or a
    // fatal error, and the answer's lowest byte is 1.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The colour at the parameter value x (see the file comment) into rgb[0..2]. With an empty
    // scale the colour is left as it is.
    virtual void GetRGB(double x, double* rgb) const;

    KivVar& GetParam() const { return *m_param; }
    KivVector& GetParamArray() const { return *m_paramArray; }
    KivRGBs& GetRGBArray() const { return *m_rgbArray; }
    KivVector& GetOpacityArray() const { return *m_opacityArray; }

private:
    KivVar* m_param;
    KivVector* m_paramArray;
    KivRGBs* m_rgbArray;
    KivVector* m_opacityArray;
};
