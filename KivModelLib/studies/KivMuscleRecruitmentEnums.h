#pragma once
// The enumeration types of the muscle recruitment settings; each value holds one of the type's
// global constants, the first of its state list unless the folder that holds it chooses another.
//   KivEnumMuscleRecruitmentType               MR_MinMaxStrict, MR_MinMaxAux, MR_Linear,
//                                              MR_Quadratic, MR_QuadraticAux, MR_Polynomial: the
//                                              recruitment criterion
//   KivEnumMuscleRecruitmentNormalizationType  MR_Constant, MR_CurrentStrength,
//                                              MR_NominalStrength: how one muscle's term of the
//                                              criterion is normalised
//   KivMuscleRecruitmentSolver                 MinMaxSimplex, MinMaxZIVorSimplex, MinMaxZIVorQP,
//                                              MinMaxNRSimplex, MinMaxAQP: kept as the type of the
//                                              deprecated solver members; nothing reads it

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/values/KivListedEnum.h"

#include <cstdint>

enum class MuscleRecruitmentKind : std::int32_t {
    MR_MinMaxStrict = 0,
    MR_MinMaxAux = 1,
    MR_Linear = 2,
    MR_Quadratic = 3,
    MR_QuadraticAux = 4,
    MR_Polynomial = 5,
};

enum class MuscleNormalizationKind : std::int32_t {
    MR_Constant = 0,
    MR_CurrentStrength = 1,
    MR_NominalStrength = 2,
};

class KivEnumMuscleRecruitmentType : public KivListedEnum<&KivEnumStates::KivEnumMuscleRecruitmentType> {
    KIV_RUNTIME_CLASS(KivEnumMuscleRecruitmentType)
    using KivListedEnum::KivListedEnum;

    MuscleRecruitmentKind GetKind() const { return static_cast<MuscleRecruitmentKind>(GetValue()); }
};

class KivEnumMuscleRecruitmentNormalizationType
    : public KivListedEnum<&KivEnumStates::KivEnumMuscleRecruitmentNormalizationType> {
    KIV_RUNTIME_CLASS(KivEnumMuscleRecruitmentNormalizationType)
    using KivListedEnum::KivListedEnum;

    MuscleNormalizationKind GetKind() const { return static_cast<MuscleNormalizationKind>(GetValue()); }

    // The normalisation of one muscle's term: with `strength` its current strength and `nominal`
    // the nominal strength of its muscle model, MR_CurrentStrength gives 1, MR_Constant
    // max(strength, eps), MR_NominalStrength strength / nominal (strength / eps for a nominal
    // strength below eps, 1 when both are below eps). A muscle's own factor (`factor` not null)
    // divides the result, eps standing in for a factor below eps.
    static double NormalizationFactor(MuscleNormalizationKind kind, double strength, double nominal,
                                      const double* factor, double eps);
    double NormalizationFactor(double strength, double nominal, const double* factor, double eps) const {
        return NormalizationFactor(GetKind(), strength, nominal, factor, eps);
    }
};

class KivMuscleRecruitmentSolver : public KivListedEnum<&KivEnumStates::KivMuscleRecruitmentSolver> {
    KIV_RUNTIME_CLASS(KivMuscleRecruitmentSolver)
    using KivListedEnum::KivListedEnum;
};
