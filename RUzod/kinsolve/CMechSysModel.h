#pragma once
// A kinematic model of a multibody system: it also knows the system's mass matrix, the forces
// acting on its coordinates and the reaction forces of its constraints.

#include "RUzod/kinsolve/CKinematicModel.h"

namespace AMech {

class CMechSysModel : public CKinematicModel {
public:
    CMechSysModel() = default;
    ~CMechSysModel() override;

    // The nv × nv mass matrix (row-major); "Function not available" unless a model provides it.
    virtual t_ErrVal GetMassMatrix(double* out);
    // The applied and inertia forces on the nv velocity coordinates; "Function not available"
    // unless a model provides it.
    virtual t_ErrVal EvalGeneralizedForces(double* out);
    // Hands the constraints their reaction forces; answers how many values were taken.
    virtual std::size_t AssignReactionForces(const double* values) = 0;
};

} // namespace AMech
