#pragma once
// The matrix functions of the modelling language: dense eigenproblems and linear systems solved
// by LAPACK, for models that need them inside an expression. Matrices are written row-major, as
// every matrix of a model:
//
//   LAPACK_geev(A, "V", "N", "V")   the right eigenvectors of A (row j: eigenvector j), then the
//                                   real and the imaginary parts of its eigenvalues as two rows
//   LAPACK_syevd(S, "V", "V")       the eigenvectors of the symmetric S, then its eigenvalues in
//                                   ascending order and a row of zeros
//   LAPACK_getrs(A, b)              the solution x of A·x = b
//   LAPACK_sysv(S, b)               the solution x of S·x = b for a symmetric S
//
// The switches are "V" (compute) or "N" (leave out), exactly so. A matrix that is not square, a
// right-hand side of another length, a symmetric function's matrix that is not symmetric, and a
// matrix LAPACK cannot factor end the call with a message.

#include "KivStd/functions/KivFun3D.h"

// "LAPACK_geev": eigenvalues and eigenvectors of a general square matrix.
class KivFunGenEigenProblem : public KivFun3D {
    KIV_RUNTIME_CLASS(KivFunGenEigenProblem)
    KivFunGenEigenProblem(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "LAPACK_getrs": the solution of a general square system, by LU factorisation.
class KivFunSolveGenEqSystem : public KivFun3D {
    KIV_RUNTIME_CLASS(KivFunSolveGenEqSystem)
    KivFunSolveGenEqSystem(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "LAPACK_syevd": eigenvalues and eigenvectors of a symmetric matrix.
class KivFunSymEigenProblem : public KivFun3D {
    KIV_RUNTIME_CLASS(KivFunSymEigenProblem)
    KivFunSymEigenProblem(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "LAPACK_sysv": the solution of a symmetric system.
class KivFunSolveSymEqSystem : public KivFun3D {
    KIV_RUNTIME_CLASS(KivFunSolveSymEqSystem)
    KivFunSolveSymEqSystem(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
