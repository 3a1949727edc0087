#pragma once
// KivStyleRBFFun: the radial basis function of a morphing transform and its parameter c:
//
//   RBFDef = { Type = RBF_ThinPlate; Param = 1.0; };
//
// with r the distance between two points, the types name these functions:
//   RBF_Biharmonic r, RBF_Triharmonic r³, RBF_ThinPlate r² ln r, RBF_Gaussian exp(−c r²),
//   RBF_MultiQuadratic √(r² + c), RBF_InverseMultiQuadratic 1/√(r² + c).
// "Param" must be above 0.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/values/KivListedEnum.h"
#include "Kivlang/KivStyle.h"

class KivVar;

// The type of a radial basis function: RBF_Biharmonic (0) to RBF_InverseMultiQuadratic (5).
class KivEnumRBFFunType : public KivListedEnum<&KivEnumStates::KivEnumRBFFunType> {
    KIV_RUNTIME_CLASS(KivEnumRBFFunType)
    using KivListedEnum::KivListedEnum;

    // The states, in order.
    static const KivEnumStateTable& GetEnumStates() { return KivEnumStates::KivEnumRBFFunType(); }
};

// The kernels of the radial-basis transforms, as functions of the squared distance s = r² and
// the parameter c.
enum RBFKernelCode : int {
    RBFKernelLinear = 1,              // r
    RBFKernelCubic = 2,               // r³
    RBFKernelGaussian = 3,            // exp(−c s)
    RBFKernelThinPlate = 4,           // r² ln r (0 at r = 0)
    RBFKernelMultiQuadric = 5,        // √(s + c)
    RBFKernelInverseMultiQuadric = 6, // 1/√(s + c)
};

class KivStyleRBFFun : public KivStyle {
    KIV_RUNTIME_CLASS(KivStyleRBFFun)
    KivStyleRBFFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The kernel that "Type" names (RBFKernelCode); the Gaussian for a value without a state.
    int KernelType() const;
    // "Param" at the Const moment: a value that is not above 0 is a fatal error (one that is not
    // a number passes).
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    KivEnumRBFFunType& GetType() const { return *m_type; }
    KivVar& GetParam() const { return *m_param; }

private:
    KivEnumRBFFunType* m_type;
    KivVar* m_param;
};
