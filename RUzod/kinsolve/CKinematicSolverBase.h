#pragma once
// The common base of every kinematic solver: the determinate and over-determinate solvers of a
// kinematic analysis and the kinematic scale solver.

#include "RUzod/linalg/CMechObject.h"

namespace AMech {

class CKinematicSolverBase : public CMechObject {
public:
    CKinematicSolverBase() = default;
    CKinematicSolverBase(const CKinematicSolverBase&) = delete;
    CKinematicSolverBase& operator=(const CKinematicSolverBase&) = delete;
    ~CKinematicSolverBase() override;
};

} // namespace AMech
