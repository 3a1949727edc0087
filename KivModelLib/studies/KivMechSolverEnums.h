#pragma once
// The enumeration types with which a model chooses the solvers of the mechanical operations; each
// value holds one of the type's global constants, the first of its state list unless the folder
// that holds it chooses another.
//   KivKinSolverType     KinSolDeterminate, KinSolOverDeterminate, KinSolOff, KinSolDeterminate2,
//                        KinSolSettingNotUsed: the kinematic solver of a kinematic analysis
//   KivEnumKinSys        KIN_SYS_DET1, KIN_SYS_DET2, KIN_SYS_OVER_DET1: the kind of kinematic
//                        system a kinematic settings folder solves
//   KivEnumNewtonSolver  NEWTON_RELAX, NEWTON_GSS, CONTINUATION1, CONTINUATION2: the nonlinear
//                        equation solver of a solver settings folder
//   KivFDKSolverType     FDK_Solver_Newton, FDK_Solver_Complex: the solver of the force-dependent
//                        kinematics
// The numbers of the states are fixed (they equal their positions in the lists); the plain
// enumerations below give them names for the operations that read the settings.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/values/KivListedEnum.h"

#include <cstdint>

enum class KinSolverKind : std::int32_t {
    KinSolDeterminate = 0,
    KinSolOverDeterminate = 1,
    KinSolOff = 2,
    KinSolDeterminate2 = 3,
    KinSolSettingNotUsed = 4,
};

enum class KinSysKind : std::int32_t {
    KIN_SYS_DET1 = 0,
    KIN_SYS_DET2 = 1,
    KIN_SYS_OVER_DET1 = 2,
};

enum class NewtonSolverKind : std::int32_t {
    NEWTON_RELAX = 0,
    NEWTON_GSS = 1,
    CONTINUATION1 = 2,
    CONTINUATION2 = 3,
};

enum class FDKSolverKind : std::int32_t {
    FDK_Solver_Newton = 0,
    FDK_Solver_Complex = 1,
};

class KivKinSolverType : public KivListedEnum<&KivEnumStates::KivKinSolverType> {
    KIV_RUNTIME_CLASS(KivKinSolverType)
    using KivListedEnum::KivListedEnum;

    // The state of element 0.
    KinSolverKind GetKind() const { return static_cast<KinSolverKind>(GetValue()); }
};

class KivEnumKinSys : public KivListedEnum<&KivEnumStates::KivEnumKinSys> {
    KIV_RUNTIME_CLASS(KivEnumKinSys)
    using KivListedEnum::KivListedEnum;

    KinSysKind GetKind() const { return static_cast<KinSysKind>(GetValue()); }
};

class KivEnumNewtonSolver : public KivListedEnum<&KivEnumStates::KivEnumNewtonSolver> {
    KIV_RUNTIME_CLASS(KivEnumNewtonSolver)
    using KivListedEnum::KivListedEnum;

    NewtonSolverKind GetKind() const { return static_cast<NewtonSolverKind>(GetValue()); }
};

class KivFDKSolverType : public KivListedEnum<&KivEnumStates::KivFDKSolverType> {
    KIV_RUNTIME_CLASS(KivFDKSolverType)
    using KivListedEnum::KivListedEnum;

    FDKSolverKind GetKind() const { return static_cast<FDKSolverKind>(GetValue()); }
};
